#pragma once

#include <cstdio>

#include "core/log.h"

namespace qrv::cli {

// Prints log messages to `stream` as they are appended, one line per shown line:
// every message when `everything`, otherwise only problems.
void AttachLogPrinter(core::Log& log, std::FILE* stream, bool everything);

}  // namespace qrv::cli
