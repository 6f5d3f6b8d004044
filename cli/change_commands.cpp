// qrv delete, replace, append and restore: the window's commands, without prompts.
#include <cstdio>
#include <memory>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/summary.h"
#include "cli/usage.h"
#include "operations/append_entry.h"
#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/replace_entry.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

// One set of options serves all four commands; a field that a command does not register keeps its
// default. An empty `last` means that a single entry was given.
struct ChangeOptions {
    std::string archive;
    std::string file;
    std::size_t first = 0;
    std::optional<std::size_t> last;
    bool backup = false;
    bool rewrite = false;
    bool verbose = false;
    bool quiet = false;
};

// `backup` decides whether --backup is offered at all. Restore passes false, so there the flag is
// a usage error.
void AddCommonFlags(CLI::App* command, ChangeOptions& options, bool backup) {
    if (backup) {
        command->add_flag("--backup", options.backup,
                          "First copy the archive to ARCHIVE.backup, unless that exists");
    }
    command->add_flag("-v,--verbose", options.verbose, "Print the operation's log on stderr");
    command->add_flag("-q,--quiet", options.quiet,
                      "Print no summary line after the change (problems are still printed)");
}

void AddRewriteFlag(CLI::App* command, ChangeOptions& options) {
    command->add_flag("--rewrite", options.rewrite, kRewriteHelp);
}

// Reports a change: why it was not made, or the summary line of `what` was.
int Report(const CliSession& session, const ChangeOptions& options, const std::string& what,
           const ops::OperationResult& result) {
    // The caller runs the change while evaluating this function's arguments, so the session's
    // listing is already the one left by the closing analysis when the entries are counted here.
    PrintChangeSummary(what, result, session.EntriesAfter(result), options.quiet);
    return Finish(result);
}

// Analyses the archive quietly, as the window has done before any change, and
// checks that the rows exist.
bool Prepare(CliSession& session, const ChangeOptions& options, std::size_t lastRow) {
    // Set before the change runs, because DeleteCommand is given no backup argument and the choice
    // reaches it only through this state.
    session.State().backupEnabled = options.backup;
    if (!session.Analyse(options.archive, {.types = false})) {
        return false;
    }
    // Checking the highest row is enough: the parse callback has already refused a LAST below
    // FIRST.
    return RowExists(session.Listing(), lastRow);
}

int RunDelete(const ChangeOptions& options) {
    // FIRST alone is a run of one: 3 selects {3}, while 3 5 selects {3, 4, 5}.
    const std::size_t last = options.last.value_or(options.first);
    CliSession session(options.verbose);
    if (!Prepare(session, options, last)) {
        return kExitFailed;
    }
    ops::CommandInput input{.archivePath = options.archive, .wholeRewrite = options.rewrite};
    // `last` is included. Prepare has shown it to be below the row count, so the loop cannot wrap
    // around, and the selection is in ascending order without duplicates.
    for (std::size_t row = options.first; row <= last; ++row) {
        input.selection.push_back(row);
    }
    return Report(session, options, Fill(Tr("已删除{1}"), EntryRange(options.first, last)),
                  ops::DeleteCommand(session.Get(), input));
}

int RunReplace(const ChangeOptions& options) {
    CliSession session(options.verbose);
    if (!Prepare(session, options, options.first)) {
        return kExitFailed;
    }
    const ops::CommandInput input{.archivePath = options.archive,
                                  .additionalPath = options.file,
                                  .selection = {options.first},
                                  .wholeRewrite = options.rewrite};
    // Unlike DeleteCommand, ReplaceCommand takes the backup choice as an argument, so --backup is
    // passed here as well as in the state that Prepare set.
    return Report(
        session, options, Fill(Tr("已替换{1}"), EntryRange(options.first, options.first)),
        ops::ReplaceCommand(session.Get(), input,
                            options.backup ? ops::BackupWhen::FirstOfAll : ops::BackupWhen::Never));
}

