/*
 * Runs the binary that QRV_BINARY names, with the caller's arguments after it.
 */
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace qrv::test {

inline ProcessResult RunQrv(std::vector<std::string> args) {
    args.insert(args.begin(), QRV_BINARY);
    return RunProcess(args);
}

}  // namespace qrv::test
