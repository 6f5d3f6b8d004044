// The program's start: --version and --help answered without a display; otherwise the
// application with its texts and Qt's in the chosen language, the media libraries quiet
// unless -v asks for them, the main window (whose creation loads the settings and writes the
// banner), the hidden About window, then the event loop.
#include <QApplication>
#include <optional>

#include "platform/translate.h"
#include "preview/process_end.h"
#include "shell/file_choosers.h"
#include "shell/information_request.h"
#include "shell/main_window.h"
#include "shell/message_box_dialogs.h"
#include "shell/settings_location.h"
#include "shell/start_options.h"
#include "shell/translation.h"

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = qrv::shell::AnswerInformationRequest(argc, argv)) {
        return *exitCode;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("QRV Editor");
    // Desktops match the window to qrv-editor.desktop by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("qrv-editor"));
    // The program's texts in the language the environment asks for (Chinese unless it
    // asks for English), chosen after Qt has set the locale; Qt's own texts follow:
    // Chinese from Qt's translation file, which, when missing, leaves them English.
    qrv::platform::ChooseLanguage();
    if (!qrv::platform::EnglishChosen()) {
        qrv::shell::InstallQtTranslation();
    }
    const qrv::shell::StartOptions options = qrv::shell::ApplyStartOptions();

    int exitCode = 0;
    {
        qrv::shell::MessageBoxDialogs dialogs;
        qrv::shell::WindowServices services{
            dialogs,
            qrv::shell::ChooseFileToOpen,
            qrv::shell::ChooseFolder,
            qrv::shell::SettingsFilePath(),
        };
        qrv::shell::TForm1 form(services);
        dialogs.SetParent(&form);
        form.CreateAboutWindow();
        form.show();
        // "qrv-editor ARCHIVE" (as a file manager's "open with" starts it) opens the archive.
        if (!options.archive.isEmpty()) {
            form.OpenAndAnalyse(options.archive);
        }
        exitCode = QApplication::exec();
    }  // the window and its preview are gone
    qrv::preview::EndProcess(exitCode);
}
