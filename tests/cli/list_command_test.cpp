#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

class ListCommandTest : public ::testing::Test {
  protected:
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
    EXPECT_EQ(result.out,
              "{\"trailer_offset\": 25, \"entry_count\": 2, \"table_offset\": 17, \"entries\": ["
              "{\"number\": 0, \"offset\": 8, \"size\": 3, \"type\": \"WAV\"}, "
              "{\"number\": 1, \"offset\": 15, \"size\": 2, \"type\": \"MP3\"}]}\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(ListCommandTest, JsonIsValidForEveryLabelAndForNoEntries) {
    const std::string path = Archive(BuildArchive({{0xFD}, {}, {'R'}}));
    for (const bool types : {true, false}) {
        std::vector<std::string> args{"list", path, "--json"};
        if (!types) {
            args.push_back("--no-types");
        }
        const ProcessResult result = RunQrv(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto json = nlohmann::json::parse(result.out);
        ASSERT_EQ(json["entries"].size(), 3u);
        EXPECT_EQ(json["entries"][0]["type"], types ? "未知" : "N/A");
        EXPECT_EQ(json["entries"][1]["type"], types ? "未知" : "N/A");
        EXPECT_EQ(json["entries"][1]["size"], 0);
        EXPECT_EQ(json["entries"][2]["type"], types ? "WAV" : "N/A");
    }
    const ProcessResult empty = RunQrv({"list", Archive(BuildArchive({})), "--json"});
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
    EXPECT_EQ(result.err,
              "\n开始分析QRV文件：" + path +
                  "\n获取QRV内部文件大小定义(1)：25\n获取QRV内部文件当前数量：2\n"
                  "获取QRV内部文件大小定义(2)：17\n正在获取每个文件信息...\nQRV文件分析完成!\n");
}

TEST_F(ListCommandTest, FailuresExitOneWithTheMessageOnStderr) {
    Bytes damaged = WorkedExample();
    PutWord(damaged, 25, -1);
    const std::string missing = dir_.File("missing.qrv");
    const struct {
        std::string path;
        std::string err;
    } cases[] = {
        {missing, "错误：文件不存在！！！\n"},
        {Archive(damaged), "错误：QRV文件已损坏（文件数量为负数），无法分析！\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunQrv({"list", c.path, "--json"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(QrvUsage, UsageErrorsExitTwoAndHelpExitsZero) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"list"}, {"list", "a.qrv", "--bogus"}, {"verify"}}) {
        const ProcessResult result = RunQrv(args);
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
