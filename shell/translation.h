#pragma once

#include <QString>

namespace qrv::shell {

// Installs Qt's own Simplified Chinese texts on the running application, whatever the
// system's language, so that the standard buttons of message boxes (确定, 取消), the file
// and folder dialogs and the text boxes' context menus speak Chinese like the rest of the
// window. The program calls it unless English is chosen (platform/translate.h), which
// leaves Qt's own English. Only texts change: the default QLocale (number and date formats) is left
// alone. Reads "qtbase_zh_CN.qm" from `directory`, by default Qt's translations folder; returns
// false, and leaves Qt's English texts, when that file is missing or unreadable.
bool InstallQtTranslation(const QString& directory = QString());

}  // namespace qrv::shell
