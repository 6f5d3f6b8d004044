#include "operations/delete_entries.h"

#include "core/archive_format.h"
#include "core/recovery.h"
#include "operations/analysis_at_stake.h"
#include "operations/archive_checks.h"
#include "operations/backup.h"
#include "operations/rebuild.h"
#include "operations/table_writer.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

using platform::FileStream;

bool IsContiguous(const std::vector<std::size_t>& selection) {
    for (std::size_t i = 1; i < selection.size(); ++i) {
        if (selection[i] != selection[0] + i) {
            return false;
        }
    }
    return true;
}

}  // namespace

OperationResult DeleteCommand(Session& session, const CommandInput& input) {
    if (input.selection.empty()) {
        return Refuse(session, platform::NoticeBox("请先选择要删除的文件！"));
    }
    if (!IsContiguous(input.selection)) {
        return Refuse(session, platform::ErrorBox("只能对单个文件或连续的一段文件进行此操作！"));
    }
    return SettlingAnalysisOnFailure(session, input, [&] {
        return StoppableCommand(session, kChangeStopped,
                                [&] { return DeleteEntries(session, input); });
    });
}

OperationResult DeleteEntries(Session& session, const CommandInput& input) {
    const core::EditorState& state = session.state;
    const std::size_t first = input.selection.at(0);
    const std::size_t count = input.selection.size();
    const std::size_t runEnd = first + count;
    if (runEnd > session.listing.RowCount()) {
        return Refuse(session, ChangedSinceAnalysisBox());
    }

    // A link at the archive's path is followed once: the work files and the backup sit
    // beside the file it names, and that file is what gets replaced.
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    if (platform::FileExists(archivePath)) {
        core::RecoverInterruptedWork(archivePath, session.log);
    }
    if (auto box = CheckBeforeRewrite(archivePath, state, session.listing, first, runEnd)) {
        return Refuse(session, *box);
    }
    if (!session.dialogs.Confirmed(
            platform::ConfirmBox("这个操作很危险且无法撤销，可能会导致游戏音乐紊乱，确认继续？（强"
                                 "烈建议开启文件备份）"))) {
        return {Outcome::Cancelled, std::nullopt};
    }
    BackupArchive(session, archivePath);

    session.log.Append("\r\n正在创建临时文件...");
    FileStream archive =
        FileStream::Open(archivePath, platform::Access::ReadWrite, platform::Share::Exclusive);
    if (auto box = CheckAgainstAnalysis(archive, state)) {
        return Refuse(session, *box);
    }
    const auto table = ReadTableMatchingListing(archive, state, session.listing);
    if (!table) {
        return Refuse(session, ChangedSinceAnalysisBox());
    }
    session.log.Append("开始重新定义文件...");

    // The run's size words and data lie in [start, end); entries after it move down.
    const std::int64_t start = (*table)[first];
    const std::int64_t end =
        runEnd == table->size() ? state.words.tableOffset : std::int64_t{(*table)[runEnd]};
    const std::int64_t removed = end - start;
    TableWriter newTail;
    for (std::size_t row = 0; row < table->size(); ++row) {
        if (row < first) {
            newTail.Word((*table)[row]);
        } else if (row >= runEnd) {
            newTail.Word((*table)[row] - removed);
        }
    }
    newTail.Word(static_cast<std::int64_t>(table->size() - count));
    newTail.Word(state.words.tableOffset - removed);
    const std::int64_t newTrailerOffset =
        state.words.trailerOffset - removed - core::kWordSize * static_cast<std::int64_t>(count);

    session.log.Append("开始将数据写入新的QRV文件...");
    ReplacementFile replacement(archivePath, archive, newTrailerOffset + core::kTrailerSize);
    ProgressStage progress(session, kWritingStage,
                           start - core::kFirstEntryOffset + state.words.tableOffset - end);
    FileStream& out = replacement.Stream();
    out.WriteWord(static_cast<std::int32_t>(newTrailerOffset));
    archive.Seek(core::kFirstEntryOffset);
    replacement.CopyFrom(archive, start - core::kFirstEntryOffset, progress);
    archive.Seek(end);
    replacement.CopyFrom(archive, state.words.tableOffset - end, progress);
    newTail.WriteTo(out);
    session.state.analysed = false;
    replacement.Commit();
    session.log.Append("新的QRV文件数据写入完毕!");
    archive.Close();

    return AnalyseAfterChange(session, input);
}

}  // namespace qrv::ops
