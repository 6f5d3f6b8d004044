#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "core/error_report.h"
#include "platform/error.h"

using namespace qrv::cli;

int main(int argc, char** argv) {
    CLI::App app{"qrv: work on the sound archives (.qrv) from the command line."};
    app.require_subcommand(1);

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand(
        "list", "List every entry: number, data offset, listed size and type label.");
    listCommand->add_option("ARCHIVE", list.archive, "The archive to list")->required();
    listCommand->add_flag("--no-types", list.noTypes,
                          "Do not read entry data; every type is \"N/A\"");
    listCommand->add_flag("--json", list.json, "Print one JSON object instead of a table");
    listCommand->add_flag("-v,--verbose", list.verbose, "Print the analysis steps on stderr");

    VerifyOptions verify;
    CLI::App* verifyCommand = app.add_subcommand(
        "verify", "Check every rule of the archive format; exit 1 and list what is broken.");
    verifyCommand->add_option("ARCHIVE", verify.archive, "The archive to check")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    try {
        if (*listCommand) {
            return RunList(list);
        }
        return RunVerify(verify);
    } catch (const qrv::platform::Error& error) {
        std::fprintf(stderr, "%s\n", qrv::core::ErrorReportText(error.what()).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qrv: %s\n", error.what());
    }
    return kExitFailed;
}
