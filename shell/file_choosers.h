#pragma once

#include <QString>

class QWidget;

namespace qrv::shell {

// The program's file-open dialog with a filter such as "TavrenQRV文件 (*.qrv)": the chosen
// file, or empty when cancelled. Qt's own dialog, not the desktop's, so its texts follow
// the program's translation (InstallQtTranslation) on every desktop.
QString ChooseFileToOpen(QWidget* parent, const QString& filter);

// The directory box's folder browser, opened at `start`: the chosen folder, or empty when
// cancelled. Qt's own dialog, like ChooseFileToOpen.
QString ChooseFolder(QWidget* parent, const QString& start);

}  // namespace qrv::shell
