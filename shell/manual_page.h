#pragma once

#include <QString>

namespace qrv::shell {

// The program's manual: docs/manual.md rendered to HTML at build time, with its pictures. The
// About window's link and the window's "检查更新" command open it in the browser.

// Where the manual of the program in `programDir` is: beside the program (the build tree),
// else in ../share/qrv-editor/ (an installed program). When neither exists, the installed
// place, which is what the browser is asked to open then.
QString ManualPath(const QString& programDir);

// The manual of this program (QCoreApplication::applicationDirPath()).
QString ManualPath();

// The manual's file name, as the About window shows it.
QString ManualFileName();

// Asks the desktop's browser to open the manual as a file:// address; does not wait.
void OpenManual();

}  // namespace qrv::shell
