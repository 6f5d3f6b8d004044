#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qrv::test {

// The bytes of a well-formed archive holding `entries` in order.
Bytes BuildArchive(const std::vector<Bytes>& entries);

// Overwrites the little-endian word at `offset` (to damage an archive on purpose).
void PutWord(Bytes& bytes, std::size_t offset, std::int32_t value);
std::int32_t GetWord(const Bytes& bytes, std::size_t offset);

// The worked example: entries of 3 and 2 bytes, 33 bytes in all.
//   TrailerOffset 25; rows (0, 8) and (1, 15); table at 17 holding 4 and 11.
Bytes WorkedExample();

}  // namespace qrv::test
