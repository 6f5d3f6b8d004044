#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/log_printer.h"
#include "cli/outcome.h"
#include "operations/archive_checks.h"
#include "operations/create_archive.h"
#include "operations/pack_folder.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::cli {
namespace {

struct CreateOptions {
    std::string archive;
    std::vector<std::string> files;
    bool force = false;
};

struct PackOptions {
    std::string archive;
    std::string dir;
    bool force = false;
};

// Says why a new archive was not written, if it was not; the exit code.
int Report(ops::CreateRefusal refusal, const std::string& archive) {
    const std::string path = platform::ExpandFileName(archive);
    switch (refusal) {
        case ops::CreateRefusal::None:
            return kExitSuccess;
        case ops::CreateRefusal::ArchiveExists:
            std::fprintf(stderr, "错误：\"%s\"已存在，加 --force 才会替换它\n", path.c_str());
            break;
        case ops::CreateRefusal::RecordKept:
            std::fprintf(
                stderr,
                "错误：不能创建\"%s\"：它旁边保留着一份追加回滚记录（见上），请查明后将其删除\n",
                path.c_str());
            break;
        case ops::CreateRefusal::TooLarge:
            std::fprintf(stderr, "%s\n", RefusalText(ops::TooLarge()).c_str());
            break;
    }
    return kExitFailed;
}

// Runs `create`; a failure names the archive that was not written and why.
template <typename Create>
int Creating(const std::string& archive, Create create) {
    try {
        return create();
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "错误：不能创建\"%s\"：%s\n",
                     platform::ExpandFileName(archive).c_str(),
                     platform::TextWithReason(error).c_str());
        return kExitFailed;
    }
}

int RunCreate(const CreateOptions& options) {
    core::Log log;
    AttachLogPrinter(log, stderr, false);
    return Creating(options.archive, [&] {
        return Report(ops::CreateArchive(options.archive, options.files, options.force, log),
                      options.archive);
    });
}

int RunPack(const PackOptions& options) {
    core::Log log;
    AttachLogPrinter(log, stderr, false);
    return Creating(options.archive, [&] {
        const ops::PackResult result =
            ops::PackFolder(options.archive, options.dir, options.force, log);
        if (result.refusal) {
            std::fprintf(stderr, "%s\n", RefusalText(*result.refusal).c_str());
            return kExitFailed;
        }
        return Report(result.create, options.archive);
    });
}

}  // namespace

void AddCreateCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<CreateOptions>();
    CLI::App* command = app.add_subcommand(
        "create", "Write a new archive holding the given files' bytes, in order.");
    command->add_option("ARCHIVE", options->archive, "The archive to write")->required();
    command->add_option("FILE", options->files, "Files to pack, one entry each");
    command->add_flag("--force", options->force, "Replace an existing archive");
    command->callback([options, &run] { run = [options] { return RunCreate(*options); }; });
}

void AddPackCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = app.add_subcommand(
        "pack",
        "Write a new archive of DIR's files 0.<type> to N-1.<type>, as extract names them.");
    command->add_option("ARCHIVE", options->archive, "The archive to write")->required();
    command->add_option("DIR", options->dir, "The folder")->required();
    command->add_flag("--force", options->force, "Replace an existing archive");
    command->callback([options, &run] { run = [options] { return RunPack(*options); }; });
}

}  // namespace qrv::cli
