#include "platform/shell_open.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

// Stands in for xdg-open: waits until the file "go" appears next to it (10 s at most),
// then writes its argument count, where its standard input, output and error lead, and
// each argument on a line of its own to "record".
constexpr const char* kRecorder = R"(#!/bin/sh
dir=$(dirname "$0")
i=0
while [ ! -e "$dir/go" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
{
    printf '%s\n' "$#" "$in" "$out" "$err"
    for argument in "$@"; do printf '%s\n' "$argument"; done
} > "$dir/record.tmp"
mv "$dir/record.tmp" "$dir/record"
)";

class ShellOpenTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        WriteFile(File("opener.sh"), kRecorder);
        ::chmod(File("opener.sh").c_str(), 0755);
        ::setenv("QRV_WEB_OPENER", File("opener.sh").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QRV_WEB_OPENER");
        ::unsetenv("QRV_OPENER");
        PlatformTest::TearDown();
    }

    // What the opener recorded, once it has; "" after 20 s without.
    std::string WaitForRecord() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(File("record"))) {
            if (std::chrono::steady_clock::now() > deadline) {
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Text(ReadFile(File("record")));
    }

    // True when this process has no child, running or zombie.
    static bool NoChildLeft() {
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }
};

TEST_F(ShellOpenTest, AddressArrivesAsOneIntactArgument) {
    WriteFile(File("go"), "");
    const std::string addresses[] = {
        "https://example.com/a b/\"quoted\"/'single'?q=1&r=2;rm -rf ~ $(touch pwned) `id` *",
        "https://example.com/",
    };
    for (const std::string& address : addresses) {
        std::filesystem::remove(File("record"));
        OpenWebPage(address);
        EXPECT_EQ(WaitForRecord(), "1\n/dev/null\n/dev/null\n/dev/null\n" + address + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(File("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellOpenTest, ReturnsWithoutWaitingAndLeavesNoChild) {
    OpenWebPage("https://example.com/");
    EXPECT_TRUE(NoChildLeft());
    // The opener is still waiting for "go": OpenWebPage did not wait for it.
    EXPECT_FALSE(std::filesystem::exists(File("record")));
    WriteFile(File("go"), "");
    EXPECT_EQ(WaitForRecord(), "1\n/dev/null\n/dev/null\n/dev/null\nhttps://example.com/\n");
}

TEST_F(ShellOpenTest, MissingOpenerDoesNothing) {
    ::setenv("QRV_WEB_OPENER", File("no-such-opener").c_str(), 1);
    EXPECT_NO_THROW(OpenWebPage("https://example.com/"));
    EXPECT_TRUE(NoChildLeft());
}

// QRV_OPENER comes before the older QRV_WEB_OPENER; a program that cannot be started
// is told by its error number.
TEST_F(ShellOpenTest, OpenerNamedByQrvOpenerAndItsFailureIsTold) {
    WriteFile(File("go"), "");
    ::setenv("QRV_WEB_OPENER", File("no-such-opener").c_str(), 1);
    ::setenv("QRV_OPENER", File("opener.sh").c_str(), 1);
    EXPECT_EQ(OpenWithDesktop("/tmp/3.WAV"), 0);
    EXPECT_EQ(WaitForRecord(), "1\n/dev/null\n/dev/null\n/dev/null\n/tmp/3.WAV\n");

    ::setenv("QRV_OPENER", File("no-such-opener").c_str(), 1);
    EXPECT_EQ(OpenWithDesktop("/tmp/3.WAV"), ENOENT);
    WriteFile(File("not-runnable"), "#!/bin/sh\n");
    ::setenv("QRV_OPENER", File("not-runnable").c_str(), 1);
    EXPECT_EQ(OpenWithDesktop("/tmp/3.WAV"), EACCES);  // no execute permission
    EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace qrv::platform
