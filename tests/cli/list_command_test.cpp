/*
 * Checks what qrv list prints as text and as JSON, how qrv reports bad archives and bad usage, and
 * how much memory list and verify take. The fixture tests write a small archive into a temporary
 * directory, run the real binary on it and compare exit code, stdout and stderr. The memory test
 * writes sparse archives of up to 3 GiB instead, sends stdout to a file and looks only at its end.
 * Within a test one archive path is written again and again, so a run has to come before the next
 * write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro; Clang is asked through __has_feature below.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
// __has_feature gives 1 or 0. Only AddressSanitizer counts here: a build with another sanitizer
// alone leaves this false and gets no extra memory allowance.
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

class ListCommandTest : public ::testing::Test {
  protected:
    // Each call writes the same sound.qrv, so a second call in one test replaces the first
    // archive, and the returned paths are equal.
    std::string Archive(const Bytes& bytes) {
        const std::string path = dir_.File("sound.qrv");
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(ListCommandTest, JsonOfTheWorkedExample) {
    const ProcessResult result = RunQrv({"list", Archive(WorkedExample()), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The numbers follow from the layout: entry 0 fills bytes 8 to 10, entry 1 starts at 15 after
    // a gap of four bytes and ends at 17, where the table begins. Two table words of 4 bytes then
    // lead to the trailer at 17 + 8 = 25. The text is compared byte for byte, spacing and final
    // newline included.
    EXPECT_EQ(result.out,
              "{\"trailer_offset\": 25, \"entry_count\": 2, \"table_offset\": 17, \"entries\": ["
              "{\"number\": 0, \"offset\": 8, \"size\": 3, \"type\": \"WAV\", \"kind\": \"wav\"}, "
              "{\"number\": 1, \"offset\": 15, \"size\": 2, \"type\": \"MP3\", \"kind\": "
              "\"mp3\"}]}\n");
    EXPECT_EQ(result.err, "");
}

// Beside the label as shown, `kind` is the same ASCII word in every language.
TEST_F(ListCommandTest, JsonIsValidForEveryLabelAndForNoEntries) {
    // A single byte is enough to get a label: 'R' is listed as WAV and 'I' as MP3. 0xFD and the
    // empty entry both come out as unknown, by two different routes: a byte that fits nothing, and
    // no byte at all.
    const std::string path = Archive(BuildArchive({{0xFD}, {}, {'R'}, {'I'}}));
    for (const bool types : {true, false}) {
        std::vector<std::string> args{"list", path, "--json"};
        if (!types) {
            args.push_back("--no-types");
        }
        const ProcessResult result = RunQrv(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // parse throws on malformed JSON, which fails the test, so validity needs no check of its
        // own.
        const auto json = nlohmann::json::parse(result.out);
        // Must stop the test on a mismatch: json is const, and indexing a const array past its end
        // is undefined in nlohmann::json.
        ASSERT_EQ(json["entries"].size(), 4u);
        const struct {
            const char* type;
            const char* kind;
        } expected[] = {{"未知", "unknown"}, {"未知", "unknown"}, {"WAV", "wav"}, {"MP3", "mp3"}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(json["entries"][i]["type"], types ? expected[i].type : "N/A");
            EXPECT_EQ(json["entries"][i]["kind"], types ? expected[i].kind : "not_read");
        }
        // An empty entry keeps its row and its size of 0, whether or not types are read.
        EXPECT_EQ(json["entries"][1]["size"], 0);
    }
    const ProcessResult empty = RunQrv({"list", Archive(BuildArchive({})), "--json"});
    // Parsed values are compared, so spacing and key order do not matter here. Without entries the
    // table is empty, and table and trailer both start at 4, right after the header word.
    EXPECT_EQ(nlohmann::json::parse(empty.out),
              nlohmann::json::parse(R"({"trailer_offset": 4, "entry_count": 0, "table_offset": 4,
                                        "entries": []})"));
}

TEST_F(ListCommandTest, TextHasAHeaderAndOneRowPerEntry) {
    const ProcessResult result = RunQrv({"list", Archive(WorkedExample())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "脚本文件编号\t文件偏移量\t文件大小\t文件类型\n"
              "0\t8\t3\tWAV\n"
              "1\t15\t2\tMP3\n");
}

TEST_F(ListCommandTest, VerbosePrintsTheAnalysisStepsOnStderr) {
    const std::string path = Archive(WorkedExample());
    const ProcessResult result = RunQrv({"list", "-v", path});
    ASSERT_EQ(result.exitCode, 0);
    // The numbers are those of the JSON test: trailer at 25, 2 entries, table at 17. They go to
    // stderr, so the list on stdout stays free of them.
    EXPECT_EQ(result.err,
              "\n开始分析QRV文件：" + path +
                  "\n获取QRV内部文件大小定义(1)：25\n获取QRV内部文件当前数量：2\n"
                  "获取QRV内部文件大小定义(2)：17\n正在获取每个文件信息...\nQRV文件分析完成!\n");
}

TEST_F(ListCommandTest, FailuresExitOneWithTheMessageOnStderr) {
    Bytes damaged = WorkedExample();
    // 25 is the worked example's trailer offset, where the count word stands; -1 makes the count
    // negative.
    PutWord(damaged, 25, -1);
    const std::string missing = dir_.File("missing.qrv");
    // Archive runs while this array is built, before the loop. A second case calling it would
    // overwrite the file of the first.
    const struct {
        std::string path;
        std::string err;
    } cases[] = {
        {missing, "错误：文件不存在！！！\n\"" + missing + "\"不存在\n"},
        {Archive(damaged), "错误：QRV文件已损坏（文件数量为负数），无法分析！\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunQrv({"list", c.path, "--json"});
        EXPECT_EQ(result.exitCode, 1);
        // Even with --json a failure leaves stdout empty, so a script gets no half-written
        // document.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// The last `bytes` bytes of a file (all of a shorter one), read without holding the rest.
std::string Tail(const std::string& path, std::int64_t bytes) {
    // Opening at the end makes tellg the file's length.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::int64_t length = file.tellg();
    // For a file of 33 bytes and a wish for 100, 33 - 100 is negative, and the clamp makes the
    // read start at 0.
    file.seekg(std::max<std::int64_t>(0, length - bytes));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Sparse archives whose count words promise up to 2^28 entries, far more than their
// tables hold valid values for, and files at and past the format's limit, run as qrv
// list, qrv list --json --no-types and qrv verify. Each command may take memory only
// for the entries it has read and checked (the goal: 32 MiB + 16 B per entry, as maximum
// resident set size), never for what the count word promises. A file past the limit is
// refused, and verify names its length, before a table word is read.
TEST(QrvMemory, SparseArchivesTakeMemoryOnlyForTheEntriesRead) {
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    constexpr std::int64_t kLimit = 2'147'483'647;  // the format's longest file
    constexpr std::int64_t kGoalBytes = 32 << 20;
    // 2^18 entries add 4 MiB to the 32 MiB, and 2^23 add 128 MiB.
    constexpr std::int64_t kGoalBytesPerEntry = 16;
    struct Expected {
        int exitCode;
        std::string err;
        std::string outTail;   // how stdout ends
        std::int64_t entries;  // read and checked before the command ends
    };
    // Used for both forms of list, which refuse an archive with the same message on stderr and
    // nothing on stdout.
    auto refused = [](const std::string& reason, std::int64_t entries) {
        return Expected{1, "错误：QRV文件已损坏（" + reason + "），无法分析！\n", "", entries};
    };
    // verify reports its findings on stdout, so stderr stays empty though the exit code is 1.
    auto unverified = [](const std::string& lastLines, std::int64_t entries) {
        return Expected{1, "", lastLines, entries};
    };
    // Word 0 holds the trailer's offset; the trailer holds the count and then the table's offset.
    // In the first case 2^28 rows of 4 bytes fill exactly the 1 GiB from 0 to the trailer. Row 0
    // is then the header word itself and passes, and row 1, at byte 4, holds -1 and is refused, so
    // one entry was checked.
    const struct {
        const char* name;
        std::int64_t length;
        std::vector<WordAt> words;  // all others are zeros: table values giving offset 4
        // Where all offsets are 4, an entry's size is the next offset less the four-byte gap less
        // its own offset: 4 - 4 - 4 = -4. The last entry reaches to the table: 2^30 - 2^20 - 4 =
        // 1072693244. list prints such sizes and still exits with 0.
        Expected list;
        Expected json;
        // verify spells out 20 problems and only counts the rest: of 262145, 262125 are left
        // unlisted.
        Expected verify;
    } cases[] = {
        {"2^28 entries in 1 GiB, the table at 0, row 1 outside",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 28}, {kGiB + 4, 0}, {4, -1}},
         refused("第1个文件的偏移量超出文件范围", 1),
         refused("第1个文件的偏移量超出文件范围", 1),
         unverified("文件偏移表（0 起 268435456 项）超出文件范围\nQRV文件检查未通过：共1处问题\n",
                    0)},
        {"2^28 entries in 1 GiB, the table at 0, row 200000 outside",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 28}, {kGiB + 4, 0}, {4 * 200'000, -1}},
         refused("第200000个文件的偏移量超出文件范围", 200'000),
         refused("第200000个文件的偏移量超出文件范围", 200'000),
         unverified("文件偏移表（0 起 268435456 项）超出文件范围\nQRV文件检查未通过：共1处问题\n",
                    0)},
        {"2^23 entries in 32 MiB, the table at 4, row 70000 outside",
         (32 << 20) + 16,
         {{0, (32 << 20) + 8},
          {(32 << 20) + 8, 1 << 23},
          {(32 << 20) + 12, 4},
          {4 + 4 * 70'000, -1}},
         refused("第70000个文件的偏移量超出文件范围", 70'000),
         refused("第70000个文件的偏移量超出文件范围", 70'000),
         unverified("……另有8388590处问题未列出\nQRV文件检查未通过：共8388610处问题\n", 1 << 23)},
        {"2^18 entries at the end of 1 GiB, all inside: listed",
         kGiB + 8,
         {{0, kGiB}, {kGiB, 1 << 18}, {kGiB + 4, kGiB - (1 << 20)}},
         {0, "", "262142\t4\t-4\t未知\n262143\t4\t1072693244\t未知\n", 1 << 18},
         {0, "",
          "{\"number\": 262143, \"offset\": 4, \"size\": 1072693244, \"type\": \"N/A\", \"kind\": "
          "\"not_read\"}]}\n",
          1 << 18},
         unverified("……另有262125处问题未列出\nQRV文件检查未通过：共262145处问题\n", 1 << 18)},
        {"2^28 + 1 entries, more than 1 GiB holds",
         kGiB + 8,
         {{0, kGiB}, {kGiB, (1 << 28) + 1}, {kGiB + 4, 8}},
         refused("文件数量268435457超出文件所能容纳的范围", 0),
         refused("文件数量268435457超出文件所能容纳的范围", 0),
         unverified("文件偏移表（8 起 268435457 项）超出文件范围\nQRV文件检查未通过：共2处问题\n",
                    0)},
        {"2^18 entries at the end of a file of exactly the limit: listed",
         kLimit,
         {{0, kLimit - 8}, {kLimit - 8, 1 << 18}, {kLimit - 4, kLimit - 8 - (1 << 20)}},
         {0, "", "262142\t4\t-4\t未知\n262143\t4\t2146435059\t未知\n", 1 << 18},
         {0, "",
          "{\"number\": 262143, \"offset\": 4, \"size\": 2146435059, \"type\": \"N/A\", \"kind\": "
          "\"not_read\"}]}\n",
          1 << 18},
         unverified("……另有262125处问题未列出\nQRV文件检查未通过：共262145处问题\n", 1 << 18)},
        {"the same, one byte past the limit",
         kLimit + 1,
         {{0, kLimit - 7}, {kLimit - 7, 1 << 18}, {kLimit - 3, kLimit - 7 - (1 << 20)}},
         refused("文件长度2147483648字节，超过QRV文件的上限2147483647字节", 0),
         refused("文件长度2147483648字节，超过QRV文件的上限2147483647字节", 0),
         unverified("文件长度2147483648字节，超过QRV文件的上限2147483647字节\n"
                    "QRV文件检查未通过：共1处问题\n",
                    0)},
        {"2^25 entries in 3 GiB, the table at 0, all inside",
         3 * kGiB,
         {{0, kGiB}, {kGiB, 1 << 25}, {kGiB + 4, 0}},
         refused("文件长度3221225472字节，超过QRV文件的上限2147483647字节", 0),
         refused("文件长度3221225472字节，超过QRV文件的上限2147483647字节", 0),
         unverified("文件长度3221225472字节，超过QRV文件的上限2147483647字节\n"
                    "QRV文件检查未通过：共1处问题\n",
                    0)},
    };
    TempDir dir;
    const std::string archive = dir.File("sparse.qrv");
    // A listing of 2^18 rows is too long to compare whole, so stdout goes to this file, which the
    // next run reuses.
    const std::string out = dir.File("out");
    // Under the sanitizers their runtime alone takes more than the goal's 32 MiB: what
    // qrv takes for the worked example is allowed on top there.
    std::int64_t runtimeBytes = 0;
    if (kSanitized) {
        WriteFile(archive, WorkedExample());
        // Measured before the loop, because the sparse files then take the worked example's path.
        // In a plain build the allowance stays 0.
        runtimeBytes = RunProcessMeasuringPeak({QRV_BINARY, "list", archive}, out).peakKiB * 1024;
    }
    for (const auto& c : cases) {
        WriteSparseFile(archive, c.length, c.words);
        // The pairs refer to the Expected values inside c and copy none of them.
        const std::pair<std::vector<std::string>, const Expected&> runs[] = {
            {{QRV_BINARY, "list", archive}, c.list},
            {{QRV_BINARY, "list", archive, "--json", "--no-types"}, c.json},
            {{QRV_BINARY, "verify", archive}, c.verify},
        };
        for (const auto& [args, expected] : runs) {
            std::string command = "qrv";
            for (std::size_t i = 1; i < args.size(); ++i) {
                // Leaves out the binary and the temporary path, so a failure reads like "qrv list
                // ARCHIVE --json --no-types".
                command += " " + (args[i] == archive ? std::string("ARCHIVE") : args[i]);
            }
            SCOPED_TRACE(std::string(c.name) + ": " + command);
            const MeasuredRun run = RunProcessMeasuringPeak(args, out);
            EXPECT_EQ(run.exitCode, expected.exitCode);
            EXPECT_EQ(run.err, expected.err);
            // An empty ending means nothing at all on stdout.
            const auto ending = std::max<std::int64_t>(1, std::ssize(expected.outTail));
            // A tail of 0 bytes would be empty whatever was printed; asking for at least one byte
            // makes an expected "" fail on any output.
            EXPECT_EQ(Tail(out, ending), expected.outTail);
            // With 2^28 entries promised and one checked, the limit is 32 MiB and 16 bytes, while
            // 16 bytes for each promised entry would be 4 GiB.
            EXPECT_LE(run.peakKiB * 1024,
                      runtimeBytes + kGoalBytes + kGoalBytesPerEntry * expected.entries)
                << "KiB at the peak: " << run.peakKiB;
        }
    }
}

TEST(QrvUsage, UsageErrorsExitTwoAndHelpExitsZero) {
    // The first list is empty: qrv run bare. a.qrv is not created, and the exit code is still 2,
    // not the 1 of a missing archive, so the unknown option is what counts.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"list"}, {"list", "a.qrv", "--bogus"}, {"verify"}}) {
        const ProcessResult result = RunQrv(args);
        // The bare run has no args[0] to name.
        EXPECT_EQ(result.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(result.err, "");
    }
    const ProcessResult help = RunQrv({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("list"), std::string::npos);
    EXPECT_NE(help.out.find("verify"), std::string::npos);
    const ProcessResult listHelp = RunQrv({"list", "--help"});
    EXPECT_EQ(listHelp.exitCode, 0);
    EXPECT_NE(listHelp.out.find("--no-types"), std::string::npos);
}

}  // namespace
}  // namespace qrv::test
