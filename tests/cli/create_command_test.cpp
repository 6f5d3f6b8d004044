/*
 * Builds archives with the create command and compares them with what BuildArchive makes of the
 * same entries. Inputs writes the entries to files, Create runs the command on them, and Folder
 * shows whether anything was left beside the expected files. The refusals are checked the same
 * way: message, exit code, and a folder as it was before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/file_helpers.h"
#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

class CreateCommandTest : public ::testing::Test {
  protected:
    // Writes each entry to a file of its own and returns their paths.
    std::vector<std::string> Inputs(const std::vector<Bytes>& entries) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The number in the name is the entry's place in the list, so input0 is to become
            // entry 0.
            paths.push_back(dir_.File("input" + std::to_string(i)));
            WriteFile(paths.back(), entries[i]);
        }
        return paths;
    }

    ProcessResult Create(const std::vector<std::string>& files, bool force = false) {
        std::vector<std::string> args{"create", archive_};
        args.insert(args.end(), files.begin(), files.end());
        if (force) {
            args.push_back("--force");
        }
        return RunQrv(args);
    }

    std::vector<std::string> Folder() const { return dir_.Names(); }

    TempDir dir_;
    // Only a name at first: the file exists once a test writes it or the command creates it. It
    // needs dir_ declared before it.
    std::string archive_ = dir_.File("new.qrv");
};

TEST_F(CreateCommandTest, TheArchiveHoldsTheFilesInOrderAndPassesVerify) {
    // An empty entry and one of 70,000 bytes stand between two short ones, so a wrong size or
    // offset for either would shift what follows.
    const std::vector<Bytes> entries{Bytes{'R', 'I', 'F', 'F'}, Bytes{}, Bytes(70000, 0xFF),
                                     Bytes{'I', 'D', '3'}};
    const ProcessResult result = Create(Inputs(entries));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "已创建QRV文件\"" + archive_ + "\"，共4个文件\n");

    EXPECT_EQ(ReadFile(archive_), BuildArchive(entries));
    const ProcessResult verify = RunQrv({"verify", archive_});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    const ProcessResult list = RunQrv({"list", "--json", archive_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(nlohmann::json::parse(list.out)["entry_count"], 4);
    // The exact list also shows that no temporary file remains. The extra parentheses keep the
    // macro from splitting its argument at the commas.
    EXPECT_EQ(Folder(),
              (std::vector<std::string>{"input0", "input1", "input2", "input3", "new.qrv"}));
}

TEST_F(CreateCommandTest, NoFilesGiveTheEmptyArchive) {
    const ProcessResult result = Create({});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(archive_), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
}

TEST_F(CreateCommandTest, AnExistingArchiveIsReplacedOnlyWithForce) {
    const Bytes old = WorkedExample();
    WriteFile(archive_, old);
    const std::vector<std::string> inputs = Inputs({{'x'}});

    const ProcessResult refused = Create(inputs);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "错误：\"" + archive_ + "\"已存在，加 --force 才会替换它\n");
    EXPECT_EQ(ReadFile(archive_), old);

    // The archive may be one of its own inputs: it is read in full before it is replaced.
    const ProcessResult forced = Create({archive_, inputs[0]}, true);
    // Entry 0 must be the old archive complete; had the output been emptied before its inputs were
    // read, that entry would have lost its bytes.
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadFile(archive_), BuildArchive({old, {'x'}}));
    EXPECT_EQ(Folder(), (std::vector<std::string>{"input0", "new.qrv"}));
}

TEST_F(CreateCommandTest, AnUnreadableInputWritesNothing) {
    // The readable file comes first, so the command meets the failure only at its second input.
    const std::vector<std::string> inputs = Inputs({{'a'}});
    const std::string missing = dir_.File("missing.wav");
    for (const bool archiveExists : {false, true}) {
        SCOPED_TRACE(archiveExists ? "replacing" : "new");
        if (archiveExists) {
            WriteFile(archive_, WorkedExample());
        }
        const std::vector<std::string> before = Folder();

        // Force is given in the second round, since otherwise the existing archive would be the
        // reason for the refusal and not the missing input.
        const ProcessResult result = Create({inputs[0], missing}, archiveExists);

        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "错误：不能创建\"" + archive_ + "\"：Cannot open file \"" + missing +
                                  "\". No such file or directory\n");
        EXPECT_EQ(Folder(), before);
        if (archiveExists) {
            EXPECT_EQ(ReadFile(archive_), WorkedExample());
        }
    }
}

// Offsets are signed 32-bit words: an archive one byte past 2,147,483,647 is refused
// before anything is written. The input is a sparse file, so it costs no space.
TEST_F(CreateCommandTest, AnArchiveTooLargeForItsOffsetsIsRefused) {
    const std::string big = dir_.File("big.wav");
    WriteFile(big, Bytes{});
    // The file gets 2,147,483,628 bytes; the 20 taken off are what the archive adds around one
    // entry, which brings it to 2,147,483,648. The 1 is added last, as adding it first would
    // overflow an int.
    std::filesystem::resize_file(big, 2147483647 - 12 - 8 + 1);

    const ProcessResult result = Create({big});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "操作后的QRV文件将超过2147483647字节，无法进行此操作！\n");
    // Neither an archive nor a partly written file may be left.
    EXPECT_EQ(Folder(), std::vector<std::string>{"big.wav"});
}

}  // namespace
}  // namespace qrv::test
