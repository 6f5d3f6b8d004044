#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qrv::core
