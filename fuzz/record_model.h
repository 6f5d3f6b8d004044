#pragma once

#include <optional>
#include <string>

#include "core/rollback_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/fault_injection.h"

// The rollback records a change made in place leaves beside an archive, for the
// recovery target and its seeds: a real append, replace or deletion of the last entries
// interrupted at a chosen call, and a model of the record's layout of our own, enough
// to make a mutated record belong to an archive and read back whole, and to say what
// putting its bytes back, or finishing a committed deletion, must give.
namespace qrv::fuzz {

// The path every record of the recovery target is written to, beside ArchivePath().
std::string RecordPath();

struct InterruptedAppend {
    bool failed = false;          // the command reported a failure
    std::optional<Bytes> record;  // the record it left beside the archive, if any
    std::optional<Bytes> done;    // the archive once the change is done, when well-formed
};

// The changes the recovery target interrupts: an append of AdditionalPath(); a replace
// of the last entry that is not empty by as many bytes (AdditionalPath() made that
// long); the deletion of the last two entries.
enum class Change { Append, Replace, DeleteLast };

// Makes `change` to ArchivePath() as InterruptAppend does an append: once its record
// is in place (the change is about to write the archive), the `n`th call of `kind`
// fails, and with `persistent` every later one too.
InterruptedAppend InterruptChange(Change change, platform::Call kind, long n, bool persistent);

// Appends AdditionalPath() to ArchivePath() (both written beforehand) the way the
// window does, after an analysis of the archive. Once the append starts changing the
// archive, the `n`th call of `kind` fails, and with `persistent` every later one too,
// so that putting the old bytes back fails as well: the archive is left as a run
// killed there leaves it. The record left, if any, is read and then removed.
InterruptedAppend InterruptAppend(platform::Call kind, long n, bool persistent);

// Version of the record `bytes` hold by their magic (1 to 4), or 0.
int RecordVersion(const Bytes& bytes);

// Writes the identity of the archive at `archivePath` into the record: its inode and
// birth time (its device for version 1) and, for version 2, the hash of the archive's
// bytes the record names, when they lie inside the archive. Leaves other bytes alone.
void StampIdentity(Bytes& record, const std::string& archivePath);
// Zeroes the inode, device and birth time, which differ from run to run.
void ClearIdentity(Bytes& record);

// Adds `delta` to one field of a version 2, 3 or 4 record's header (in version 4 the
// first range's offset and length count as fields too), chosen by `field` modulo the
// number of fields; one more choice flips the bits of a byte after the header (the
// tail, and from version 3 the block hashes), the `delta`th modulo their length.
// Leaves other records alone.
void EditRecord(Bytes& record, std::uint8_t field, std::int16_t delta);

// Recomputes the record's checksum (versions 1 and 2) or its seal with `key` (versions
// 3 and 4); with `committed`, also writes the commit mark that goes with it.
void Reseal(Bytes& record, bool committed, const core::RecordKey& key);

// Whether the version 3 or 4 `record` is sealed with `key`, and marked committed with it.
bool SealedWith(const Bytes& record, const core::RecordKey& key);
bool MarkedCommittedWith(const Bytes& record, const core::RecordKey& key);

// Whether `archive` is in a state the version 3 `record`'s append can leave: its length
// between the old and the new one, its header word one of the two, and each block the
// append writes either its old bytes (zeros past the old end) or, whole, the bytes
// whose hash the record holds. Only for a record whose offsets are plausible.
bool FitsAppend(const Bytes& archive, const Bytes& record);

// The same for a version 4 record: the length between the old one and the end of its
// last range (or the old one, when that is further), the header word either one, and
// each piece of each range (4 KiB blocks of the archive, cut at the old length) either
// its old bytes (zeros past the old end) or, whole, the bytes whose hash the record
// holds. Only for a record that reads back whole.
bool FitsChangeInPlace(const Bytes& archive, const Bytes& record);

// Whether a version 4 record that shortens the archive (a deletion of the last
// entries) left `archive` as the committed change leaves it before the cut: the length
// between the new and the old one, the new header word, and every piece of every range
// holding the bytes whose hash the record holds.
bool FitsCommittedCut(const Bytes& archive, const Bytes& record);

// A version 3 or 4 record's lengths before and after its change (where both keep them).
std::int64_t OldLengthOf(const Bytes& record);
std::int64_t NewLengthOf(const Bytes& record);

// The bytes of `archive` once `record`, as read from `recordFile`, has been put back:
// the header word, the tail at its offset, cut to the old length.
Bytes RolledBack(Bytes archive, const Bytes& recordFile, const core::RollbackRecord& record);

// The same for the version 4 `record`, from its bytes alone: the header word, each
// range's old bytes (those below the old length) at its offset, cut or grown to the
// old length.
Bytes RolledBackInPlace(Bytes archive, const Bytes& record);

}  // namespace qrv::fuzz
