/*
 * Thin wrappers over QFileDialog's static functions, which block until the user answers.
 */
#include "shell/file_choosers.h"

#include <QFileDialog>

namespace qrv::shell {

QString ChooseFileToOpen(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString ChooseFolder(QWidget* parent, const QString& start) {
    // With ShowDirsOnly, a folder holding nothing but files looks empty.
    return QFileDialog::getExistingDirectory(
        parent, QString(), start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

}  // namespace qrv::shell
