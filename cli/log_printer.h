#pragma once

#include <cstdio>

#include "core/log.h"

namespace qrv::cli {

// Prints every log message to `stream` as it is appended, one line per shown line.
void AttachLogPrinter(core::Log& log, std::FILE* stream);

}  // namespace qrv::cli
