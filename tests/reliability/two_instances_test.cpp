// While one program holds an archive for a rewrite, a second qrv that would rewrite
// it is refused with the sharing error, and nothing is lost.
#include <gtest/gtest.h>

#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

namespace qrv::test {
namespace {

TEST(TwoInstances, ARewriteOfAnArchiveInUseIsRefused) {
    TempDir dir;
    const std::string archive = dir.File("a.qrv");
    const std::string other = dir.File("b.wav");
    WriteFile(archive, WorkedExample());
    WriteFile(other, Bytes{1, 2, 3});
    // Held as a rewrite holds it: open for writing, shared with nobody.
    auto held = platform::FileStream::Open(archive, platform::Access::ReadWrite,
                                           platform::Share::Exclusive);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"delete", archive, "0"},
                                               {"replace", archive, "0", other},
                                               {"append", archive, other},
                                               {"restore", archive},
                                               {"list", archive}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> command{QRV_BINARY};
        command.insert(command.end(), args.begin(), args.end());
        const ProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exitCode, 1);
        if (args[0] != "restore") {  // restore finds no backup before it opens anything
            EXPECT_EQ(result.err,
                      "Cannot open file \"" + archive + "\". The file is already in use.\n");
        }
    }
    held.Close();
    EXPECT_EQ(ReadFile(archive), WorkedExample());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.qrv", "b.wav"}));
}

}  // namespace
}  // namespace qrv::test