// Does the analysis itself instead of calling Prepare, because an append names no existing row to
// check.
int RunAppend(const ChangeOptions& options) {
    CliSession session(options.verbose);
    session.State().backupEnabled = options.backup;
    if (!session.Analyse(options.archive, {.types = false})) {
        return kExitFailed;
    }
    const ops::CommandInput input{.archivePath = options.archive, .additionalPath = options.file};
    // FILE is looked for before the backup, so that exit 1 always means nothing changed.
    const bool backup = options.backup && platform::FileExists(options.file);
    // Rows count from 0, so the present count is the new entry's number: 10 entries, 0 to 9, make
    // it 10. It is taken before AppendCommand runs, since the closing analysis may change the
    // listing and the order in which arguments are evaluated is not fixed.
    const std::size_t added = session.Listing().RowCount();
    return Report(
        session, options, Fill(Tr("已追加{1}"), EntryRange(added, added)),
        ops::AppendCommand(session.Get(), input,
                           backup ? ops::BackupWhen::FirstOfAll : ops::BackupWhen::Never));
}

// The archive is not analysed first, so one that is damaged or does not list is not turned away
// before RestoreArchive is called.
int RunRestore(const ChangeOptions& options) {
    CliSession session(options.verbose);
    const ops::CommandInput input{.archivePath = options.archive};
    return Report(session, options, Tr("已用备份文件恢复QRV文件"),
                  ops::RestoreArchive(session.Get(), input));
}

// Registers a command whose options are filled by `describe`.
template <typename Describe>
void AddChange(CLI::App& app, Runner& run, const char* name, const char* help,
               int (*runCommand)(const ChangeOptions&), Describe describe) {
    // Shared because the options must outlive this function: the parser writes into them later
    // through the references given to add_option, and both the callback and the stored runner read
    // them.
    auto options = std::make_shared<ChangeOptions>();
    CLI::App* command = app.add_subcommand(name, help);
    command->add_option("ARCHIVE", options->archive, "The archive")->required();
    describe(command, *options);
    command->callback([options, runCommand, &run] {
        // Thrown during parsing, so a reversed run such as 5 3 ends before the archive is opened.
        // 5 5 is accepted. Commands without LAST leave it empty and pass.
        if (options->last && *options->last < options->first) {
            throw CLI::ValidationError("LAST", "must not be below FIRST");
        }
        // Only stores the work; the command itself runs once parsing is over. `run` is held by
        // reference, so the caller's Runner must still exist when the arguments are parsed.
        run = [options, runCommand] { return runCommand(*options); };
    });
}

}  // namespace

// FIRST and LAST are positional and are filled in the order registered here, after ARCHIVE. LAST
// is not required, which is what leaves `last` empty for a single entry.
void AddDeleteCommand(CLI::App& app, Runner& run) {
    AddChange(
        app, run, "delete", "Delete entry FIRST, or the run FIRST to LAST (inclusive).", RunDelete,
        [](CLI::App* command, ChangeOptions& options) {
            command->add_option("FIRST", options.first, "First entry to delete")
                ->required()
                ->check(EntryNumber());
            command->add_option("LAST", options.last, "Last entry to delete")->check(EntryNumber());
            AddCommonFlags(command, options, true);
            AddRewriteFlag(command, options);
        });
}

// NUMBER is stored in `first`, the field RunReplace uses for both the selection and the summary.
// `last` stays empty, so the range check in AddChange does not apply.
void AddReplaceCommand(CLI::App& app, Runner& run) {
    AddChange(app, run, "replace", "Replace entry NUMBER's data with the whole of FILE.",
              RunReplace, [](CLI::App* command, ChangeOptions& options) {
                  command->add_option("NUMBER", options.first, "The entry")
                      ->required()
                      ->check(EntryNumber());
                  command->add_option("FILE", options.file, "The new data")->required();
                  AddCommonFlags(command, options, true);
                  AddRewriteFlag(command, options);
              });
}

// No entry number is registered, as RunAppend works out the new one from the listing.
void AddAppendCommand(CLI::App& app, Runner& run) {
    AddChange(app, run, "append", "Add FILE as a new last entry.", RunAppend,
              [](CLI::App* command, ChangeOptions& options) {
                  command->add_option("FILE", options.file, "The data to add")->required();
                  AddCommonFlags(command, options, true);
              });
}

// Needs nothing beyond ARCHIVE, so its describe step adds only the verbose and quiet flags.
void AddRestoreCommand(CLI::App& app, Runner& run) {
    AddChange(
        app, run, "restore", "Put ARCHIVE.backup back in the archive's place.", RunRestore,
        [](CLI::App* command, ChangeOptions& options) { AddCommonFlags(command, options, false); });
}

}  // namespace qrv::cli
