#pragma once

#include <optional>
#include <string>

#include "core/rollback_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/fault_injection.h"

// The rollback records an append leaves beside an archive, for the recovery target and
// its seeds: a real append interrupted at a chosen call, and a model of the record's
// layout of our own, enough to make a mutated record belong to an archive and read
// back whole, and to say what putting its bytes back must give.
namespace qrv::fuzz {

// The path every record of the recovery target is written to, beside ArchivePath().
std::string RecordPath();

struct InterruptedAppend {
    bool failed = false;          // the command reported a failure
    std::optional<Bytes> record;  // the record it left beside the archive, if any
};

// Appends AdditionalPath() to ArchivePath() (both written beforehand) the way the
// window does, after an analysis of the archive. Once the append starts changing the
// archive, the `n`th call of `kind` fails, and with `persistent` every later one too,
// so that putting the old bytes back fails as well: the archive is left as a run
// killed there leaves it. The record left, if any, is read and then removed.
InterruptedAppend InterruptAppend(platform::Call kind, long n, bool persistent);

// Version of the record `bytes` hold by their magic (1, 2 or 3), or 0.
int RecordVersion(const Bytes& bytes);

// Writes the identity of the archive at `archivePath` into the record: its inode and
// birth time (its device for version 1) and, for version 2, the hash of the archive's
// bytes the record names, when they lie inside the archive. Leaves other bytes alone.
void StampIdentity(Bytes& record, const std::string& archivePath);
// Zeroes the inode, device and birth time, which differ from run to run.
void ClearIdentity(Bytes& record);

// Adds `delta` to one field of a version 2 or 3 record's header, chosen by `field`
// modulo the number of fields; one more choice flips the bits of a byte after the
// header (the tail, and in version 3 the block hashes), the `delta`th modulo their
// length. Leaves other records alone.
void EditRecord(Bytes& record, std::uint8_t field, std::int16_t delta);

// Recomputes the record's checksum (versions 1 and 2) or its seal with `key` (version
// 3); with `committed`, also writes the commit mark that goes with it.
void Reseal(Bytes& record, bool committed, const core::RecordKey& key);

// Whether the version 3 `record` is sealed with `key`, and marked committed with it.
bool SealedWith(const Bytes& record, const core::RecordKey& key);
bool MarkedCommittedWith(const Bytes& record, const core::RecordKey& key);

// Whether `archive` is in a state the version 3 `record`'s append can leave: its length
// between the old and the new one, its header word one of the two, and each block the
// append writes either its old bytes (zeros past the old end) or, whole, the bytes
// whose hash the record holds. Only for a record whose offsets are plausible.
bool FitsAppend(const Bytes& archive, const Bytes& record);

// The bytes of `archive` once `record`, as read from `recordFile`, has been put back:
// the header word, the tail at its offset, cut to the old length.
Bytes RolledBack(Bytes archive, const Bytes& recordFile, const core::RollbackRecord& record);

}  // namespace qrv::fuzz
