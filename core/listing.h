#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive_format.h"
#include "platform/memory.h"

namespace qrv::core {

// The rows of the current archive's listing, in entry order. A row's number is its
// index. Rows are held as integers (5 bytes each, 4 while no row has a label) and
// turned into text on demand. Memory is committed as rows are added, never for rows
// only reserved: a count read from a file may promise far more than the file holds.
class Listing {
  public:
    // Drops every row and gives their memory back.
    void Clear();
    // Reserves address space, no memory, for `rows` in all.
    void Reserve(std::size_t rows);
    void Add(std::int32_t dataOffset, TypeLabel label);
    // Adds rows labelled NotAnalysed: the analysis adds a table block at a time.
    void AddUnlabelled(const std::int32_t* dataOffsets, std::size_t count);
    void SetLabel(std::size_t row, TypeLabel label) {
        if (row >= labels_.Size()) {
            AddMissingLabels();
        }
        Labels()[row] = label;
    }

    std::size_t RowCount() const { return dataOffsets_.Size() / sizeof(std::int32_t); }
    // Changes with every Clear(): a view knows from it that its rows are stale.
    std::uint64_t Version() const { return version_; }
    bool Empty() const { return RowCount() == 0; }
    std::int32_t DataOffset(std::size_t row) const { return DataOffsets()[row]; }
    TypeLabel Label(std::size_t row) const {
        return row < labels_.Size() ? Labels()[row] : TypeLabel::NotAnalysed;
    }

    std::string NumberText(std::size_t row) const { return std::to_string(row); }
    std::string DataOffsetText(std::size_t row) const { return std::to_string(DataOffset(row)); }
    std::string_view TypeText(std::size_t row) const { return LabelText(Label(row)); }

  private:
    // Labels every row up to RowCount() that has none yet NotAnalysed.
    void AddMissingLabels();
    const std::int32_t* DataOffsets() const {
        return reinterpret_cast<const std::int32_t*>(dataOffsets_.Data());
    }
    TypeLabel* Labels() const { return reinterpret_cast<TypeLabel*>(labels_.Data()); }
    static_assert(sizeof(TypeLabel) == 1, "labels_ holds a byte per row");

    platform::GrowingBlock dataOffsets_;  // an std::int32_t per row
    platform::GrowingBlock labels_;       // a TypeLabel per row; rows past its end are NotAnalysed
    std::size_t reservedRows_ = 0;        // labels_ takes its address space at the first label
    std::uint64_t version_ = 0;
};

// The listed size of a row: up to the next row's size word, or for the last row of
// the listing up to `tableOffset`. Computed in 64 bits so a damaged table cannot overflow.
std::int64_t EntrySize(const Listing& listing, std::int32_t tableOffset, std::size_t row);

}  // namespace qrv::core
