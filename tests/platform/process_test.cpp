// Running another program: whether it may be run, and running it in this process's
// place with its arguments intact.
#include "platform/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

// Writes its $0 and each argument on a line of its own to "record" beside it.
constexpr const char* kRecorder = R"(#!/bin/sh
{
    printf '%s\n' "$0"
    for argument in "$@"; do printf '%s\n' "$argument"; done
} > "$(dirname "$0")/record"
)";

class ProcessTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        WriteFile(File("runnable.sh"), kRecorder);
        ::chmod(File("runnable.sh").c_str(), 0755);
        WriteFile(File("plain.sh"), kRecorder);
        ::chmod(File("plain.sh").c_str(), 0644);
    }
};

TEST_F(ProcessTest, WhatMayBeRunAndWhyNot) {
    struct Case {
        const char* name;
        bool runnable;
        int error;  // what RunInstead returns for it
    };
    const Case cases[] = {
        {"plain.sh", false, EACCES},
        {"missing.sh", false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsRunnable(File(c.name)), c.runnable);
        // It returns, this process goes on, and the reason is the system's.
        EXPECT_EQ(RunInstead(File(c.name), {File(c.name), "x"}), c.error);
    }
    EXPECT_TRUE(IsRunnable(File("runnable.sh")));
}

TEST_F(ProcessTest, TheProgramGetsEveryArgumentIntactAndNoShell) {
    const std::string program = File("runnable.sh");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunInstead(program, {program, "-v", "--", "-x.qrv", "a b $(touch pwned)", ""});
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Text(ReadFile(File("record"))), program + "\n-v\n--\n-x.qrv\na b $(touch pwned)\n\n");
    EXPECT_FALSE(IsRunnable(File("pwned")));
}

}  // namespace
}  // namespace qrv::platform
