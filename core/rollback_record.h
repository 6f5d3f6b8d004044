#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record_key.h"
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

// What a change made in place is: its record says so, and recovery tells the user.
enum class ChangeKind : std::uint32_t { Append = 0, Replace = 1, Import = 2, Delete = 3 };

// Bytes a change writes: [offset, offset + length).
struct WriteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t End() const { return offset + length; }
};

// The record of a change made in place: what it overwrites (the header word, and the
// old bytes of every range it writes), what it writes (a hash per block), and which
// archive it belongs to, sealed with the user's key. It is written and synced before
// the archive is touched, marked committed once the archive holds the new bytes, and
// removed after that (a change that shortens the archive cuts it first). The old bytes
// and block hashes stay in the record file; only the header and the ranges are held in
// memory. Append writes version 3 (one range, [tailOffset, writeEnd)); replace, import
// and delete write version 4.
struct RollbackRecord {
    int version = 3;                      // 1 and 2: records of earlier releases, never applied
    std::optional<std::uint64_t> device;  // version 1 only
    ArchiveIdentity identity;             // version 1: the inode only
    std::int64_t oldLength = 0;
    std::int64_t newLength = 0;  // the archive's length once the append is done
    std::int32_t headerWord = 0;
    std::int32_t newHeaderWord = 0;  // version 3
    std::int64_t tailOffset = 0;
    std::int64_t tailLength = 0;
    std::int64_t writeEnd = 0;  // version 3: the append writes [tailOffset, writeEnd)
    std::int64_t tailAt = 0;    // where the tail starts in the record file
    bool sealed = false;        // versions 3 and 4: the seal is this user's key's
    SealBytes seal{};
    enum class Mark { Uncommitted, Committed, Unknown } mark = Mark::Uncommitted;
    ChangeKind kind = ChangeKind::Append;  // version 4; version 3 is an append's
    std::vector<WriteRange> ranges;        // version 4, ascending and apart; version 3: one
};

// Fills its buffer with the next bytes the change writes, range after range.
using AppendedBytes = std::function<void(unsigned char* bytes, std::size_t count)>;

// The identity of `archive`, hashing up to 4 KiB before `tableOffset`.
ArchiveIdentity IdentifyArchive(const platform::FileStream& archive, std::int64_t tableOffset);

// Whether `archive` is the file `identity` was taken from.
bool SameArchive(const platform::FileStream& archive, const ArchiveIdentity& identity);

// Writes `record` (uncommitted, sealed with `key`) to the empty file `out`: version 4
// when it has ranges, else version 3 with its one range from the tail's offset to
// writeEnd; the old bytes of its ranges copied from `archive` and the hashes of the
// bytes `appended` yields, in bounded chunks. Sets the record's version, seal and
// tailAt (and a version 3's ranges). Not synced.
void WriteRollbackRecord(platform::FileStream& out, RollbackRecord& record,
                         const platform::FileStream& archive, const RecordKey& key,
                         const AppendedBytes& appended);

// Copies the record in `recordFile` to the empty file `out`, uncommitted. Not synced.
void CopyRecordUncommitted(platform::FileStream& out, const platform::FileStream& recordFile,
                           const RollbackRecord& record);

// Writes the bytes `appended` yields over the record's ranges of `archive`, in
// chunks that start at block boundaries (so that a write cut short leaves each block
// old or new), each block checked first against its hash in `recordFile`: a block
// that differs calls `changed`, which throws, before it is written.
void WriteAppendedBlocks(platform::FileStream& archive, const platform::FileStream& recordFile,
                         const RollbackRecord& record, const AppendedBytes& appended,
                         const std::function<void()>& changed);

// Writes the record's commit mark (or, with `committed` false, clears it); not synced.
void WriteRecordMark(platform::FileStream& out, const RollbackRecord& record, const RecordKey& key,
                     bool committed);

// The record in `in`, read and checked in bounded chunks, or nothing when it is not a
// whole record (cut short by a run killed while writing it, or not a record at all).
// A whole version 3 record is `sealed` only when `key` made its seal; its mark is
// read only then.
std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in,
                                                 const RecordKey* key);

// Why a record that reads back whole cannot be right (offsets that do not fit
// together), or nothing when it can be.
std::optional<std::string> ImplausibleRecord(const RollbackRecord& record);

// Why `archive` is not in a state the uncommitted `record`'s change can have left it
// in, or nothing when it is: the length between the old one and the end of what the
// change writes, the header word the old or the new one, and every block the change
// writes holding either its old bytes (zeros past the old end) or, whole, the bytes
// the change wrote.
std::optional<std::string> StateOutsideChange(const platform::FileStream& archive,
                                              const platform::FileStream& recordFile,
                                              const RollbackRecord& record);

// Why `archive` is not as the committed `record`'s change left it before it was cut
// to its new length, or nothing when it is: the length between the new and the old
// one, the new header word, and every block the change wrote holding its new bytes.
std::optional<std::string> StateOutsideCommitted(const platform::FileStream& archive,
                                                 const platform::FileStream& recordFile,
                                                 const RollbackRecord& record);

// Puts the old bytes back from `recordFile`, cuts the archive to its old length and
// syncs it.
void ApplyRollback(platform::FileStream& archive, const platform::FileStream& recordFile,
                   const RollbackRecord& record);

// Finishes a committed change that shortens the archive: cuts it to the new length
// when it is longer, and syncs it.
void FinishCommitted(platform::FileStream& archive, const RollbackRecord& record);

}  // namespace qrv::core
