#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/archive_format.h"
#include "core/listing.h"

namespace qrv::core {
namespace {

TEST(TypeDetection, LabelsByFirstDataByte) {
    const struct {
        unsigned char byte;
        const char* label;
    } cases[] = {
        {0x52, "WAV"},  {0x49, "MP3"},  {0xFF, "MP3"},  {0xFE, "MP3"},
        {0xFD, "未知"}, {0x00, "未知"}, {0x72, "未知"}, {0x69, "未知"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelText(TypeDetection(c.byte)), c.label) << "byte " << int{c.byte};
    }
    EXPECT_EQ(LabelText(TypeLabel::NotAnalysed), "N/A");
}

TEST(Words, RoundTripLittleEndianIncludingNegatives) {
    for (std::int32_t value : {0, 1, 25, 0x12345678, -1, INT32_MIN, INT32_MAX}) {
        unsigned char bytes[4];
        EncodeWord(value, bytes);
        EXPECT_EQ(DecodeWord(bytes), value);
    }
    const unsigned char twentyFive[4] = {25, 0, 0, 0};
    EXPECT_EQ(DecodeWord(twentyFive), 25);
}

TEST(EntrySize, MeasuresToNextSizeWordAndLastRowToTable) {
    Listing listing;
    listing.Add(8, TypeLabel::Wav);
    listing.Add(15, TypeLabel::Mp3);
    listing.Add(19, TypeLabel::Unknown);  // a zero-length entry: its size word is at 15
    EXPECT_EQ(EntrySize(listing, 30, 0), 3);
    EXPECT_EQ(EntrySize(listing, 30, 1), 0);
    EXPECT_EQ(EntrySize(listing, 30, 2), 11);
    EXPECT_EQ(listing.NumberText(2), "2");
    EXPECT_EQ(listing.DataOffsetText(1), "15");
    EXPECT_EQ(listing.TypeText(2), "未知");
}

TEST(EntrySize, DamagedOffsetsDoNotOverflow) {
    Listing listing;
    listing.Add(INT32_MAX, TypeLabel::Unknown);
    listing.Add(INT32_MIN, TypeLabel::Unknown);
    EXPECT_EQ(EntrySize(listing, INT32_MAX, 0), std::int64_t{INT32_MIN} - INT32_MAX - 4);
    EXPECT_EQ(EntrySize(listing, INT32_MAX, 1), std::int64_t{INT32_MAX} - INT32_MIN);
}

// Rows keep no label until one is set; a row without one is "N/A", also after Clear().
TEST(Listing, RowsWithoutALabelAreNotAnalysed) {
    Listing listing;
    const std::int32_t offsets[] = {8, 12, 16};
    listing.AddUnlabelled(offsets, 3);
    listing.SetLabel(1, TypeLabel::Wav);
    listing.Add(30, TypeLabel::Mp3);
    listing.Add(40, TypeLabel::NotAnalysed);
    ASSERT_EQ(listing.RowCount(), 5u);
    const TypeLabel labels[] = {TypeLabel::NotAnalysed, TypeLabel::Wav, TypeLabel::NotAnalysed,
                                TypeLabel::Mp3, TypeLabel::NotAnalysed};
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(listing.Label(row), labels[row]) << "row " << row;
    }
    EXPECT_EQ(listing.DataOffset(2), 16);
    EXPECT_EQ(listing.TypeText(0), "N/A");

    listing.Clear();
    listing.AddUnlabelled(offsets, 3);
    EXPECT_EQ(listing.Label(1), TypeLabel::NotAnalysed);
}

// The listing takes memory as it grows; whichever way it grows, every row keeps its
// offset and label: in blocks within a reservation, in blocks past one (the rows move to
// a larger one), a row at a time with none, and again after Clear() gave it all back.
TEST(Listing, RowsAreKeptWhicheverWayTheListingGrows) {
    constexpr std::size_t kRows = 200'000;  // 800 KB of offsets: many pages
    const struct {
        const char* name;
        std::size_t reserved;
        std::size_t block;  // rows added together; 1: with Add()
    } cases[] = {
        {"table blocks within the reservation", kRows, 65'536},
        {"table blocks past a small reservation", 1'000, 65'536},
        {"odd blocks past a reservation", 70'001, 4'099},
        {"a row at a time, nothing reserved", 0, 1},
    };
    auto offset = [](std::size_t row) { return static_cast<std::int32_t>(row * 7 + 4); };
    // Every third row gets a label, as type bytes are read after each block is added.
    auto label = [](std::size_t row) {
        return row % 3 != 0 ? TypeLabel::NotAnalysed : row % 2 ? TypeLabel::Wav : TypeLabel::Mp3;
    };
    Listing listing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listing.Clear();
        listing.Reserve(c.reserved);
        std::vector<std::int32_t> block(c.block);
        for (std::size_t first = 0; first < kRows; first += c.block) {
            const std::size_t count = std::min(c.block, kRows - first);
            if (c.block == 1) {
                listing.Add(offset(first), label(first));
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                block[i] = offset(first + i);
            }
            listing.AddUnlabelled(block.data(), count);
            for (std::size_t row = first; row < first + count; ++row) {
                if (label(row) != TypeLabel::NotAnalysed) {
                    listing.SetLabel(row, label(row));
                }
            }
        }
        ASSERT_EQ(listing.RowCount(), kRows);
        for (std::size_t row = 0; row < kRows; ++row) {
            ASSERT_EQ(listing.DataOffset(row), offset(row)) << "row " << row;
            ASSERT_EQ(listing.Label(row), label(row)) << "row " << row;
        }
    }
}

}  // namespace
}  // namespace qrv::core
