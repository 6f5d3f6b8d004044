#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_stream.h"

namespace qrv::core {

// What an in-place append overwrites: the header word and everything from the old
// table to the old end of the file. Written and synced before the first overwrite,
// it lets a failed or killed append be undone byte for byte.
struct RollbackRecord {
    std::uint64_t device = 0;  // the archive it belongs to
    std::uint64_t inode = 0;
    std::int64_t oldLength = 0;
    std::int64_t newLength = 0;
    std::int32_t headerWord = 0;
    std::int64_t tailOffset = 0;
    std::vector<unsigned char> tail;  // the old bytes [tailOffset, oldLength)
};

void WriteRollbackRecord(platform::FileStream& out, const RollbackRecord& record);

// The record in `in`, or nothing when it is incomplete or damaged (an append that was
// killed while writing it, before touching the archive).
std::optional<RollbackRecord> ReadRollbackRecord(platform::FileStream& in);

// Puts the old bytes back, cuts the file to its old length and syncs it.
void ApplyRollback(platform::FileStream& archive, const RollbackRecord& record);

}  // namespace qrv::core
