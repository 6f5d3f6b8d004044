#include "core/listing.h"

#include "platform/memory.h"

namespace qrv::core {

void Listing::Clear() {
    dataOffsets_.clear();
    labels_.clear();
    ++version_;
}

void Listing::Reserve(std::size_t rows) {
    dataOffsets_.reserve(rows);
    labels_.reserve(rows);
    // The offsets are about to be written, all of them: have their memory at once.
    if (rows > dataOffsets_.size()) {
        platform::PrepareForWriting(dataOffsets_.data() + dataOffsets_.size(),
                                    (rows - dataOffsets_.size()) * sizeof(std::int32_t));
    }
}

void Listing::Add(std::int32_t dataOffset, TypeLabel label) {
    dataOffsets_.push_back(dataOffset);
    if (label != TypeLabel::NotAnalysed) {
        SetLabel(RowCount() - 1, label);
    }
}

void Listing::AddUnlabelled(const std::int32_t* dataOffsets, std::size_t count) {
    dataOffsets_.insert(dataOffsets_.end(), dataOffsets, dataOffsets + count);
}

std::int64_t EntrySize(const Listing& listing, std::int32_t tableOffset, std::size_t row) {
    const std::int64_t start = listing.DataOffset(row);
    if (row + 1 == listing.RowCount()) {
        return tableOffset - start;
    }
    return listing.DataOffset(row + 1) - start - kSizeWordLength;
}

}  // namespace qrv::core
