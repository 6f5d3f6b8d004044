#pragma once

#include <cstdint>
#include <string>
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

struct WordAt {
    std::int64_t offset;
    std::int32_t value;
};

// Writes a file of `length` bytes that reads as zeros but for `words`. The length is set
// with ftruncate, so the file takes disk only for the blocks those words fall in: an
// archive of any size whose count word promises what its table never holds.
void WriteSparseFile(const std::string& path, std::int64_t length,
                     const std::vector<WordAt>& words);

}  // namespace qrv::test
