#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qrv::bench {

// The least a program must do to list an archive, with nothing else: the trailer and
// the whole offset table in one read each, straight into the memory that keeps it
// (a little-endian host), and, with types, one read of each entry's first data byte.
// No checks. This is the reference the analysis is measured against.
struct MinimalListing {
    std::int32_t trailerOffset = 0;
    std::int32_t entryCount = 0;
    std::int32_t tableOffset = 0;
    std::unique_ptr<std::int32_t[]> table;        // as stored: each entry's size word offset
    std::unique_ptr<unsigned char[]> firstBytes;  // null without types

    std::int32_t DataOffset(std::size_t row) const { return table[row] + 4; }
};

// Throws std::runtime_error when the file cannot be read.
MinimalListing ReadMinimal(const std::string& path, bool types);

}  // namespace qrv::bench
