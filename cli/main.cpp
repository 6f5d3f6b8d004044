#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/parse_and_run.h"
#include "cli/usage.h"
#include "core/version.h"
#include "platform/translate.h"

using namespace qrv::cli;

int main(int argc, char** argv) {
    // The lines for people in the user's language; --help stays English.
    qrv::platform::ChooseLanguage();
    // Named here so that the help shows "qrv", not the path it was started by.
    CLI::App app{"qrv: work on the sound archives (.qrv) from the command line.", "qrv"};
    app.set_version_flag("--version", std::string("qrv ") + qrv::core::kVersion,
                         "Print the version and exit");
    app.require_subcommand(1);
    app.footer("Run 'qrv help COMMAND' for a command's arguments and options.");
    Runner run;
    AddListCommand(app, run);
    AddVerifyCommand(app, run);
    AddExtractCommand(app, run);
    AddDeleteCommand(app, run);
    AddReplaceCommand(app, run);
    AddAppendCommand(app, run);
    AddRestoreCommand(app, run);
    AddCreateCommand(app, run);
    AddPackCommand(app, run);
    AddImportCommand(app, run);
    AddPlayCommand(app, run);
    AddInfoCommand(app, run);

    if (const std::optional<int> answered = AnswerBeforeParsing(app, argc, argv)) {
        return *answered;
    }
    return ParseAndRun(app, argc, argv, "qrv", [&run] { return run(); });
}
