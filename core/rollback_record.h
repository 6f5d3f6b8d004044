#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_info.h"
#include "platform/file_stream.h"

namespace qrv::core {

// What tells an archive from another file, without the device number (which changes
// when a disk is attached again): the inode, the birth time where the file system
// keeps one, and a hash of bytes an append never changes (those just before the table).
struct ArchiveIdentity {
    std::uint64_t inode = 0;
    std::optional<platform::Timestamp> birth;
    std::int64_t hashOffset = 0;
    std::int64_t hashLength = 0;
    std::uint64_t hash = 0;
};

// The record of an in-place append: what it overwrites (the header word, and the old
// bytes from the table up to the new end) and which archive it belongs to. It is
// written and synced before the archive is touched, marked committed once the archive
// holds the new bytes, and removed after that. The tail bytes stay in the record file;
// only this header is held in memory.
struct RollbackRecord {
    int version = 2;                      // 1: records of earlier releases
    std::optional<std::uint64_t> device;  // version 1 only
    ArchiveIdentity identity;             // version 1: the inode only
    std::int64_t oldLength = 0;
    std::int64_t newLength = 0;  // the archive's length once the append is done
    std::int32_t headerWord = 0;
    std::int64_t tailOffset = 0;
    std::int64_t tailLength = 0;
    std::int64_t tailAt = 0;  // where the tail starts in the record file
    std::uint64_t checksum = 0;
    enum class Mark { Uncommitted, Committed, Unknown } mark = Mark::Uncommitted;
};

// The identity of `archive`, hashing up to 4 KiB before `tableOffset`.
ArchiveIdentity IdentifyArchive(const platform::FileStream& archive, std::int64_t tableOffset);

// Whether `archive` is the file `identity` was taken from.
bool SameArchive(const platform::FileStream& archive, const ArchiveIdentity& identity);

// Writes `record` (version 2, uncommitted) to the empty file `out`, its tail copied
// from `archive` in bounded chunks; sets the record's checksum and tailAt. Not synced.
void WriteRollbackRecord(platform::FileStream& out, RollbackRecord& record,
                         const platform::FileStream& archive);

// Marks the record committed (or, with `committed` false, uncommitted again) and
// makes that durable with fdatasync.
void MarkRollbackRecord(platform::FileStream& out, const RollbackRecord& record, bool committed);

// The record in `in`, read and checked in bounded chunks, or nothing when it is not a
// whole record (cut short by a run killed while writing it, or not a record at all).
std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in);

// Why a record that reads back whole cannot be right (offsets that do not fit
// together), or nothing when it can be.
std::optional<std::string> ImplausibleRecord(const RollbackRecord& record);

// Puts the old bytes back from `recordFile`, cuts the archive to its old length and
// syncs it.
void ApplyRollback(platform::FileStream& archive, const platform::FileStream& recordFile,
                   const RollbackRecord& record);

}  // namespace qrv::core
