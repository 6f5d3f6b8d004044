#include "operations/append_entry.h"

#include <algorithm>

#include "core/archive_format.h"
#include "core/recovery.h"
#include "core/rollback_record.h"
#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "operations/backup.h"
#include "operations/table_writer.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

std::optional<platform::MessageBox> CheckArchive(Session& session, const std::string& path) {
    core::RecoverInterruptedWork(path, session.log);
    const FileStream archive = FileStream::Open(path, Access::Read, Share::DenyNone);
    return CheckAgainstAnalysis(archive, session.state);
}

// Writes the record of what the append will overwrite, synced and still linked
// under its name, before the first byte of the archive changes.
FileStream WriteRecord(const std::string& archivePath, const core::RollbackRecord& record) {
    FileStream file = core::CreateWorkFile(archivePath, core::WorkKind::Rollback);
    try {
        core::WriteRollbackRecord(file, record);
        file.Sync();
        platform::SyncDirectory(platform::ExtractFileDir(platform::ExpandFileName(archivePath)));
        if (!file.StillLinked()) {
            throw platform::CannotCreate(file.Path(), ENOENT);
        }
    } catch (...) {
        file.Close();
        platform::DeleteFile(file.Path());
        throw;
    }
    return file;
}

void RemoveRecord(FileStream& record) {
    const std::string path = record.Path();
    record.Close();
    platform::DeleteFile(path);
}

}  // namespace

OperationResult AppendCommand(Session& session, const CommandInput& input, bool withBackup) {
    return StoppableCommand(session, kChangeStopped, [&] {
        if (withBackup && platform::FileExists(input.archivePath) &&
            platform::FileExists(input.additionalPath)) {
            if (auto box = CheckArchive(session, input.archivePath)) {
                return Refuse(session, *box);
            }
            BackupArchive(session, input.archivePath);
        }
        return AppendEntry(session, input);
    });
}

OperationResult AppendEntry(Session& session, const CommandInput& input) {
    const bool archiveFound = platform::FileExists(input.archivePath);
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
    if (auto box = CheckArchive(session, input.archivePath)) {
        return Refuse(session, *box);
    }

    const core::ArchiveWords& words = session.state.words;
    session.log.Append("往“" + input.archivePath + "”中加入附加文件“" + input.additionalPath +
                       "”至文件末尾");
    session.log.Append("\r\n正在创建临时文件...");
    FileStream archive = FileStream::Open(input.archivePath, Access::ReadWrite, Share::Exclusive);
    // Shared, yet still refused when it is the archive itself, held exclusively above.
    FileStream additional = FileStream::Open(input.additionalPath, Access::Read, Share::DenyNone);
    const std::int64_t size = additional.Length();
    session.log.Append("附加文件文件大小：" + std::to_string(size));
    if (auto box = CheckAgainstAnalysis(archive, session.state)) {
        return Refuse(session, *box);
    }
    const std::int64_t newTrailerOffset = words.trailerOffset + size + 8;
    const std::int64_t newTableOffset = words.tableOffset + size + 4;
    const std::int64_t newLength = newTrailerOffset + core::kTrailerSize;
    if (newLength > kMaxArchiveLength) {
        return Refuse(session, TooLargeBox());
    }

    // The old table and trailer (and anything after them) are what gets overwritten.
    core::RollbackRecord record;
    std::tie(record.device, record.inode) = archive.Identity();
    record.oldLength = archive.Length();
    record.newLength = std::max(newLength, record.oldLength);  // bytes past the trailer stay
    record.headerWord = words.trailerOffset;
    record.tailOffset = words.tableOffset;
    record.tail.resize(static_cast<std::size_t>(record.oldLength - words.tableOffset));
    archive.ReadExactAt(words.tableOffset, record.tail.data(), record.tail.size());

    TableWriter newTail;
    const std::size_t countAt = static_cast<std::size_t>(words.trailerOffset - words.tableOffset);
    for (std::size_t at = 0; at < countAt; at += core::kWordSize) {
        newTail.Word(core::DecodeWord(&record.tail[at]));
    }
    newTail.Word(words.tableOffset);  // the new entry's table value
    newTail.Word(std::int64_t{core::DecodeWord(&record.tail[countAt])} + 1);
    newTail.Word(newTableOffset);

    FileStream recordFile = WriteRecord(input.archivePath, record);
    session.log.Append("正在将数据写入QRV文件...");
    try {
        archive.Allocate(words.tableOffset, record.newLength - words.tableOffset);
        archive.Seek(core::kTrailerOffsetPosition);
        archive.WriteWord(static_cast<std::int32_t>(newTrailerOffset));
        archive.Seek(words.tableOffset);
        archive.WriteWord(static_cast<std::int32_t>(size));
        additional.Seek(0);
        archive.CopyFrom(additional, size);
        newTail.WriteTo(archive);
        archive.Sync();
    } catch (...) {
        try {
            core::ApplyRollback(archive, record);
            RemoveRecord(recordFile);
        } catch (const platform::Error&) {
            // The record stays; the next analysis or change puts the bytes back.
        }
        throw;
    }
    session.log.Append("数据已写入QRV文件!");
    archive.Close();
    additional.Close();
    RemoveRecord(recordFile);
    session.log.Append("临时文件已经删除");
    session.log.Append("写入完毕!");

    return AnalyseAfterChange(session, input);
}

}  // namespace qrv::ops
