// qrv-play: listens to one entry with the window's preview, until it ends or Ctrl-C.
// A program of its own, started by `qrv play`, so that the other commands do not load
// Qt and the media libraries.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/helper_options.h"
#include "cli/parse_and_run.h"
#include "platform/terminal.h"
#include "platform/translate.h"
#include "preview/entry_preview.h"
#include "preview/media_messages.h"
#include "preview/process_end.h"

namespace qrv::cli {
namespace {

// The exit code after Ctrl-C stopped the playback, as a shell reports a program it
// interrupted.
constexpr int kExitInterrupted = 130;
// How often the event loop looks whether Ctrl-C was pressed.
constexpr int kInterruptPollMs = 50;

// Qt and its media backend report missing sound servers and the like on their own;
// without -v, the preview's one line says what matters. A fatal message, which ends
// the program, is still printed.
void DropQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qrv play: %s\n", qPrintable(message));
    }
}

int RunPlay(const PlayOptions& options) {
    CliSession session(true);  // the start and failure lines are the command's output
    if (!session.Analyse(options.archive, {.types = false, .verbose = options.verbose}) ||
        !RowExists(session.Listing(), options.number)) {
        return kExitFailed;
    }
    if (!options.verbose) {
        qInstallMessageHandler(DropQtMessage);
        preview::QuietMediaLibraries();
    }
    int argc = 1;
    char name[] = "qrv-play";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    preview::EntryPreview preview(session.Get().log);
    int exitCode = kExitSuccess;
    QObject::connect(&preview, &preview::EntryPreview::Failed, [&] { exitCode = kExitFailed; });
    QObject::connect(&preview, &preview::EntryPreview::ActiveChanged, [](bool active) {
        if (!active) {
            QCoreApplication::quit();
        }
    });
    platform::CatchInterruptsUntilExit();
    QTimer interruptPoll;
    interruptPoll.callOnTimeout([&] {
        if (platform::Interrupted()) {
            preview.Stop();
        }
    });
    interruptPoll.start(kInterruptPollMs);

    preview.Play(options.archive, session.Listing(), session.State().words.tableOffset,
                 options.number);
    if (preview.Active()) {
        QCoreApplication::exec();
    }
    // The handler stays until the process ends: Ctrl-C from here on still means 130.
    return platform::Interrupted() ? kExitInterrupted : exitCode;
}

}  // namespace
}  // namespace qrv::cli

int main(int argc, char** argv) {
    using namespace qrv::cli;
    qrv::platform::ChooseLanguage();
    CLI::App app{"qrv-play: listen to one entry of an archive (started by qrv play)."};
    PlayOptions options;
    AddPlayOptions(app, options);
    qrv::preview::EndProcess(
        ParseAndRun(app, argc, argv, "qrv play", [&options] { return RunPlay(options); }));
}
