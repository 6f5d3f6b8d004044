#include <gtest/gtest.h>

#include <stdexcept>

#include "operations/entry_bytes.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

class EntryBytesTest : public OperationTest {
  protected:
    std::optional<std::vector<unsigned char>> Read(std::size_t row,
                                                   std::int64_t limit = ops::kMaxEntryInMemory) {
        return ops::ReadEntryBytes(archive_, listing_, state_.words.tableOffset, row, limit);
    }
};

TEST_F(EntryBytesTest, EachRowReadsExactlyItsEntry) {
    const std::vector<Bytes> entries = SampleEntries();
    Open(BuildArchive(entries));
    for (std::size_t row = 0; row < entries.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Read(row), entries[row]);
    }
}

TEST_F(EntryBytesTest, AnEntryOverTheLimitIsNotRead) {
    Open(BuildArchive({Bytes(100, 'R'), Bytes(101, 'I')}));
    EXPECT_EQ(Read(0, 100), Bytes(100, 'R'));
    EXPECT_EQ(Read(1, 100), std::nullopt);

    // A 2 GiB entry (a sparse file) is refused at the default limit without a read.
    WriteSparseArchive(50);
    Analyse();
    platform::faults::FailNth(platform::Call::Read, 1, EIO);
    EXPECT_EQ(Read(0), std::nullopt);
}

TEST_F(EntryBytesTest, WhatExtractionRefusesThrows) {
    Open(BuildArchive({Bytes{'R', 1}, Bytes{'I', 2, 3}}));
    EXPECT_THROW(Read(2), std::out_of_range);

    // The archive lost its end since the analysis: the read falls short.
    Bytes cut = BuildArchive({Bytes{'R', 1}, Bytes{'I', 2, 3}});
    cut.resize(16);  // entry 1 is bytes 14 to 16
    WriteFile(archive_, cut);
    EXPECT_THROW(Read(1), platform::Error);

    // A table offset before the last entry's data: a negative listed size.
    core::Listing damaged;
    damaged.Add(20, core::TypeLabel::Wav);
    EXPECT_THROW(ops::ReadEntryBytes(archive_, damaged, 10, 0), platform::Error);
}

}  // namespace
}  // namespace qrv::test
