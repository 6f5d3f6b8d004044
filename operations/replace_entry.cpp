#include "operations/replace_entry.h"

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

using platform::Access;
using platform::FileStream;
using platform::Share;

}  // namespace

OperationResult ReplaceCommand(Session& session, const CommandInput& input, bool withBackup) {
    return SettlingAnalysisOnFailure(session, input, [&] {
        return StoppableCommand(session, kChangeStopped, [&] {
            if (withBackup) {
                const std::string archivePath = platform::ResolvedPath(input.archivePath);
                if (platform::FileExists(archivePath)) {
                    core::RecoverInterruptedWork(archivePath, session.log);
                }
                if (auto box = CheckAgainstAnalysis(
                        FileStream::Open(archivePath, Access::Read, Share::DenyNone),
                        session.state)) {
                    return Refuse(session, *box);
                }
                BackupArchive(session, archivePath);
            }
            if (input.selection.size() != 1) {
                return Refuse(session, platform::ErrorBox("只能对单个文件进行文件替换操作！"));
            }
            return ReplaceEntry(session, input);
        });
    });
}

OperationResult ReplaceEntry(Session& session, const CommandInput& input) {
    const core::EditorState& state = session.state;
    const core::Listing& listing = session.listing;
    const std::size_t row = input.selection.at(0);
    if (row >= listing.RowCount()) {
        return Refuse(session, ChangedSinceAnalysisBox());
    }

    // A link at the archive's path is followed once: the work files sit beside the file
    // it names, and that file is what gets replaced.
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    if (platform::FileExists(archivePath)) {
        core::RecoverInterruptedWork(archivePath, session.log);
    }
    if (auto box = CheckBeforeRewrite(archivePath, state, listing, row, row + 1)) {
        return Refuse(session, *box);
    }
    if (!session.dialogs.Confirmed(
            platform::ConfirmBox("这个操作无法撤销，确认继续？（强烈建议开启文件备份）"))) {
        return {Outcome::Cancelled, std::nullopt};
    }

    session.log.Append("\r\n正在创建临时文件...");
    FileStream archive = FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive);
    // Exclusive as well: naming the archive itself, by any path, fails here.
    FileStream additional = FileStream::Open(input.additionalPath, Access::Read, Share::Exclusive);
    const std::int64_t newSize = additional.Length();
    if (auto box = CheckAgainstAnalysis(archive, state)) {
        return Refuse(session, *box);
    }
    const auto table = ReadTableMatchingListing(archive, state, listing);
    if (!table) {
        return Refuse(session, ChangedSinceAnalysisBox());
    }
    const std::int64_t oldSize = core::EntrySize(listing, state.words.tableOffset, row);
    const std::int64_t delta = newSize - oldSize;
    const std::int64_t newLength = state.words.trailerOffset + delta + core::kTrailerSize;
    if (newLength > kMaxArchiveLength) {
        return Refuse(session, TooLargeBox());
    }
    session.log.Append("开始重新定义文件...");

    TableWriter newTail;
    for (std::size_t i = 0; i < table->size(); ++i) {
        newTail.Word((*table)[i] + (i > row ? delta : 0));
    }
    newTail.Word(state.words.entryCount);
    newTail.Word(state.words.tableOffset + delta);

    // Entries before the replaced one, its new size word and data, the entries after it.
    const std::int64_t sizeWordAt = (*table)[row];
    const std::int64_t afterStart = listing.DataOffset(row) + oldSize;
    ReplacementFile replacement(archivePath, archive, newLength);
    ProgressStage progress(
        session, kWritingStage,
        (sizeWordAt - core::kFirstEntryOffset) + newSize + (state.words.tableOffset - afterStart));
    FileStream& out = replacement.Stream();
    out.WriteWord(static_cast<std::int32_t>(state.words.trailerOffset + delta));
    archive.Seek(core::kFirstEntryOffset);
    replacement.CopyFrom(archive, sizeWordAt - core::kFirstEntryOffset, progress);
    out.WriteWord(static_cast<std::int32_t>(newSize));
    additional.Seek(0);
    replacement.CopyFrom(additional, newSize, progress);
    archive.Seek(afterStart);
    replacement.CopyFrom(archive, state.words.tableOffset - afterStart, progress);
    newTail.WriteTo(out);
    session.state.analysed = false;
    replacement.Commit();
    session.log.Append("新的QRV文件数据写入完毕!");
    archive.Close();
    additional.Close();

    return AnalyseAfterChange(session, input);
}

}  // namespace qrv::ops
