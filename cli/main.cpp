#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "core/error_report.h"
#include "platform/error.h"

using namespace qrv::cli;

namespace {

// The error's text as the window reports it, with the system's reason added where
// the text does not say it ("Stream write error (No space left on device)").
std::string ErrorMessage(const qrv::platform::Error& error) {
    std::string text = error.what();
    if (error.SystemError() != 0 && error.SystemError() != qrv::platform::kSharingViolation) {
        const std::string reason = qrv::platform::SystemReason(error.SystemError());
        if (text.find(reason) == std::string::npos) {
            text += " (" + reason + ")";
        }
    }
    return qrv::core::ErrorReportText(text);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qrv: work on the sound archives (.qrv) from the command line."};
    app.require_subcommand(1);
    Runner run;
    AddListCommand(app, run);
    AddVerifyCommand(app, run);
    AddExtractCommand(app, run);
    AddDeleteCommand(app, run);
    AddReplaceCommand(app, run);
    AddAppendCommand(app, run);
    AddRestoreCommand(app, run);
    AddCreateCommand(app, run);
    AddPlayCommand(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    try {
        return run();
    } catch (const qrv::platform::Error& error) {
        std::fprintf(stderr, "%s\n", ErrorMessage(error).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qrv: %s\n", error.what());
    }
    return kExitFailed;
}
