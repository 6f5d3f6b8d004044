// qrv import: a folder of entry files put into the archive in one change.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "operations/import_folder.h"

namespace qrv::cli {
namespace {

struct ImportOptions {
    std::string archive;
    std::string dir;
    bool backup = false;
    bool dryRun = false;
    bool verbose = false;
};

// What the import would do, on stdout; the names it ignores on stderr with -v.
int PrintPlan(CliSession& session, const ImportOptions& options) {
    const ops::ImportPlanResult planned =
        ops::PlanImport(session.Get(), options.archive, options.dir);
    if (options.verbose) {
        for (const std::string& name : planned.plan.ignored) {
            std::fprintf(stderr, "忽略：%s\n", name.c_str());
        }
    }
    if (planned.refusal) {
        return Finish(ops::Refuse(*planned.refusal));
    }
    for (const ops::EntryFile& file : planned.plan.replaced) {
        std::printf("替换第%u个文件：%s\n", file.number, file.path.c_str());
    }
    for (const ops::EntryFile& file : planned.plan.appended) {
        std::printf("追加第%u个文件：%s\n", file.number, file.path.c_str());
    }
    return kExitSuccess;
}

int RunImport(const ImportOptions& options) {
    CliSession session(options.verbose);
    session.State().backupEnabled = options.backup;
    // The analysis also recovers interrupted work beside the archive, dry run or not.
    if (!session.Analyse(options.archive, {.types = false})) {
        return kExitFailed;
    }
    if (options.dryRun) {
        return PrintPlan(session, options);
    }
    return Finish(ops::ImportCommand(session.Get(), {.archivePath = options.archive}, options.dir));
}

}  // namespace

void AddImportCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command = app.add_subcommand(
        "import",
        "Replace each entry N by DIR's file N.<type>, and append the files numbered from the "
        "entry count up, in one change.");
    command->add_option("ARCHIVE", options->archive, "The archive")->required();
    command->add_option("DIR", options->dir, "The folder of entry files")->required();
    command->add_flag("--backup", options->backup,
                      "First copy the archive to ARCHIVE.backup, unless that exists");
    command->add_flag("--dry-run", options->dryRun, "Print what would be replaced and appended");
    command->add_flag("-v,--verbose", options->verbose, "Print the operation's log on stderr");
    command->callback([options, &run] { run = [options] { return RunImport(*options); }; });
}

}  // namespace qrv::cli
