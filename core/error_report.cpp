#include "core/error_report.h"

namespace qrv::core {

std::string ErrorReportText(const std::string& message) {
    // Bytes compare as unsigned: the last byte of a multi-byte UTF-8 character is
    // above '.', so a text ending in a Chinese character gets its full stop too.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') {
        return message;
    }
    return message + ".";
}

}  // namespace qrv::core
