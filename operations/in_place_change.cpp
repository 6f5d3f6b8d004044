#include "operations/in_place_change.h"

#include <exception>
#include <optional>

#include "core/archive_format.h"
#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::FileStream;
using platform::FolderOf;

// A record written by `write` into a new work file, synced and linked under its name
// in a synced folder, before the first byte of the archive changes.
template <typename Write>
FileStream WriteSyncedRecord(const std::string& archivePath, Write write) {
    FileStream file = core::CreateWorkFile(archivePath, core::WorkKind::Rollback);
    try {
        write(file);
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

enum class Undone { RolledBack, LeftForNextRun, Stands };

// A failure before the change is committed: the old bytes go back. When a commit mark
// was written but its sync failed, whether it reached the disk is unknown, so it is
// cleared first: a record marked committed never stands beside a half-restored
// archive. When even that fails, a fresh uncommitted copy of the record, synced, makes
// the next run roll back whatever this leaves; and when that fails too, the archive
// (synced with every new byte) keeps the change, which then stands. Once the fresh copy
// is in place, the record whose mark may be on the disk goes: left beside the archive
// put back, a committed record of a change that shortens the archive would not fit it
// and would be kept for good. Whatever fails while the old bytes go back leaves the
// records, and the next run puts them back.
Undone Undo(const std::string& archivePath, FileStream& archive, FileStream& recordFile,
            const core::RollbackRecord& record, const core::RecordKey& key, bool markWritten) {
    std::optional<FileStream> fresh;
    if (markWritten) {
        try {
            core::WriteRecordMark(recordFile, record, key, false);
            recordFile.DataSync();
        } catch (const platform::Error&) {
            try {
                fresh.emplace(WriteSyncedRecord(archivePath, [&](FileStream& file) {
                    core::CopyRecordUncommitted(file, recordFile, record);
                }));
            } catch (const platform::Error&) {
                // The mark goes back to committed, for the removal that follows.
                try {
                    core::WriteRecordMark(recordFile, record, key, true);
                    recordFile.DataSync();
                } catch (const platform::Error&) {
                }
                return Undone::Stands;
            }
            platform::DeleteFile(recordFile.Path());  // still read through its descriptor
        }
    }
    try {
        core::ApplyRollback(archive, recordFile, record);
        // Still locked: no one else applies it meanwhile.
        platform::DeleteFile(fresh ? fresh->Path() : recordFile.Path());
    } catch (const platform::Error&) {
        return Undone::LeftForNextRun;
    }
    return Undone::RolledBack;
}

void LogIfAny(Session& session, const std::string& line) {
    if (!line.empty()) {
        session.log.Append(line);
    }
}

// Phase two's end, once the record is marked committed: a change that shortens the
// archive cuts it, then the record goes while it is still locked, and the folder is
// synced. The change stands whatever fails here; a committed record left behind is
// dealt with by the next analysis: removed, or (when the cut failed) the cut finished.
void FinishAndRemoveRecord(Session& session, FileStream& archive, FileStream& recordFile,
                           const core::RollbackRecord& record, const std::string& removedLine) {
    try {
        if (record.newLength < record.oldLength) {
            core::FinishCommitted(archive, record);
        }
    } catch (const platform::Error& error) {
        WarnAfterChange(session, TrNoop("截短QRV文件"), error);
        recordFile.Close();
        return;
    }
    try {
        platform::RemoveFile(recordFile.Path());
        platform::SyncDirectory(FolderOf(recordFile.Path()));
        LogIfAny(session, removedLine);
    } catch (const platform::Error& error) {
        WarnAfterChange(session, TrNoop("删除临时文件"), error);
    }
    recordFile.Close();
}

void WarnCommitUnsure(Session& session, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        WarnAfterChange(session, TrNoop("保存提交标记"), error);
    } catch (...) {
    }
}

// What the change reserves before it writes, so that a full disk fails before the
// first byte changes: an append the space from the old table to its end, another
// change the last range when it goes past the archive's end.
std::pair<std::int64_t, std::int64_t> Reserved(const core::RollbackRecord& record) {
    if (record.ranges.empty()) {
        return {record.tailOffset, record.newLength - record.tailOffset};
    }
    const core::WriteRange& last = record.ranges.back();
    return {last.offset, last.End() > record.oldLength ? last.length : 0};
}

}  // namespace

void ApplyInPlace(Session& session, const std::string& archivePath, FileStream& archive,
                  const core::RecordKey& key, InPlaceChange& change) {
    core::RollbackRecord& record = change.record;
    FileStream recordFile = WriteSyncedRecord(archivePath, [&](FileStream& file) {
        core::WriteRollbackRecord(file, record, archive, key, change.bytes);
    });
    LogIfAny(session, change.recordWrittenLine);
    bool markWritten = false;
    std::exception_ptr commitUnsure;
    try {
        if (const auto [offset, length] = Reserved(record); length > 0) {
            archive.Allocate(offset, length);
        }
        if (record.newHeaderWord != record.headerWord) {
            archive.Seek(core::kTrailerOffsetPosition);
            archive.WriteWord(record.newHeaderWord);
        }
        change.restart();
        core::WriteAppendedBlocks(archive, recordFile, record, change.bytes, change.changed);
        change.checkSources();
        archive.Sync();
        // The commit point: once the mark is on the disk, the archive is the new one
        // for good; until then the next run rolls it back.
        core::WriteRecordMark(recordFile, record, key, true);
        markWritten = true;
        recordFile.DataSync();
    } catch (...) {
        if (Undo(archivePath, archive, recordFile, record, key, markWritten) != Undone::Stands) {
            throw;
        }
        commitUnsure = std::current_exception();
    }
    LogIfAny(session, change.dataWrittenLine);
    if (commitUnsure) {
        WarnCommitUnsure(session, commitUnsure);
    }
    FinishAndRemoveRecord(session, archive, recordFile, record, change.recordRemovedLine);
}

}  // namespace qrv::ops
