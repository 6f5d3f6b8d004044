// qrv play: listens to one entry with the window's preview, until it ends or Ctrl-C.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <memory>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "preview/entry_preview.h"

namespace qrv::cli {
namespace {

// The exit code after Ctrl-C stopped the playback, as a shell reports a program it
// interrupted.
constexpr int kExitInterrupted = 130;
// How often the event loop looks whether Ctrl-C was pressed.
constexpr int kInterruptPollMs = 50;

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

// Qt and its media backend report missing sound servers and the like on their own;
// without -v, the preview's one line says what matters.
void DropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

struct PlayOptions {
    std::string archive;
    std::size_t number = 0;
    bool verbose = false;
};

int RunPlay(const PlayOptions& options) {
    CliSession session(true);  // the start and failure lines are the command's output
    session.State().verboseAnalysis = options.verbose;
    if (!session.Analyse(options.archive, false) || !RowExists(session.Listing(), options.number)) {
        return kExitFailed;
    }
    if (!options.verbose) {
        qInstallMessageHandler(DropQtMessage);
    }
    int argc = 1;
    char name[] = "qrv";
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
    interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    QTimer interruptPoll;
    interruptPoll.callOnTimeout([&] {
        if (interrupted != 0) {
            exitCode = kExitInterrupted;
            preview.Stop();
        }
    });
    interruptPoll.start(kInterruptPollMs);

    preview.Play(options.archive, session.Listing(), session.State().words.tableOffset,
                 options.number);
    if (preview.Active()) {
        QCoreApplication::exec();
    }
    std::signal(SIGINT, SIG_DFL);
    return exitCode;
}

}  // namespace

void AddPlayCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command = app.add_subcommand(
        "play", "Listen to one entry on the default sound device, until it ends or Ctrl-C.");
    command->add_option("ARCHIVE", options->archive, "The archive")->required();
    command->add_option("NUMBER", options->number, "The entry's number")
        ->required()
        ->check(CLI::NonNegativeNumber);
    command->add_flag("-v,--verbose", options->verbose,
                      "Print the analysis and the sound system's messages on stderr");
    command->callback([options, &run] { run = [options] { return RunPlay(*options); }; });
}

}  // namespace qrv::cli
