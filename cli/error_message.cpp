/*
 * Adds the system's reason to the text first, then formats the report.
 */
#include "cli/error_message.h"

#include "core/error_report.h"

namespace qrv::cli {

std::string ErrorMessage(const platform::Error& error) {
    return core::ErrorReportText(platform::TextWithReason(error));
}

}  // namespace qrv::cli
