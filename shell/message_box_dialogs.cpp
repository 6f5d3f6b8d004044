/*
 * Builds a QMessageBox from the box's description, waits for the user and maps the button pressed
 * back to Ok or Cancel.
 */
#include "shell/message_box_dialogs.h"

#include <QMessageBox>

namespace qrv::shell {

platform::BoxAnswer MessageBoxDialogs::Show(const platform::MessageBox& box) {
    // Stays for every icon other than Question and Error.
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (box.icon == platform::BoxIcon::Question) {
        icon = QMessageBox::Question;
    } else if (box.icon == platform::BoxIcon::Error) {
        icon = QMessageBox::Critical;
    }
    const bool withCancel = box.buttons == platform::BoxButtons::OkCancel;
    QMessageBox message(icon, QString::fromStdString(box.caption), QString::fromStdString(box.text),
                        withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                        parent_);
    message.setWindowModality(Qt::ApplicationModal);
    // A default of Cancel counts only when the box has that button.
    message.setDefaultButton(withCancel && box.defaultAnswer == platform::BoxAnswer::Cancel
                                 ? QMessageBox::Cancel
                                 : QMessageBox::Ok);
    // Escape then answers Cancel; with OK alone, Qt makes that single button the escape button, so
    // Escape answers Ok.
    if (withCancel) {
        message.setEscapeButton(QMessageBox::Cancel);
    }
    return message.exec() == QMessageBox::Ok ? platform::BoxAnswer::Ok
                                             : platform::BoxAnswer::Cancel;
}

}  // namespace qrv::shell
