#pragma once

#include <string>

namespace qrv::platform {

// Opens a web page in the user's default browser (xdg-open), without waiting for it
// and without a shell: the address is passed as one argument. The result is not checked.
void OpenWebPage(const std::string& address);

}  // namespace qrv::platform
