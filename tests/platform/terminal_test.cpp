// Ctrl-C caught as a request to stop, and the handling found put back; a terminal told
// from a redirected stream.
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

namespace qrv::platform {
namespace {

using Handler = void (*)(int);

Handler CurrentHandler() {
    struct sigaction current {};
    ::sigaction(SIGINT, nullptr, &current);
    return current.sa_handler;
}

// Puts SIGINT's default handling back when the test ends, whatever it left.
class TerminalTest : public ::testing::Test {
  protected:
    void TearDown() override { std::signal(SIGINT, SIG_DFL); }
};

TEST_F(TerminalTest, ACatcherCatchesFromCatchOnAndPutsBackWhatItFound) {
    std::signal(SIGINT, SIG_IGN);
    {
        InterruptCatcher catcher;
        EXPECT_EQ(CurrentHandler(), SIG_IGN);  // nothing is caught before Catch()
        ASSERT_TRUE(catcher.Catch());
        const Handler catching = CurrentHandler();
        EXPECT_NE(catching, SIG_IGN);
        // A second call changes nothing: what is put back is still what came before.
        ASSERT_TRUE(catcher.Catch());
        EXPECT_EQ(CurrentHandler(), catching);
        std::raise(SIGINT);  // this process goes on
        EXPECT_TRUE(Interrupted());
    }
    EXPECT_EQ(CurrentHandler(), SIG_IGN);
    EXPECT_TRUE(Interrupted());  // the flag stays raised
}

TEST_F(TerminalTest, CatchingUntilExitLowersTheFlagFirst) {
    {
        InterruptCatcher catcher;
        ASSERT_TRUE(catcher.Catch());
        std::raise(SIGINT);
        ASSERT_TRUE(Interrupted());
    }
    CatchInterruptsUntilExit();
    EXPECT_FALSE(Interrupted());
    EXPECT_NE(CurrentHandler(), SIG_DFL);
    std::raise(SIGINT);
    EXPECT_TRUE(Interrupted());
}

TEST_F(TerminalTest, ATerminalIsToldFromAFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(IsTerminal(file));
    std::fclose(file);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    // Never this process's controlling terminal.
    const int side = ::open(::ptsname(master), O_WRONLY | O_NOCTTY);
    std::FILE* terminal = side >= 0 ? ::fdopen(side, "w") : nullptr;
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(IsTerminal(terminal));
    std::fclose(terminal);
    ::close(master);
}

}  // namespace
}  // namespace qrv::platform
