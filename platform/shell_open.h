#pragma once

#include <string>

namespace qrv::platform {

// Asks the desktop to open `target`, a file's path or a web address, with the program
// the user chose for it: runs xdg-open, or the program that QRV_OPENER names (else
// QRV_WEB_OPENER, its older name), without a shell and without waiting for it, `target`
// as its one argument. 0 once that program is started, else the system's error number
// (ENOENT: no such program); what the program then does is not checked.
int OpenWithDesktop(const std::string& target);

// Opens a web page in the user's default browser, as OpenWithDesktop does. The result
// is not checked.
void OpenWebPage(const std::string& address);

}  // namespace qrv::platform
