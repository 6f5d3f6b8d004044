#include "cli/log_printer.h"

namespace qrv::cli {

void AttachLogPrinter(core::Log& log, std::FILE* stream) {
    log.Attach([stream](const std::string& message) {
        for (const std::string& line : core::SplitMessage(message)) {
            std::fputs(line.c_str(), stream);
            std::fputc('\n', stream);
        }
    });
}

}  // namespace qrv::cli
