#include "operations/import_folder.h"

#include <utility>

#include "core/recovery.h"
#include "operations/analysis_at_stake.h"
#include "operations/archive_checks.h"
#include "operations/command_lifecycle.h"
#include "operations/rewrite.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

Refusal ArchiveInFolder(const std::string& path) {
    return ErrorRefusal("错误：文件夹中的" + path + "就是当前QRV文件，不能导入");
}

}  // namespace

ImportPlanResult PlanImport(const Session& session, const std::string& archivePath,
                            const std::string& folder) {
    EntryFolderResult read = ReadEntryFolder(folder);
    ImportPlanResult result;
    result.plan.ignored = std::move(read.folder.ignored);
    if (read.refusal) {
        result.refusal = read.refusal;
        return result;
    }
    const std::optional<platform::FileInfo> archive = platform::InfoOfFile(archivePath);
    const std::size_t count = session.listing.RowCount();
    for (EntryFile& file : read.folder.files) {
        if (archive && file.device == archive->device && file.inode == archive->inode) {
            result.refusal = ArchiveInFolder(file.path);
            return result;
        }
        if (file.number < count) {
            result.plan.replaced.push_back(std::move(file));
            continue;
        }
        const std::size_t expected = count + result.plan.appended.size();
        if (file.number != expected) {
            result.refusal = MissingEntryFile(static_cast<std::uint32_t>(expected));
            return result;
        }
        result.plan.appended.push_back(std::move(file));
    }
    return result;
}

OperationResult ImportCommand(Session& session, const CommandInput& input,
                              const std::string& folder) {
    OperationResult result = RunCommand(session, input, kChangeCommand, [&]() -> OperationResult {
        if (!session.state.analysed) {
            return Refuse(NotAnalysed());
        }
        ImportPlanResult planned = PlanImport(session, input.archivePath, folder);
        if (planned.refusal) {
            return Refuse(*planned.refusal);
        }
        ImportPlan& plan = planned.plan;
        std::vector<std::string> ignoredLines;
        for (const std::string& name : plan.ignored) {
            ignoredLines.push_back("忽略：" + name);
        }
        if (plan.replaced.empty() && plan.appended.empty()) {
            for (const std::string& line : ignoredLines) {
                session.log.Append(line);  // why nothing counts
            }
            return Refuse(Notice("文件夹中没有可导入的文件！"));
        }
        Rewrite rewrite;
        rewrite.confirmation = {Question::Topic::ImportFolder, plan.replaced.size(),
                                plan.appended.size()};
        rewrite.backupAfterConfirmation = true;
        rewrite.appends = true;
        // The change opens with the folder, then what it leaves out; a user who says
        // no to the confirmation gets no line at all.
        rewrite.confirmedLines.push_back("开始从文件夹导入：" + folder);
        rewrite.confirmedLines.insert(rewrite.confirmedLines.end(), ignoredLines.begin(),
                                      ignoredLines.end());
        for (const EntryFile& file : plan.replaced) {
            rewrite.rows.push_back(file.number);
            rewrite.writingLines.push_back("替换第" + std::to_string(file.number) + "个文件");
        }
        for (const EntryFile& file : plan.appended) {
            rewrite.rows.push_back(file.number);
            rewrite.writingLines.push_back("追加第" + std::to_string(file.number) + "个文件");
        }
        rewrite.doneLine = "导入完毕!";
        rewrite.openChanges = [&] {
            std::vector<RowChange> changes;
            for (const std::vector<EntryFile>* files : {&plan.replaced, &plan.appended}) {
                for (const EntryFile& file : *files) {
                    changes.push_back(
                        {file.number,
                         NewEntry{
                             std::nullopt, file.resolved, file.size, {{file.device, file.inode}}}});
                }
            }
            return changes;
        };
        return RewriteArchive(session, input, std::move(rewrite));
    });
    if (result.refusal) {
        result.refusal->kind = Refusal::Kind::Error;  // every refusal of an import is an error
    }
    return result;
}

}  // namespace qrv::ops
