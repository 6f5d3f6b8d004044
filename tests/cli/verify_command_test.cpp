#include <gtest/gtest.h>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

TEST(VerifyCommand, WellFormedArchiveGivesOneSummaryLine) {
    TempDir dir;
    WriteFile(dir.File("a.qrv"), WorkedExample());
    const ProcessResult result = RunQrv({"verify", dir.File("a.qrv")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "QRV文件检查通过：2个文件，文件长度33字节\n");
}

TEST(VerifyCommand, ViolationsAreListedCappedAndCounted) {
    TempDir dir;
    Bytes archive = BuildArchive(std::vector<Bytes>(30, Bytes{1}));
    for (std::size_t i = 0; i < 30; ++i) {
        PutWord(archive, 4 + i * 5, 2);
    }
    WriteFile(dir.File("a.qrv"), archive);
    const ProcessResult result = RunQrv({"verify", dir.File("a.qrv")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("第0个文件的大小字为2，列表大小为1\n"), std::string::npos);
    EXPECT_NE(result.out.find("……另有10处问题未列出\n"), std::string::npos);
    EXPECT_NE(result.out.find("QRV文件检查未通过：共30处问题\n"), std::string::npos);
}

TEST(VerifyCommand, MissingFileExitsOne) {
    TempDir dir;
    const ProcessResult result = RunQrv({"verify", dir.File("none.qrv")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "错误：文件不存在！！！\n");
}

}  // namespace
}  // namespace qrv::test
