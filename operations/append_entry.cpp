#include "operations/append_entry.h"

#include <algorithm>
#include <vector>

#include "core/archive_format.h"
#include "core/recovery.h"
#include "core/rollback_record.h"
#include "core/work_files.h"
#include "operations/analysis_at_stake.h"
#include "operations/archive_checks.h"
#include "operations/rewrite.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

std::string FolderOf(const std::string& path) {
    return platform::ExtractFileDir(platform::ExpandFileName(path));
}

// Phase one, before the first byte of the archive changes: the record of what the
// append will overwrite, synced and linked under its name in a synced folder.
FileStream WriteRecord(const std::string& archivePath, core::RollbackRecord& record,
                       const FileStream& archive) {
    FileStream file = core::CreateWorkFile(archivePath, core::WorkKind::Rollback);
    try {
        core::WriteRollbackRecord(file, record, archive);
        file.Sync();
        platform::SyncDirectory(FolderOf(archivePath));
        if (!file.StillLinked()) {
            throw platform::CannotCreate(file.Path(), ENOENT);
        }
    } catch (...) {
        platform::DeleteFile(file.Path());
        throw;
    }
    return file;
}

// A failure before the append is committed: the old bytes go back. Whether a commit
// mark that failed to be written reached the disk is unknown, so it is cleared first:
// a record marked committed never stands beside a half-restored archive. Whatever
// fails here leaves the record, and the next analysis or change puts the bytes back.
void Undo(FileStream& archive, FileStream& recordFile, const core::RollbackRecord& record,
          bool markTried) {
    try {
        if (markTried) {
            core::MarkRollbackRecord(recordFile, record, false);
        }
        core::ApplyRollback(archive, recordFile, record);
        platform::DeleteFile(recordFile.Path());  // still locked: no one else applies it meanwhile
    } catch (const platform::Error&) {
    }
}

// Phase two's end, once the record is marked committed: the record goes while it is
// still locked, then the folder is synced. The append stands whatever fails here; a
// committed record left behind is removed by the next analysis without a word.
void RemoveCommittedRecord(Session& session, FileStream& recordFile) {
    try {
        platform::RemoveFile(recordFile.Path());
        platform::SyncDirectory(FolderOf(recordFile.Path()));
        session.log.Append("临时文件已经删除");
    } catch (const platform::Error& error) {
        WarnAfterChange(session, "删除临时文件", error);
    }
    recordFile.Close();
}

}  // namespace

OperationResult AppendCommand(Session& session, const CommandInput& input, bool withBackup) {
    return SettlingAnalysisOnFailure(session, input, [&] {
        return StoppableCommand(session, kChangeStopped, [&] {
            const std::string archivePath = platform::ResolvedPath(input.archivePath);
            // The backup comes first of all, before the additional file is looked for: one
            // made here stays when AppendEntry then finds that file missing.
            if (withBackup && platform::FileExists(archivePath)) {
                if (auto refusal = BackUpFirst(session, archivePath)) {
                    return Refuse(*refusal);
                }
            }
            return AppendEntry(session, input);
        });
    });
}

OperationResult AppendEntry(Session& session, const CommandInput& input) {
    // A link at the archive's path is followed once: the record sits beside the file it
    // names, and that file is what gets written; the log shows the path as given.
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    const bool archiveFound = platform::FileExists(archivePath);
    const bool additionalFound = platform::FileExists(input.additionalPath);
    if (!archiveFound || !additionalFound) {
        if (!archiveFound) {
            session.log.Append("错误：QRV文件不存在!", core::LogKind::Problem);
        }
        if (!additionalFound) {
            session.log.Append("错误：附加文件不存在!", core::LogKind::Problem);
        }
        return {Outcome::Refused, std::nullopt};
    }
    if (auto refusal = RecoverAndCheck(session, archivePath)) {
        return Refuse(*refusal);
    }

    const core::ArchiveWords& words = session.state.words;
    session.log.Append("往“" + input.archivePath + "”中加入附加文件“" + input.additionalPath +
                       "”至文件末尾");
    session.log.Append("\r\n正在创建临时文件...");
    FileStream archive = FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive);
    // Shared, yet still refused when it is the archive itself, held exclusively above.
    FileStream additional = FileStream::Open(input.additionalPath, Access::Read, Share::DenyNone);
    const std::int64_t size = additional.Length();
    session.log.Append("附加文件文件大小：" + std::to_string(size));
    if (auto refusal = CheckAgainstAnalysis(archive, session.state)) {
        return Refuse(*refusal);
    }
    // The new entry (its size word and data) goes where the table was; the table gains
    // a word.
    const std::int64_t newTableOffset = words.tableOffset + core::kSizeWordLength + size;
    const std::int64_t newTrailerOffset =
        words.trailerOffset + core::kSizeWordLength + size + core::kWordSize;
    const std::int64_t newLength = newTrailerOffset + core::kTrailerSize;
    if (newLength > core::kMaxArchiveLength) {
        return Refuse(TooLarge());
    }

    // The old table and trailer, and whatever lies after them up to the new end, are
    // what gets overwritten; bytes past the new end stay as they are.
    const std::int64_t oldLength = archive.Length();
    core::RollbackRecord record;
    record.identity = core::IdentifyArchive(archive, words.tableOffset);
    record.oldLength = oldLength;
    record.newLength = std::max(newLength, oldLength);
    record.headerWord = words.trailerOffset;
    record.tailOffset = words.tableOffset;
    record.tailLength = std::min(newLength, oldLength) - words.tableOffset;

    const auto tableBytes = static_cast<std::size_t>(words.trailerOffset - words.tableOffset);
    std::vector<unsigned char> newTail(tableBytes + 3 * core::kWordSize);
    archive.ReadExactAt(words.tableOffset, newTail.data(), tableBytes);
    core::EncodeWord(words.tableOffset, &newTail[tableBytes]);  // the new entry's table value
    core::EncodeWord(words.entryCount + 1, &newTail[tableBytes + core::kWordSize]);
    core::EncodeWord(static_cast<std::int32_t>(newTableOffset),
                     &newTail[tableBytes + 2 * core::kWordSize]);

    FileStream recordFile = WriteRecord(archivePath, record, archive);
    session.log.Append("正在将数据写入QRV文件...");
    bool markTried = false;
    try {
        archive.Allocate(words.tableOffset, record.newLength - words.tableOffset);
        archive.Seek(core::kTrailerOffsetPosition);
        archive.WriteWord(static_cast<std::int32_t>(newTrailerOffset));
        archive.Seek(words.tableOffset);
        archive.WriteWord(static_cast<std::int32_t>(size));
        additional.Seek(0);
        archive.CopyFrom(additional, size);
        archive.Write(newTail.data(), newTail.size());
        archive.Sync();
        // The commit point: once the mark is on the disk, the archive is the new one
        // for good; until then the next run rolls it back.
        markTried = true;
        core::MarkRollbackRecord(recordFile, record, true);
    } catch (...) {
        Undo(archive, recordFile, record, markTried);
        throw;
    }
    session.log.Append("数据已写入QRV文件!");
    RemoveCommittedRecord(session, recordFile);
    archive.Close();
    additional.Close();
    session.log.Append("写入完毕!");

    return AnalyseAfterChange(session, input);
}

}  // namespace qrv::ops
