// qrv's progress: shown on stderr when it is a terminal, never in redirected output;
// Ctrl-C stops a long command cleanly.
#include <gtest/gtest.h>

#include <csignal>

#include "cli/terminal_progress.h"
#include "core/work_files.h"
#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(archive_,
                  BuildArchive({Bytes(40 * kMiB, 'a'), Bytes(10, 'b'), Bytes(20 * kMiB, 'c')}));
    }

    TempDir dir_;
    std::string archive_ = dir_.File("big.qrv");
};

TEST_F(ProgressTest, RedirectedStderrGetsNoProgress) {
    const ProcessResult result = RunQrv({"delete", archive_, "1", "--backup", "-q"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST_F(ProgressTest, ATerminalSeesEachStage) {
    // script(1) gives qrv a terminal and copies what it shows to our stdout.
    const std::string command =
        std::string("'") + QRV_BINARY + "' delete '" + archive_ + "' 1 --backup -q";
    const ProcessResult result = RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\r正在备份QRV文件...   0%  0 B / 60.0 MiB"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\r正在将数据写入新的QRV文件..."), std::string::npos);
    EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\033[K");  // the line is cleared
}

TEST(TerminalProgressTest, CtrlCStopsTheCommandFromTheFirstStageOn) {
    std::FILE* file = std::tmpfile();
    struct sigaction current {};
    {
        cli::TerminalProgress progress(file);
        sigaction(SIGINT, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);  // qrv list and verify stay stoppable
        progress.Start("正在提取文件...", 100);
        EXPECT_TRUE(progress.Show(10));
        std::raise(SIGINT);
        EXPECT_FALSE(progress.Show(20));
    }
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    std::fclose(file);
}

}  // namespace
}  // namespace qrv::test
