#include "core/listing.h"

namespace qrv::core {

void Listing::Clear() {
    dataOffsets_.clear();
    labels_.clear();
    ++version_;
}

void Listing::Reserve(std::size_t rows) {
    dataOffsets_.reserve(rows);
    labels_.reserve(rows);
}

void Listing::Add(std::int32_t dataOffset, TypeLabel label) {
    dataOffsets_.push_back(dataOffset);
    labels_.push_back(label);
}

std::int64_t EntrySize(const Listing& listing, std::int32_t tableOffset, std::size_t row) {
    const std::int64_t start = listing.DataOffset(row);
    if (row + 1 == listing.RowCount()) {
        return tableOffset - start;
    }
    return listing.DataOffset(row + 1) - start - kSizeWordLength;
}

}  // namespace qrv::core
