#include "cli/error_message.h"

#include "core/error_report.h"

namespace qrv::cli {

std::string ErrorMessage(const platform::Error& error) {
    std::string text = error.what();
    if (error.SystemError() != 0 && error.SystemError() != platform::kSharingViolation) {
        const std::string reason = platform::SystemReason(error.SystemError());
        if (text.find(reason) == std::string::npos) {
            text += " (" + reason + ")";
        }
    }
    return core::ErrorReportText(text);
}

}  // namespace qrv::cli
