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

// Where an entry's bytes lie in the archive, as the listing and the table give it.
struct EntryPlace {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// The place of listing row `row`; a row past the listing throws std::out_of_range.
EntryPlace PlaceOfEntry(const core::Listing& listing, std::int32_t tableOffset, std::size_t row);

// Reads the entry at `place` into memory, as ReadEntryBytes does; needs no listing, so
// that another thread can read while the window's listing changes.
std::optional<std::vector<unsigned char>> ReadEntryBytesAt(const std::string& archivePath,
                                                           EntryPlace place,
                                                           std::int64_t limit = kMaxEntryInMemory);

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
