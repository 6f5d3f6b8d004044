/*
 * Writes new archives, either from a list of files or from a folder of numbered ones. Parsing
 * fills an options object and stores a runner; the runner opens a session, runs the operation and
 * passes its result to Report. Creating wraps both steps, so a platform error thrown from either
 * becomes a message and a failed exit code. Unlike the commands that change an archive, these
 * analyse it only afterwards, to count its entries for the summary.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "operations/create_archive.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

// `files` may be empty, since FILE is not a required argument, and is then passed on as an empty
// list.
struct CreateOptions {
    std::string archive;
    std::vector<std::string> files;
    bool force = false;
    bool quiet = false;
};

// Has a folder in place of the file list; the files in it are found by PackCommand.
struct PackOptions {
    std::string archive;
    std::string dir;
    bool force = false;
    bool quiet = false;
};

// Runs `create`; a failure names the archive that was not written and why.
template <typename Create>
int Creating(const std::string& archive, Create create) {
    // Only platform::Error is turned into a message here; any other exception passes through to
    // the caller. A refusal that comes back as a result does not throw and is handled by Report.
    try {
        return create();
    } catch (const platform::Error& error) {
        std::fprintf(stderr, Tr("错误：不能创建\"%s\"：%s\n"),
                     platform::ExpandFileName(archive).c_str(),
                     platform::TextWithReason(error).c_str());
        return kExitFailed;
    }
}

// Without --force an existing archive is kept, so overwriting has to be asked for.
ops::ExistingArchive Existing(bool force) {
    return force ? ops::ExistingArchive::Replace : ops::ExistingArchive::Keep;
}

// Reports a new archive: why it was not written, or the summary line with the
// entries it holds, counted by a quiet analysis of it as after every change.
int Report(CliSession& session, const std::string& archive, bool quiet,
           const ops::OperationResult& result) {
    // The analysis serves only the summary line, so it is skipped with --quiet and when nothing
    // was written.
    if (result.outcome == ops::Outcome::Done && !quiet) {
        std::optional<std::size_t> count;
        // If the new archive does not list, the count stays empty and the shorter summary is
        // printed. The exit code still comes from the operation's result.
        if (session.Analyse(archive, {.types = false})) {
            count = session.Listing().RowCount();
        }
        const std::string shown = platform::ExpandFileName(archive);
        std::fprintf(stderr, "%s\n",
                     (count ? Fill(Tr("已创建QRV文件\"{1}\"，共{2}个文件"), shown, *count)
                            : Fill(Tr("已创建QRV文件\"{1}\""), shown))
                         .c_str());
    }
    return Finish(result);
}

// There is no verbose flag for this command, so the session prints only problems from its log.
int RunCreate(const CreateOptions& options) {
    CliSession session(false);
    return Creating(options.archive, [&] {
        // CreateCommand runs as an argument inside the lambda, and therefore inside the try block
        // of Creating. Moved outside it, its errors would not be reported with the archive's name.
        return Report(session, options.archive, options.quiet,
                      ops::CreateCommand(session.Get(), {.archivePath = options.archive},
                                         options.files, Existing(options.force)));
    });
}

// Same path as RunCreate, with the folder handed over in place of a file list.
int RunPack(const PackOptions& options) {
    CliSession session(false);
    return Creating(options.archive, [&] {
        return Report(session, options.archive, options.quiet,
                      ops::PackCommand(session.Get(), {.archivePath = options.archive}, options.dir,
                                       Existing(options.force)));
    });
}

}  // namespace

// The options are shared between the parser's references and the stored runner, so they remain
// valid after this function returns.
void AddCreateCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<CreateOptions>();
    CLI::App* command = app.add_subcommand(
        "create", "Write a new archive holding the given files' bytes, in order.");
    command->add_option("ARCHIVE", options->archive, "The archive to write")->required();
    // Not marked required, so naming only ARCHIVE is accepted. The order on the command line is
    // kept in the vector and decides the order of the entries.
    command->add_option("FILE", options->files, "Files to pack, one entry each");
    command->add_flag("--force", options->force, "Replace an existing archive");
    command->add_flag("-q,--quiet", options->quiet, "Print no summary line once it is written");
    command->callback([options, &run] { run = [options] { return RunCreate(*options); }; });
}

void AddPackCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = app.add_subcommand(
        "pack",
        "Write a new archive of DIR's files 0.<type> to N-1.<type>, as extract names them.");
    command->add_option("ARCHIVE", options->archive, "The archive to write")->required();
    // Required, unlike FILE of create: without a folder there is nothing to take entries from.
    command->add_option("DIR", options->dir, "The folder")->required();
    command->add_flag("--force", options->force, "Replace an existing archive");
    command->add_flag("-q,--quiet", options->quiet, "Print no summary line once it is written");
    // Parsing only records the work in `run`, so a usage error found later in parsing still leaves
    // the disk untouched.
    command->callback([options, &run] { run = [options] { return RunPack(*options); }; });
}

}  // namespace qrv::cli
