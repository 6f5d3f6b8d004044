#include <gtest/gtest.h>

#include <fstream>

#include "core/archive_analysis.h"
#include "core/archive_format.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"

namespace qrv::core {
namespace {

using test::Bytes;
using test::PutWord;

// A field of /proc/self/status in KiB: VmRSS, what this process has resident now, or
// VmHWM, its peak since the last ResetPeakMemory().
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

class AnalyseArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::faults::Reset(); }
    void TearDown() override { platform::faults::Reset(); }

    std::string Write(const Bytes& bytes) {
        const std::string path = dir_.File("sound.qrv");
        test::WriteFile(path, bytes);
        return path;
    }

    AnalysisResult Analyse(const std::string& path) {
        return AnalyseArchive(path, qrv::core::OptionsOf(state_), state_, listing_, log_);
    }

    struct Row {
        std::int32_t dataOffset;
        std::int64_t size;
        std::string label;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < listing_.RowCount(); ++i) {
            rows.push_back({listing_.DataOffset(i),
                            EntrySize(listing_, state_.words.tableOffset, i),
                            std::string(listing_.TypeText(i))});
        }
        return rows;
    }

    test::TempDir dir_;
    EditorState state_;
    Listing listing_;
    Log log_;
};

TEST_F(AnalyseArchiveTest, WorkedExampleListsBothRowsQuietly) {
    const AnalysisResult result = Analyse(Write(test::WorkedExample()));

    EXPECT_EQ(result.outcome, AnalysisOutcome::Listed);
    EXPECT_TRUE(state_.analysed);
    EXPECT_EQ(state_.words.trailerOffset, 25);
    EXPECT_EQ(state_.words.entryCount, 2);
    EXPECT_EQ(state_.words.tableOffset, 17);
    EXPECT_EQ(Rows(), (std::vector<Row>{{8, 3, "WAV"}, {15, 2, "MP3"}}));
    EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(AnalyseArchiveTest, VerboseLogsEveryStep) {
    const std::string path = Write(test::WorkedExample());
    state_.verboseAnalysis = true;
    Analyse(path);
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                                   "\r\n开始分析QRV文件：" + path,
                                   "获取QRV内部文件大小定义(1)：25",
                                   "获取QRV内部文件当前数量：2",
                                   "获取QRV内部文件大小定义(2)：17",
                                   "正在获取每个文件信息...",
                                   "QRV文件分析完成!",
                               }));
}

TEST_F(AnalyseArchiveTest, MissingFileLogsAndKeepsEverythingElse) {
    state_.words = {25, 2, 17};
    listing_.Add(8, TypeLabel::Wav);
    const std::string path = dir_.File("gone.qrv");
    for (bool verbose : {false, true}) {
        log_.Clear();
        state_.verboseAnalysis = verbose;
        state_.analysed = true;
        const AnalysisResult result = Analyse(path);
        EXPECT_EQ(result.outcome, AnalysisOutcome::FileMissing);
        EXPECT_FALSE(state_.analysed);
        EXPECT_TRUE(listing_.Empty());
        EXPECT_EQ(state_.words.trailerOffset, 25);
        std::vector<std::string> expected{"错误：文件不存在！！！"};
        if (verbose) {
            expected.insert(expected.begin(), "\r\n开始分析QRV文件：" + path);
        }
        EXPECT_EQ(log_.Messages(), expected);
    }
    // The menu command before any archive was chosen analyses an empty path.
    log_.Clear();
    state_.verboseAnalysis = false;
    EXPECT_EQ(Analyse("").outcome, AnalysisOutcome::FileMissing);
    EXPECT_EQ(log_.Messages(), std::vector<std::string>{"错误：文件不存在！！！"});
}

