#include "shell/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qrv::shell {

namespace {

constexpr const char* kQtCatalogue = "qtbase_zh_CN";

}  // namespace

bool InstallQtTranslation(const QString& directory) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    const QString folder =
        directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    // Owned by the application, so it stays installed as long as the program runs.
    auto* translator = new QTranslator(application);
    if (!translator->load(QString::fromLatin1(kQtCatalogue), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace qrv::shell
