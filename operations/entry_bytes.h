#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/listing.h"

namespace qrv::ops {

// The most an entry may hold to be read into memory whole (for listening to it).
inline constexpr std::int64_t kMaxEntryInMemory = 256 * 1024 * 1024;

// Reads listing row `row` of the analysed archive into memory, through a stream opened
// for reading and shared as extraction opens it. Nothing, and nothing read, when the
// listed size is over `limit`. A row past the listing throws std::out_of_range; a
// negative listed size (a damaged table) or an archive that ends early throws
// platform::Error, as extraction does.
std::optional<std::vector<unsigned char>> ReadEntryBytes(const std::string& archivePath,
                                                         const core::Listing& listing,
                                                         std::int32_t tableOffset, std::size_t row,
                                                         std::int64_t limit = kMaxEntryInMemory);

}  // namespace qrv::ops
