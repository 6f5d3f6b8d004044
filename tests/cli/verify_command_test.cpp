/*
 * Runs the command-line tool as a separate process on archives written to a temporary directory,
 * and checks its exit code and exact output. A well-formed archive exits 0, while rule violations
 * and a missing file both exit 1. Violations are reported on standard output, a missing file on
 * standard error. Each test builds its own directory and files, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

TEST(VerifyCommand, WellFormedArchiveGivesOneSummaryLine) {
    TempDir dir;
    WriteFile(dir.File("a.qrv"), WorkedExample());
    const ProcessResult result = RunQrv({"verify", dir.File("a.qrv")});
    EXPECT_EQ(result.exitCode, 0);
    // The length adds up as 4 for the leading word, 4+3 and 4+2 for the entries, 8 for the table
    // and 8 for the trailer.
    EXPECT_EQ(result.out, "QRV文件检查通过：2个文件，文件长度33字节\n");
}

TEST(VerifyCommand, ViolationsAreListedCappedAndCounted) {
    TempDir dir;
    Bytes archive = BuildArchive(std::vector<Bytes>(30, Bytes{1}));
    for (std::size_t i = 0; i < 30; ++i) {
        // Each entry takes 5 bytes, a 4-byte size word and 1 data byte, so entry 3's size word is
        // at 4 + 3 * 5 = 19. Storing 2 there breaks one rule per entry.
        PutWord(archive, 4 + i * 5, 2);
    }
    WriteFile(dir.File("a.qrv"), archive);
    const ProcessResult result = RunQrv({"verify", dir.File("a.qrv")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("第0个文件的大小字为2，列表大小为1\n"), std::string::npos);
    // Of the 30 problems 20 are listed, which leaves 10 for this line.
    EXPECT_NE(result.out.find("……另有10处问题未列出\n"), std::string::npos);
    EXPECT_NE(result.out.find("QRV文件检查未通过：共30处问题\n"), std::string::npos);
}

// The designed line, then what is at the path instead of an archive.
TEST(VerifyCommand, MissingFileExitsOneNamingWhatIsThere) {
    TempDir dir;
    const std::string folder = dir.File("sounds");
    std::filesystem::create_directory(folder);
    const std::string dangling = dir.File("dangling.qrv");
    // The link's target is never created, so the link itself exists but following it fails.
    std::filesystem::create_symlink(dir.File("gone.qrv"), dangling);
    const struct {
        std::string path;
        std::string what;
    } cases[] = {
        {dir.File("none.qrv"), "\"" + dir.File("none.qrv") + "\"不存在"},
        {folder, "\"" + folder + "\"是文件夹，不是QRV文件"},
        {dangling, "\"" + dangling + "\"是符号链接，它指向的文件不存在"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"verify", "list"}) {
            SCOPED_TRACE(std::string(command) + " " + c.path);
            const ProcessResult result = RunQrv({command, c.path});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "错误：文件不存在！！！\n" + c.what + "\n");
        }
    }
}

TEST(VerifyCommand, JsonGivesTheFactsAndTheListedProblems) {
    TempDir dir;
    WriteFile(dir.File("a.qrv"), WorkedExample());
    const ProcessResult good = RunQrv({"verify", dir.File("a.qrv"), "--json"});
    EXPECT_EQ(good.exitCode, 0);
    // Comparing parsed values keeps key order and spacing out of the test.
    EXPECT_EQ(nlohmann::json::parse(good.out),
              nlohmann::json::parse(R"({"well_formed": true, "file_length": 33,
                                        "entry_count": 2, "problem_count": 0,
                                        "problems_listed": []})"));

    Bytes archive = BuildArchive(std::vector<Bytes>(30, Bytes{1}));
    for (std::size_t i = 0; i < 30; ++i) {
        PutWord(archive, 4 + i * 5, 2);
    }
    WriteFile(dir.File("b.qrv"), archive);
    const ProcessResult bad = RunQrv({"verify", dir.File("b.qrv"), "--json"});
    EXPECT_EQ(bad.exitCode, 1);
    const auto json = nlohmann::json::parse(bad.out);
    EXPECT_EQ(json["well_formed"], false);
    EXPECT_EQ(json["problem_count"], 30);
    // Must stop the test on a mismatch, because indexing an empty const array below would be
    // undefined.
    ASSERT_EQ(json["problems_listed"].size(), 20u);
    EXPECT_EQ(json["problems_listed"][0], "第0个文件的大小字为2，列表大小为1");
}

}  // namespace
}  // namespace qrv::test
