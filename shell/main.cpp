// The program's start: the application, the main window (whose creation loads the
// settings and writes the banner), the hidden About window, then the event loop.
#include <QApplication>
#include <QFileDialog>

#include "preview/process_end.h"
#include "shell/main_window.h"
#include "shell/message_box_dialogs.h"
#include "shell/settings_location.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("QRV Editor");

    int exitCode = 0;
    {
        qrv::shell::MessageBoxDialogs dialogs;
        qrv::shell::WindowServices services{
            dialogs,
            [](QWidget* parent, const QString& filter) {
                return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
            },
            [](QWidget* parent, const QString& start) {
                return QFileDialog::getExistingDirectory(parent, QString(), start);
            },
            qrv::shell::SettingsFilePath(),
        };
        qrv::shell::TForm1 form(services);
        dialogs.SetParent(&form);
        form.CreateAboutWindow();
        form.show();
        // "qrv-editor ARCHIVE" (as a file manager's "open with" starts it) opens the archive.
        if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1) {
            form.OpenAndAnalyse(arguments.at(1));
        }
        exitCode = QApplication::exec();
    }  // the window and its preview are gone
    qrv::preview::EndProcess(exitCode);
}
