/*
 * Finds where a listing row lies in the archive and reads those bytes into memory in one piece.
 * Finding the place needs the listing while reading needs only the place, so the two steps can run
 * apart.
 */
#include "operations/entry_bytes.h"

#include <cerrno>
#include <stdexcept>

#include "platform/error.h"
#include "platform/file_stream.h"

namespace qrv::ops {

EntryPlace PlaceOfEntry(const core::Listing& listing, std::int32_t tableOffset, std::size_t row) {
    if (row >= listing.RowCount()) {
        throw std::out_of_range("no row " + std::to_string(row) + " in the listing");
    }
    return {listing.DataOffset(row), core::EntrySize(listing, tableOffset, row)};
}

std::optional<std::vector<unsigned char>> ReadEntryBytesAt(const std::string& archivePath,
                                                           EntryPlace place, std::int64_t limit) {
    // Checked before the archive is opened, so an oversized entry costs no disk access; a size
    // equal to the limit is still read.
    if (place.size > limit) {
        return std::nullopt;
    }
    const platform::FileStream archive =
        platform::FileStream::Open(archivePath, platform::Access::Read, platform::Share::DenyNone);
    // A negative size gets past a limit of zero or more. It must stop here, because the cast to
    // size_t below would turn -1 into the largest size_t value.
    if (place.size < 0) {
        throw platform::StreamReadError(archive.Path(), place.offset, EINVAL);
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(place.size));
    archive.ReadExactAt(place.offset, bytes.data(), bytes.size());
    return bytes;
}

std::optional<std::vector<unsigned char>> ReadEntryBytes(const std::string& archivePath,
                                                         const core::Listing& listing,
                                                         std::int32_t tableOffset, std::size_t row,
                                                         std::int64_t limit) {
    return ReadEntryBytesAt(archivePath, PlaceOfEntry(listing, tableOffset, row), limit);
}

}  // namespace qrv::ops
