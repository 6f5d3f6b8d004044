#pragma once

#include <functional>
#include <string>

#include "core/record_key.h"
#include "core/rollback_record.h"
#include "operations/session.h"
#include "platform/file_stream.h"

namespace qrv::ops {

// A change written into the archive itself, under a rollback record: the record
// (lengths, header words, the ranges written, the archive's identity) and the bytes it
// writes, range after range.
struct InPlaceChange {
    core::RollbackRecord record;
    // Yields the bytes written, range after range; read twice, once to hash them into
    // the record and once to write them, with `restart` in between.
    core::AppendedBytes bytes;
    std::function<void()> restart;
    // Throws: the bytes read the second time differ from the first.
    std::function<void()> changed;
    // Throws when a source file changed while it was read (grown, say); run once every
    // byte is written, before the commit.
    std::function<void()> checkSources = [] {};
    // Logged once the record is in place, once the archive holds the new bytes, and once
    // the record is removed; empty ones are not.
    std::string recordWrittenLine;
    std::string dataWrittenLine;
    std::string recordRemovedLine;
};

// Makes `change` to `archive` (open for writing, held exclusively, at `archivePath`,
// the path its work files go beside), in two phases: the record written, synced and
// linked beside the archive before the first byte changes; the bytes written (each
// block checked against its hash first) and synced; the commit mark written and synced
// (the commit point); a change that shortens the archive cut and synced; the record
// removed and the folder synced. Returns once the change stands. Any failure before
// the commit puts the old bytes back and throws, or, when even that fails, leaves the
// record for the next run and throws; a failure after it is a warning in the log.
void ApplyInPlace(Session& session, const std::string& archivePath, platform::FileStream& archive,
                  const core::RecordKey& key, InPlaceChange& change);

}  // namespace qrv::ops
