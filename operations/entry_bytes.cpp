#include "operations/entry_bytes.h"

#include <cerrno>
#include <stdexcept>

#include "platform/error.h"
#include "platform/file_stream.h"

namespace qrv::ops {

std::optional<std::vector<unsigned char>> ReadEntryBytes(const std::string& archivePath,
                                                         const core::Listing& listing,
                                                         std::int32_t tableOffset, std::size_t row,
                                                         std::int64_t limit) {
    if (row >= listing.RowCount()) {
        throw std::out_of_range("no row " + std::to_string(row) + " in the listing");
    }
    const std::int64_t offset = listing.DataOffset(row);
    const std::int64_t size = core::EntrySize(listing, tableOffset, row);
    if (size > limit) {
        return std::nullopt;
    }
    const platform::FileStream archive =
        platform::FileStream::Open(archivePath, platform::Access::Read, platform::Share::DenyNone);
    if (size < 0) {
        throw platform::StreamReadError(archive.Path(), offset, EINVAL);
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    archive.ReadExactAt(offset, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace qrv::ops
