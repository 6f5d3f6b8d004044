#include <gtest/gtest.h>

#include "core/archive_format.h"
#include "core/archive_verify.h"
#include "tests/support/archive_builder.h"

namespace qrv::core {
namespace {

using test::Bytes;
using test::PutWord;

class VerifyArchiveTest : public ::testing::Test {
  protected:
    VerifyReport Verify(const Bytes& bytes, std::size_t maxListed = 20) {
        const std::string path = dir_.File("sound.qrv");
        test::WriteFile(path, bytes);
        return VerifyArchive(path, maxListed);
    }

    test::TempDir dir_;
};

TEST_F(VerifyArchiveTest, WellFormedArchivesPass) {
    for (const Bytes& archive :
         {test::BuildArchive({}), test::WorkedExample(), test::BuildArchive({{}, {1, 2, 3}, {}})}) {
        const VerifyReport report = Verify(archive);
        EXPECT_TRUE(report.WellFormed()) << (report.violations.empty() ? "" : report.violations[0]);
        EXPECT_EQ(report.fileLength, static_cast<std::int64_t>(archive.size()));
    }
}

// Each damage breaks one rule; the report names it (by a word of its text).
TEST_F(VerifyArchiveTest, EachBrokenRuleIsReported) {
    const Bytes good = test::WorkedExample();  // trailer at 25, table at 17 (4, 11)
    auto with = [&](std::size_t offset, std::int32_t value) {
        Bytes bytes = good;
        PutWord(bytes, offset, value);
        return bytes;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
        const char* mentions;
    } cases[] = {
        {"too short", Bytes(8, 0), "不足12字节"},
        {"trailer outside", with(0, 40), "超出文件范围"},
        {"bytes after the trailer", trailing, "不等于文件大小定义(1)"},
        {"negative count", with(25, -2), "为负数"},
        {"count disagrees with table", with(29, 13), "个表项不等于"},
        {"first entry not at 4", with(17, 5), "第0个文件的表值为5"},
        {"stored size differs from listed", with(4, 4), "第0个文件的大小字为4，列表大小为3"},
        {"last stored size differs", with(11, 7), "第1个文件的大小字为7，列表大小为2"},
        {"table value beyond the data", with(21, 16), "第1个文件的表值16超出数据区"},
        {"entries out of order", with(21, 4), "位于下一个文件之后"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VerifyReport report = Verify(c.bytes);
        ASSERT_FALSE(report.WellFormed());
        bool found = false;
        for (const std::string& violation : report.violations) {
            found = found || violation.find(c.mentions) != std::string::npos;
        }
        EXPECT_TRUE(found) << "first violation: " << report.violations.at(0);
    }
}

TEST_F(VerifyArchiveTest, ListIsCappedButEveryViolationIsCounted) {
    std::vector<Bytes> entries(50, Bytes{1, 2});
    Bytes archive = test::BuildArchive(entries);
    for (std::size_t i = 0; i < 50; ++i) {
        PutWord(archive, 4 + i * 6, 9);  // every stored size word is wrong
    }
    const VerifyReport report = Verify(archive, 5);
    EXPECT_EQ(report.violations.size(), 5u);
    EXPECT_EQ(report.violationCount, 50);
}

// Size words are read a table block at a time; the report still lists problems in
// entry order, across a block's end and with out-of-range values between them.
TEST_F(VerifyArchiveTest, ViolationsAreListedInEntryOrder) {
    const std::int64_t count = 70'000;  // more than one block of table words
    Bytes archive = test::BuildArchive(std::vector<Bytes>(count, Bytes{1}));
    const std::int64_t table = 4 + count * 5;
    auto sizeWordOf = [](std::int64_t entry) { return static_cast<std::size_t>(4 + entry * 5); };
    PutWord(archive, sizeWordOf(3), 9);
    PutWord(archive, static_cast<std::size_t>(table + 5 * 4), static_cast<std::int32_t>(table));
    PutWord(archive, sizeWordOf(65'535), 7);
    PutWord(archive, sizeWordOf(count - 1), 8);
    const std::string tableText = std::to_string(table);
    EXPECT_EQ(Verify(archive).violations,
              (std::vector<std::string>{
                  "第3个文件的大小字为9，列表大小为1",
                  "第4个文件的大小字为1，列表大小为" + std::to_string(table - 28),
                  "第5个文件的表值" + tableText + "超出数据区",
                  "第65535个文件的大小字为7，列表大小为1",
                  "第69999个文件的大小字为8，列表大小为1",
              }));
}

// One entry filling the data area of a sparse file of exactly the format's limit is
// well-formed. The same layout one byte longer keeps every other rule, yet no word can
// address its last byte: it is reported for its length alone.
TEST_F(VerifyArchiveTest, OnlyTheLengthPastTheFormatsLimitIsReported) {
    const std::string path = dir_.File("sparse.qrv");
    for (const std::int64_t length : {kMaxArchiveLength, kMaxArchiveLength + 1}) {
        SCOPED_TRACE(length);
        const auto trailer = static_cast<std::int32_t>(length - kTrailerSize);
        const std::int32_t table = trailer - 4;
        test::WriteSparseFile(
            path, length,
            {{0, trailer}, {4, table - 8}, {table, 4}, {trailer, 1}, {trailer + 4, table}});
        const VerifyReport report = VerifyArchive(path);
        EXPECT_EQ(report.fileLength, length);
        if (length == kMaxArchiveLength) {
            EXPECT_TRUE(report.WellFormed()) << report.violations.at(0);
        } else {
            EXPECT_EQ(report.violationCount, 1);
            EXPECT_EQ(report.violations,
                      std::vector<std::string>{
                          "文件长度2147483648字节，超过QRV文件的上限2147483647字节"});
        }
    }
}

}  // namespace
}  // namespace qrv::core
