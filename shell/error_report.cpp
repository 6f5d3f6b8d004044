/*
 * Only describes the box; core::ErrorReportText finishes the text and the caller does the showing.
 */
#include "shell/error_report.h"

#include "core/error_report.h"

namespace qrv::shell {

platform::MessageBox ErrorReportBox(const std::string& message) {
    return {core::ErrorReportText(message), "QRV Editor", platform::BoxIcon::Error,
            platform::BoxButtons::Ok, platform::BoxAnswer::Ok};
}

}  // namespace qrv::shell
