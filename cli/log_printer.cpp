/*
 * Forwards log messages to a stream, filtered by kind.
 */
#include "cli/log_printer.h"

namespace qrv::cli {

void AttachLogPrinter(core::Log& log, std::FILE* stream, bool everything) {
    // The callback keeps the stream pointer, so the stream must stay open while the log can still
    // call it.
    log.Attach([stream, everything](const std::string& message, core::LogKind kind) {
        if (!everything && kind != core::LogKind::Problem) {
            return;
        }
        for (const std::string& line : core::SplitMessage(message)) {
            std::fputs(line.c_str(), stream);
            std::fputc('\n', stream);
        }
    });
}

}  // namespace qrv::cli
