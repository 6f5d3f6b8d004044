#pragma once

#include <string>

namespace qrv::core {

// The text of the error report: a full stop is appended unless the text is empty
// or already ends in "." or a character with a lower code (a blank, "!", ")", ...).
std::string ErrorReportText(const std::string& message);

}  // namespace qrv::core
