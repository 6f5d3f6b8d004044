// What qrv answers to a wrong or missing command: the usage, the nearest commands, and
// `qrv help COMMAND`.
#include <gtest/gtest.h>

#include "tests/cli/qrv_runner.h"

namespace qrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(UsageTest, NoCommandPrintsTheCommandListAndExitsTwo) {
    const ProcessResult result = RunQrv({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // The two leading spaces ask for an indented row of the list, not for the word somewhere in a
    // sentence.
    for (const char* command : {"list", "verify", "extract", "delete", "import", "play"}) {
        EXPECT_TRUE(Has(result.err, std::string("  ") + command)) << command;
    }
}

TEST(UsageTest, AnUnknownCommandSuggestsTheNearestOnes) {
    // "lst" and "extact" each lack one letter, while "re" begins two commands, and both are
    // offered on one line.
    const struct {
        const char* typed;
        const char* suggested;  // nothing when no command is near
    } cases[] = {
        {"lst", "Did you mean: list?"},
        {"extact", "Did you mean: extract?"},
        {"re", "Did you mean: replace, restore?"},
        {"zzzzzzzz", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // x.qrv is not created: the command's name is judged first, so the exit code is 2.
        const ProcessResult result = RunQrv({c.typed, "x.qrv"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Has(result.err, std::string("unknown command \"") + c.typed + "\""))
            << result.err;
        // Comparing the two bools checks both directions: "zzzzzzzz" must bring no suggestion at
        // all.
        EXPECT_EQ(Has(result.err, "Did you mean"), c.suggested != nullptr) << result.err;
        // nullptr must not reach Has, which would build a std::string from it.
        if (c.suggested) {
            EXPECT_TRUE(Has(result.err, c.suggested)) << result.err;
        }
    }
}

TEST(UsageTest, HelpNamesACommandsArgumentsOrTheList) {
    const ProcessResult list = RunQrv({"help", "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "Usage: qrv list [OPTIONS] ARCHIVE")) << list.out;
    // Both spellings have to print the same text, byte for byte.
    EXPECT_EQ(list.out, RunQrv({"list", "--help"}).out);

    const ProcessResult all = RunQrv({"help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, RunQrv({"--help"}).out);

    // Asking help for an unknown command is a usage error too: exit code 2, with the suggestion on
    // stderr.
    const ProcessResult unknown = RunQrv({"help", "lst"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(Has(unknown.err, "Did you mean: list?")) << unknown.err;
}

}  // namespace
}  // namespace qrv::test