TEST_F(AnalyseArchiveTest, EmptyArchiveIsAnalysedWithNoRows) {
    const AnalysisResult result = Analyse(Write(test::BuildArchive({})));
    EXPECT_EQ(result.outcome, AnalysisOutcome::Listed);
    EXPECT_TRUE(state_.analysed);
    EXPECT_TRUE(listing_.Empty());
    EXPECT_EQ(state_.words.trailerOffset, 4);
    EXPECT_EQ(state_.words.tableOffset, 4);
}

TEST_F(AnalyseArchiveTest, ZeroLengthEntriesTakeTheirLabelFromTheNextByte) {
    // Entry 0 is empty: its "first byte" is entry 1's size word, 0x49 = 73 -> MP3.
    // Entry 2 is empty and last: its byte is the first table byte, 4 -> unknown.
    const Bytes archive = test::BuildArchive({{}, Bytes(0x49, 0x52), {}});
    Analyse(Write(archive));
    EXPECT_EQ(Rows(), (std::vector<Row>{{8, 0, "MP3"}, {12, 0x49, "WAV"}, {89, 0, "未知"}}));
}

TEST_F(AnalyseArchiveTest, LastSizeIsMeasuredToTheTableNotTheSizeWord) {
    Bytes archive = test::WorkedExample();
    PutWord(archive, 11, 999);  // entry 1's stored size word
    ASSERT_EQ(Analyse(Write(archive)).outcome, AnalysisOutcome::Listed);
    EXPECT_EQ(Rows().back().size, 2);
}

