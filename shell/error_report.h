#pragma once

#include <string>

#include "platform/dialogs.h"

namespace qrv::shell {

// The box that reports a failure of the platform (a file that cannot be opened, a
// write that fails): the program's title as caption, an error icon and OK, the text
// with a full stop added unless it already ends in one or in a lower character.
platform::MessageBox ErrorReportBox(const std::string& message);

}  // namespace qrv::shell
