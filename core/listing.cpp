/*
 * Stores a listing as two growing blocks, offsets and labels, where the label block may lag behind
 * and is filled up only when a label is set.
 */
#include "core/listing.h"

#include <algorithm>
#include <cstring>

namespace qrv::core {

void Listing::Clear() {
    dataOffsets_.Release();
    labels_.Release();
    reservedRows_ = 0;
    ++version_;
}

void Listing::Reserve(std::size_t rows) {
    dataOffsets_.Reserve(rows * sizeof(std::int32_t));
    reservedRows_ = std::max(reservedRows_, rows);
}

void Listing::Add(std::int32_t dataOffset, TypeLabel label) {
    AddUnlabelled(&dataOffset, 1);
    if (label != TypeLabel::NotAnalysed) {
        SetLabel(RowCount() - 1, label);
    }
}

void Listing::AddUnlabelled(const std::int32_t* dataOffsets, std::size_t count) {
    if (count == 0) {
        return;
    }
    const std::size_t bytes = count * sizeof(std::int32_t);
    std::memcpy(dataOffsets_.Extend(bytes), dataOffsets, bytes);
}

void Listing::AddMissingLabels() {
    // Rows analysed without types never have a label, and take no address space for one.
    labels_.Reserve(reservedRows_);
    // SetLabel's row must be below RowCount(), since the filling stops there.
    const std::size_t missing = RowCount() - labels_.Size();
    std::memset(labels_.Extend(missing), static_cast<int>(TypeLabel::NotAnalysed), missing);
}

std::int64_t EntrySize(const Listing& listing, std::int32_t tableOffset, std::size_t row) {
    const std::int64_t start = listing.DataOffset(row);
    // Offsets point past an entry's own size word, so only the next entry's is subtracted: rows at
    // 8 and 24 give 16 less that word, while a last row at 24 with the table at 50 gives 26.
    if (row + 1 == listing.RowCount()) {
        return tableOffset - start;
    }
    return listing.DataOffset(row + 1) - start - kSizeWordLength;
}

}  // namespace qrv::core
