// Starts the window as qrv-editor does with the same arguments ([-v] ARCHIVE), then plays
// the archive's entry 0 through the 试听 item and exits as soon as the preview has
// started or failed, printing the log's last line. What it prints on stderr meanwhile is
// what the window prints for a user. The settings go where $XDG_CONFIG_HOME says.
#include <QApplication>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "preview/process_end.h"
#include "shell/main_window.h"
#include "shell/settings_location.h"
#include "shell/start_options.h"
#include "tests/support/scripted_dialogs.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const qrv::shell::StartOptions options = qrv::shell::ApplyStartOptions();
    int exitCode = 0;
    {
        qrv::test::ScriptedDialogs dialogs;
        const auto none = [](QWidget*, const QString&) { return QString(); };
        qrv::shell::TForm1 form({dialogs, none, none, qrv::shell::SettingsFilePath()});
        form.show();
        form.OpenAndAnalyse(options.archive);

        auto* listing = form.findChild<QTreeView*>("Result");
        listing->selectionModel()->select(
            listing->model()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const qrv::preview::EntryPreview* preview = &form.Preview();
        QObject::connect(preview, &qrv::preview::EntryPreview::Started, &application,
                         &QApplication::quit);
        QObject::connect(preview, &qrv::preview::EntryPreview::Failed, &application,
                         &QApplication::quit);
        QTimer::singleShot(20'000, &application, [] { QApplication::exit(2); });
        form.N24Click();
        exitCode = preview->Active() ? QApplication::exec() : 0;
        const QStringList log = form.findChild<QPlainTextEdit*>("Memo")->toPlainText().split('\n');
        std::printf("%s\n", qPrintable(log.last()));
    }
    qrv::preview::EndProcess(exitCode);  // as the window ends
}