TEST_F(AnalyseArchiveTest, TypesOffOpensOnceAndReadsNoEntryByte) {
    // Entries far enough apart that each type byte takes a read of its own.
    const std::string path = Write(test::BuildArchive({Bytes(70'000, 'R'), Bytes(70'000, 'I')}));
    Analyse(path);
    const long opensWithTypes = platform::faults::Count(platform::Call::Open);
    const long readsWithTypes = platform::faults::Count(platform::Call::Read);

    platform::faults::Reset();
    state_.analyseTypes = false;
    Analyse(path);
    EXPECT_EQ(opensWithTypes, 2);
    EXPECT_EQ(platform::faults::Count(platform::Call::Open), 1);
    EXPECT_EQ(platform::faults::Count(platform::Call::Read), readsWithTypes - 2);
    EXPECT_EQ(Rows(), (std::vector<Row>{{8, 70'000, "N/A"}, {70'012, 70'000, "N/A"}}));
}

TEST_F(AnalyseArchiveTest, TableSpanningSeveralReadBlocksListsEveryRow) {
    constexpr int kEntries = 150'000;  // more than two blocks of table words
    std::vector<Bytes> entries;
    for (int i = 0; i < kEntries; ++i) {
        entries.push_back(Bytes(i % 3, i % 2 ? 0x52 : 0xFE));
    }
    Analyse(Write(test::BuildArchive(entries)));
    ASSERT_EQ(listing_.RowCount(), std::size_t{kEntries});
    std::int64_t expected = 8;
    for (std::size_t i = 0; i < listing_.RowCount(); ++i) {
        ASSERT_EQ(listing_.DataOffset(i), expected) << "row " << i;
        ASSERT_EQ(EntrySize(listing_, state_.words.tableOffset, i), std::int64_t(i % 3));
        expected += 4 + i % 3;
    }
    EXPECT_EQ(listing_.TypeText(1), "WAV");
    EXPECT_EQ(listing_.TypeText(2), "MP3");
}

// Type bytes are read in spans; whatever the spacing and order of the entries, each
// label must come from the byte at that row's own data offset.
TEST_F(AnalyseArchiveTest, EveryLabelComesFromItsOwnByteWhateverTheLayout) {
    std::vector<Bytes> entries;
    const unsigned char firsts[] = {'R', 'I', 0xFE, 0x00, 0xFF};
    const std::size_t sizes[] = {1, 5000, 3, 70'000, 4096, 4095, 2, 100'000, 1};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        entries.push_back(Bytes(sizes[i], firsts[i % std::size(firsts)]));
    }
    Bytes archive = test::BuildArchive(entries);
    // Swap two table values so that the offsets are no longer ascending.
    const auto table = static_cast<std::size_t>(test::GetWord(archive, archive.size() - 4));
    const std::int32_t second = test::GetWord(archive, table + 4);
    PutWord(archive, table + 4, test::GetWord(archive, table + 24));
    PutWord(archive, table + 24, second);

    ASSERT_EQ(Analyse(Write(archive)).outcome, AnalysisOutcome::Listed);
    ASSERT_EQ(listing_.RowCount(), std::size(sizes));
    for (std::size_t row = 0; row < listing_.RowCount(); ++row) {
        const unsigned char byte = archive[static_cast<std::size_t>(listing_.DataOffset(row))];
        EXPECT_EQ(listing_.Label(row), TypeDetection(byte)) << "row " << row;
    }
    EXPECT_EQ(listing_.DataOffset(1), test::GetWord(archive, table + 4) + 4);
}

// Type bytes of entries about a page apart are read together, a read per 64 KiB of
// archive rather than one per entry, and each label still comes from its own byte.
TEST_F(AnalyseArchiveTest, TypeBytesAboutAPageApartAreReadTogether) {
    constexpr std::size_t kEntries = 64;
    for (const std::size_t size : {4092, 4096, 4100}) {
        SCOPED_TRACE("entries of " + std::to_string(size) + " bytes");
        const unsigned char firsts[] = {'R', 'I', 0x00, 0xFF};
        std::vector<Bytes> entries;
        for (std::size_t i = 0; i < kEntries; ++i) {
            entries.push_back(Bytes(size, firsts[i % std::size(firsts)]));
        }
        const std::string path = Write(test::BuildArchive(entries));
        state_.analyseTypes = false;
        Analyse(path);
        const long tableReads = platform::faults::Count(platform::Call::Read);
        platform::faults::Reset();
        state_.analyseTypes = true;
        Analyse(path);

        const long spans = static_cast<long>(kEntries * (size + 4) / 65536) + 1;
        EXPECT_LE(platform::faults::Count(platform::Call::Read) - tableReads, spans + 1);
        ASSERT_EQ(listing_.RowCount(), kEntries);
        for (std::size_t row = 0; row < kEntries; ++row) {
            EXPECT_EQ(listing_.Label(row), TypeDetection(firsts[row % std::size(firsts)]))
                << "row " << row;
        }
    }
}

// The refusal names the first row whose table value puts its data outside the file,
// in whichever block of the table it lies.
TEST_F(AnalyseArchiveTest, TheRefusalNamesTheFirstRowOutside) {
    constexpr std::size_t kEntries = 70'000;  // the table is read in two blocks
    const Bytes good = test::BuildArchive(std::vector<Bytes>(kEntries));
    const std::size_t table = good.size() - 8 - 4 * kEntries;
    const auto length = static_cast<std::int32_t>(good.size());
    const struct {
        std::vector<std::pair<std::size_t, std::int32_t>> values;  // row, table value
        const char* refusal;                                       // nullptr: the archive lists
    } cases[] = {
        {{{0, -4}}, "第0个文件"},
        {{{1, length - 4}}, "第1个文件"},  // data would start at the end of the file
        {{{1, length - 5}}, nullptr},      // data starts at the last byte
        {{{65'537, -1}}, "第65537个文件"},
        {{{69'999, INT32_MIN}}, "第69999个文件"},
        {{{65'540, -1}, {3, INT32_MAX}}, "第3个文件"},
    };
    for (const auto& c : cases) {
        Bytes archive = good;
        for (const auto& [row, value] : c.values) {
            PutWord(archive, table + 4 * row, value);
        }
        log_.Clear();
        const AnalysisResult result = Analyse(Write(archive));
        if (c.refusal == nullptr) {
            EXPECT_EQ(result.outcome, AnalysisOutcome::Listed);
            continue;
        }
        EXPECT_EQ(result.outcome, AnalysisOutcome::Refused);
        ASSERT_EQ(log_.Messages().size(), 1u);
        EXPECT_EQ(log_.Messages()[0], std::string("错误：QRV文件已损坏（") + c.refusal +
                                          "的偏移量超出文件范围），无法分析！");
    }
}

TEST_F(AnalyseArchiveTest, ArchiveHeldExclusivelyElsewhereFailsWithTheOpenError) {
    const std::string path = Write(test::WorkedExample());
    state_.words = {1, 2, 3};
    auto holder =
        platform::FileStream::Open(path, platform::Access::ReadWrite, platform::Share::Exclusive);
    try {
        Analyse(path);
        FAIL() << "the analysis opened a file held exclusively";
    } catch (const platform::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(state_.analysed);
    EXPECT_TRUE(listing_.Empty());
    EXPECT_EQ(state_.words.trailerOffset, 1);
}

// Each damaged archive makes some read of the analysis fall outside the file.
TEST_F(AnalyseArchiveTest, DamagedArchivesAreRefusedWithOneLine) {
    const Bytes good = test::WorkedExample();  // 33 bytes, trailer at 25, table at 17
    auto with = [&](std::size_t offset, std::int32_t value) {
        Bytes bytes = good;
        PutWord(bytes, offset, value);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"eleven bytes", Bytes(11, 0)},
        {"trailer offset negative", with(0, -1)},
        {"trailer offset past the end", with(0, 26)},
        {"trailer offset huge", with(0, INT32_MAX)},
        {"entry count negative", with(25, -1)},
        {"entry count larger than the file", with(25, 5)},
        {"entry count huge", with(25, INT32_MAX)},
        {"table offset negative", with(29, -8)},
        {"table offset past the end", with(29, 34)},
        {"table offset near the end", with(29, 30)},
        {"table value negative", with(17, -4)},
        {"table value most negative", with(17, INT32_MIN)},
        {"table value past the end", with(21, 29)},
        {"table value largest", with(21, INT32_MAX)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = EditorState{};
        state_.words = {1, 2, 3};
        listing_.Add(8, TypeLabel::Wav);
        log_.Clear();
        const AnalysisResult result = Analyse(Write(c.bytes));
        EXPECT_EQ(result.outcome, AnalysisOutcome::Refused);
        EXPECT_FALSE(state_.analysed);
        EXPECT_TRUE(listing_.Empty());
        EXPECT_EQ(state_.words.trailerOffset, 1);
        ASSERT_EQ(log_.Messages().size(), 1u);
        EXPECT_EQ(log_.Messages()[0].rfind("错误：QRV文件已损坏（", 0), 0u) << log_.Messages()[0];
    }
}

// The window's path through sparse archives whose count words promise up to 2^28
// entries, far more than their tables hold valid values for, and through files at and
// past the format's limit: with types and without, the analysis may take memory only
// for the entries it has read and checked (the goal: 32 MiB + 16 B per entry), never
// for what the count word promises. A file past the limit is refused before any table
// word is read; one of exactly the limit lists.
TEST_F(AnalyseArchiveTest, SparseArchivesTakeMemoryOnlyForTheEntriesRead) {
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    constexpr std::int64_t kLimit = kMaxArchiveLength;
    constexpr std::int64_t kGoalBytes = 32 << 20;
    constexpr std::int64_t kGoalBytesPerEntry = 16;
    const struct {
        const char* name;
        std::int64_t length;
        std::vector<test::WordAt> words;  // all others are zeros: table values giving offset 4
        const char* refusal;              // nullptr: the archive lists
        std::int64_t entries;             // read and checked: listed, or before the refusal
    } cases[] = {
        {"2^28 entries in 1 GiB, the table at 0, row 1 outside",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 28}, {kGiB + 4, 0}, {4, -1}},
         "第1个文件的偏移量超出文件范围",
         1},
        {"2^28 entries in 1 GiB, the table at 0, row 200000 outside",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 28}, {kGiB + 4, 0}, {4 * 200'000, -1}},
         "第200000个文件的偏移量超出文件范围",
         200'000},
        {"2^18 entries at the end of 1 GiB, all inside: listed",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 18}, {kGiB + 4, kGiB - (1 << 20)}},
         nullptr,
         1 << 18},
        {"2^28 + 1 entries, more than 1 GiB holds",
         kGiB + 8,
         {{0, kGiB}, {kGiB, (1 << 28) + 1}, {kGiB + 4, 8}},
         "文件数量268435457超出文件所能容纳的范围",
         0},
        {"2^18 entries at the end of a file of exactly the limit: listed",
         kLimit,
         {{0, kLimit - 8}, {kLimit - 8, 1 << 18}, {kLimit - 4, kLimit - 8 - (1 << 20)}},
         nullptr,
         1 << 18},
        {"the same, one byte past the limit",
         kLimit + 1,
         {{0, kLimit - 7}, {kLimit - 7, 1 << 18}, {kLimit - 3, kLimit - 7 - (1 << 20)}},
         "文件长度2147483648字节，超过QRV文件的上限2147483647字节",
         0},
        {"2^25 entries in 3 GiB, the table at 0, all inside",
         3 * kGiB,
         {{0, kGiB}, {kGiB, 1 << 25}, {kGiB + 4, 0}},
         "文件长度3221225472字节，超过QRV文件的上限2147483647字节",
         0},
    };
    const std::string path = dir_.File("sparse.qrv");
    for (const auto& c : cases) {
        test::WriteSparseFile(path, c.length, c.words);
        for (const bool types : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (types ? ", types" : ", no types"));
            // A fresh listing each time: one kept from an earlier case would hide the
            // memory this one takes.
            EditorState state;
            state.analyseTypes = types;
            Listing listing;
            Log log;
            ResetPeakMemory();
            const long before = StatusKiB("VmRSS");
            const AnalysisResult result =
                AnalyseArchive(path, qrv::core::OptionsOf(state), state, listing, log);
            const long peak = StatusKiB("VmHWM");
            EXPECT_LE((peak - before) * 1024, kGoalBytes + kGoalBytesPerEntry * c.entries)
                << "KiB more at the peak: " << peak - before;
            if (c.refusal != nullptr) {
                EXPECT_EQ(result.outcome, AnalysisOutcome::Refused);
                EXPECT_EQ(log.Messages(),
                          std::vector<std::string>{std::string("错误：QRV文件已损坏（") +
                                                   c.refusal + "），无法分析！"});
                EXPECT_TRUE(listing.Empty());
                // The window lives on after a refusal: the rows read so far are given back.
                EXPECT_LE(StatusKiB("VmRSS") - before, 2048) << "KiB kept after the refusal";
                continue;
            }
            EXPECT_EQ(result.outcome, AnalysisOutcome::Listed);
            EXPECT_TRUE(log.Messages().empty());
            // Every row has offset 4; the last one's size runs to the table.
            ASSERT_EQ(static_cast<std::int64_t>(listing.RowCount()), c.entries);
            const std::size_t last = listing.RowCount() - 1;
            EXPECT_EQ(listing.DataOffset(last), 4);
            EXPECT_EQ(EntrySize(listing, state.words.tableOffset, last),
                      state.words.tableOffset - 4);
            EXPECT_EQ(listing.TypeText(last), types ? "未知" : "N/A");
        }
    }
}

TEST_F(AnalyseArchiveTest, ArchivesBreakingOnlyUncheckedRulesStillList) {
    // Trailing bytes and a wrong stored size word keep every read inside the file.
    Bytes archive = test::WorkedExample();
    archive.push_back(0);
    PutWord(archive, 4, 77);
    EXPECT_EQ(Analyse(Write(archive)).outcome, AnalysisOutcome::Listed);
    EXPECT_EQ(listing_.RowCount(), 2u);
}

}  // namespace
}  // namespace qrv::core
