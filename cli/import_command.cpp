// qrv import: a folder of entry files put into the archive in one change.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/summary.h"
#include "core/archive_format.h"
#include "operations/import_folder.h"
#include "operations/progress.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

struct ImportOptions {
    std::string archive;
    std::string dir;
    bool backup = false;
    bool dryRun = false;
    bool rewrite = false;
    bool verbose = false;
    bool quiet = false;
};

std::string Look(const ops::EntryLook& look) {
    return Fill(Tr("{1}字节，{2}"), look.size, core::LabelText(look.type));
}

// What the import would do: each entry it changes and each file it appends, with sizes
// and types, then the counts, on stdout; the names it ignores on stderr, always when
// some file counts (otherwise with -v, as the import logs them). It ends as the import
// would: refused (exit 1), or saying that nothing would change (exit 0).
int PrintPlan(CliSession& session, const ImportOptions& options) {
    const ops::ImportPlanResult planned =
        ops::PlanImport(session.Get(), options.archive, options.dir);
    const ops::ImportPlan& plan = planned.plan;
    if (options.verbose || planned.refusal || plan.Counts()) {
        for (const std::string& name : plan.ignored) {
            std::fprintf(stderr, Tr("忽略：%s\n"), name.c_str());
        }
    }
    if (planned.refusal) {
        return Finish(ops::Refuse(*planned.refusal));
    }
    if (!plan.Counts()) {
        return Finish(ops::Refuse(ops::NothingToImport()));
    }
    for (const ops::PlannedChange& change :
         ops::DescribeChanges(session.Get(), options.archive, plan)) {
        if (change.before) {
            std::printf(Tr("替换第%u个文件：%s（%s → %s）\n"), change.number, change.path.c_str(),
                        Look(*change.before).c_str(), Look(change.after).c_str());
        } else {
            std::printf(Tr("追加第%u个文件：%s（%s）\n"), change.number, change.path.c_str(),
                        Look(change.after).c_str());
        }
    }
    std::printf(Tr("替换%zu个文件，%zu个文件没有改动，追加%zu个文件，忽略%zu项\n"),
                plan.replaced.size(), plan.unchanged.size(), plan.appended.size(),
                plan.ignored.size());
    if (plan.ChangesNothing()) {
        return Finish({ops::Outcome::NothingToDo, std::nullopt, ops::NothingChanged()});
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
        try {
            return PrintPlan(session, options);
        } catch (const ops::StoppedByUser&) {
            std::fprintf(stderr, "%s\n", Tr(ops::kChangeStopped));
            return kExitFailed;
        }
    }
    const ops::OperationResult result = ops::ImportCommand(
        session.Get(), {.archivePath = options.archive, .wholeRewrite = options.rewrite},
        options.dir);
    const ops::OperationResult::Counts counts =
        result.counts.value_or(ops::OperationResult::Counts{});
    PrintChangeSummary(Fill(Tr("已替换{1}个文件，追加{2}个文件"), counts.replaced, counts.appended),
                       result, session.EntriesAfter(result), options.quiet);
    return Finish(result);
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
    command->add_flag("--rewrite", options->rewrite, kRewriteHelp);
    command->add_flag("--dry-run", options->dryRun,
                      "Print what would be replaced and appended, with sizes and types, and "
                      "how many files are unchanged or ignored");
    command->add_flag("-v,--verbose", options->verbose, "Print the operation's log on stderr");
    command->add_flag("-q,--quiet", options->quiet,
                      "Print no summary line after the change (problems are still printed)");
    command->callback([options, &run] { run = [options] { return RunImport(*options); }; });
}

}  // namespace qrv::cli
