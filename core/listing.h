#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive_format.h"

namespace qrv::core {

// The rows of the current archive's listing, in entry order. A row's number is its
// index. Rows are held as integers (5 bytes each) and turned into text on demand.
class Listing {
  public:
    void Clear();
    void Reserve(std::size_t rows);
    void Add(std::int32_t dataOffset, TypeLabel label);
    void SetLabel(std::size_t row, TypeLabel label) { labels_[row] = label; }

    std::size_t RowCount() const { return dataOffsets_.size(); }
    // Changes with every Clear(): a view knows from it that its rows are stale.
    std::uint64_t Version() const { return version_; }
    bool Empty() const { return dataOffsets_.empty(); }
    std::int32_t DataOffset(std::size_t row) const { return dataOffsets_[row]; }
    TypeLabel Label(std::size_t row) const { return labels_[row]; }

    std::string NumberText(std::size_t row) const { return std::to_string(row); }
    std::string DataOffsetText(std::size_t row) const { return std::to_string(DataOffset(row)); }
    std::string_view TypeText(std::size_t row) const { return LabelText(Label(row)); }

  private:
    std::vector<std::int32_t> dataOffsets_;
    std::vector<TypeLabel> labels_;
    std::uint64_t version_ = 0;
};

// The listed size of a row: up to the next row's size word, or for the last row of
// the listing up to `tableOffset`. Computed in 64 bits so a damaged table cannot overflow.
std::int64_t EntrySize(const Listing& listing, std::int32_t tableOffset, std::size_t row);

}  // namespace qrv::core
