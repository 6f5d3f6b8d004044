#pragma once

#include <optional>

namespace qrv::shell {

// "qrv-editor --version" and "qrv-editor --help" (or -h) as the only argument: prints
// the answer on stdout and gives the exit code. Handled before the application object
// is made, so that it needs no display. Anything else gives nothing: the window starts.
std::optional<int> AnswerInformationRequest(int argc, const char* const* argv);

}  // namespace qrv::shell
