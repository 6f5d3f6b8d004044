#include "shell/manual_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/shell_open.h"

namespace qrv::shell {

namespace {

// The one name of the manual; shell/CMakeLists.txt generates and installs it as this.
constexpr const char* kManualName = "manual.html";
// Where an installed program's manual lies, from the program's folder.
constexpr const char* kInstalledFolder = "../share/qrv-editor";

}  // namespace

QString ManualPath(const QString& programDir) {
    const QDir program(programDir);
    const QString beside = program.absoluteFilePath(ManualFileName());
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    return QDir::cleanPath(program.absoluteFilePath(QString::fromLatin1(kInstalledFolder) +
                                                    QLatin1Char('/') + ManualFileName()));
}

QString ManualPath() {
    return ManualPath(QCoreApplication::applicationDirPath());
}

QString ManualFileName() {
    return QString::fromLatin1(kManualName);
}

void OpenManual() {
    platform::OpenWebPage(QUrl::fromLocalFile(ManualPath()).toEncoded().toStdString());
}

}  // namespace qrv::shell
