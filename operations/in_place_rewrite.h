#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/editor_state.h"
#include "core/rollback_record.h"
#include "operations/rewrite.h"
#include "platform/file_stream.h"

namespace qrv::ops {

// A rewrite that can be made in the archive itself, as ranges of new bytes: entries
// replaced by data of their own size (each entry's data, its size word kept), entries
// appended (from the old table on, as append writes them), or the last entries
// dropped (the table and trailer written after the last kept entry, the file then cut).
// `changes` are those the rewrite opened, one per changed row, ascending.
struct InPlacePlan {
    core::ChangeKind kind = core::ChangeKind::Replace;
    std::vector<core::WriteRange> ranges;
    std::int64_t newLength = 0;
    std::int32_t newHeaderWord = 0;
    std::int64_t bytes = 0;  // written, over all ranges
};

// The plan for `changes` to the archive of `words` and `table`, or nothing when the
// whole archive must be rewritten: another kind of change, an entry whose size word
// disagrees with the table, bytes after the trailer, a change that writes nothing,
// or more ranges than a record holds.
std::optional<InPlacePlan> PlanInPlace(const platform::FileStream& archive,
                                       const core::ArchiveWords& words,
                                       const std::vector<std::int32_t>& table,
                                       const std::vector<RowChange>& changes,
                                       core::ChangeKind kind);

// Makes the planned change under a rollback record (ApplyInPlace), reading the new
// entries' files as the rewrite does; advances `progress` over the bytes read.
void RewriteInPlace(Session& session, const std::string& archivePath, platform::FileStream& archive,
                    const core::ArchiveWords& words, const std::vector<std::int32_t>& table,
                    std::vector<RowChange>& changes, const InPlacePlan& plan,
                    const core::RecordKey& key);

}  // namespace qrv::ops
