/*
 * Checks an archive and reports the result as text lines or as one JSON object, with the verdict
 * as the exit code. Parsing only stores the work in the shared runner; the check happens when that
 * runner is called. Both report forms come from the same VerifyReport, so the choice of output
 * does not alter the exit code.
 */
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/outcome.h"
#include "core/archive_analysis.h"
#include "core/archive_verify.h"
#include "platform/file_helpers.h"

namespace qrv::cli {
namespace {

struct VerifyOptions {
    std::string archive;
    bool json = false;
};

// The report for scripts: the facts and the problems listed, as the lines list them.
std::string ReportJson(const core::VerifyReport& report) {
    // problem_count is a separate field, not the length of the list, which holds only the first
    // problems.
    const nlohmann::json json{
        {"well_formed", report.WellFormed()},   {"file_length", report.fileLength},
        {"entry_count", report.entryCount},     {"problem_count", report.violationCount},
        {"problems_listed", report.violations},
    };
    return json.dump();
}

int RunVerify(const VerifyOptions& options) {
    // A missing file is explained on stderr before any check, so with --json stdout stays empty in
    // that case.
    if (!platform::FileExists(options.archive)) {
        std::fprintf(stderr, "%s\n", core::kArchiveMissing);
        PrintWhatIsAt(options.archive);
        return kExitFailed;
    }
    const core::VerifyReport report = core::VerifyArchive(options.archive);
    if (options.json) {
        std::printf("%s\n", ReportJson(report).c_str());
    } else {
        for (const std::string& line : core::ReportLines(report)) {
            std::printf("%s\n", line.c_str());
        }
    }
    return report.WellFormed() ? kExitSuccess : kExitFailed;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, Runner& run) {
    // Shared ownership keeps the options alive after this function returns, since the callback and
    // the stored runner both read them later. `run` is held by reference and must outlive parsing.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand(
        "verify", "Check every rule of the archive format; exit 1 and list what is broken.");
    command->add_option("ARCHIVE", options->archive, "The archive to check")->required();
    command->add_flag("--json", options->json,
                      "Print one JSON object: well_formed, file_length, entry_count, "
                      "problem_count and the first problems listed");
    command->callback([options, &run] { run = [options] { return RunVerify(*options); }; });
}

}  // namespace qrv::cli
