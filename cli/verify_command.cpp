#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "core/archive_analysis.h"
#include "core/archive_verify.h"
#include "platform/file_helpers.h"

namespace qrv::cli {
namespace {

int RunVerify(const std::string& archive) {
    if (!platform::FileExists(archive)) {
        std::fprintf(stderr, "%s\n", core::kArchiveMissing);
        return kExitFailed;
    }
    const core::VerifyReport report = core::VerifyArchive(archive);
    for (const std::string& line : core::ReportLines(report)) {
        std::printf("%s\n", line.c_str());
    }
    return report.WellFormed() ? kExitSuccess : kExitFailed;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, Runner& run) {
    auto archive = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "verify", "Check every rule of the archive format; exit 1 and list what is broken.");
    command->add_option("ARCHIVE", *archive, "The archive to check")->required();
    command->callback([archive, &run] { run = [archive] { return RunVerify(*archive); }; });
}

}  // namespace qrv::cli
