/*
 * Checks what replacing one archive entry does to the file, to the log and to the folder around
 * it, and which requests it turns down. A test puts an archive in place and has it analysed, since
 * ops::ReplaceCommand works on session_, then runs the command with a selection and the path of
 * the new data. Failure shows in two ways: an unfit request returns Outcome::Refused with its
 * refusal, while trouble with the additional file is thrown as platform::Error. Either way the
 * archive must stay as it was.
 */
#include "operations/replace_entry.h"

#include <unistd.h>

#include <filesystem>

#include "operations/archive_checks.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

// GoogleTest builds a new fixture for each TEST_F, so nothing carries over between tests, only
// between the loop cases inside one.
class ReplaceTest : public OperationTest {};

TEST_F(ReplaceTest, ReplacingEntryZeroOfTheWorkedExampleWithFiveBytes) {
    Open(WorkedExample());
    const std::string extra = Additional({'a', 'b', 'c', 'd', 'e'});
    const ops::OperationResult result =
        ops::ReplaceCommand(session_, Input({0}, extra), ops::BackupWhen::Never);

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    // Entry 0 starts at 4 and takes a size word plus 5 bytes, so entry 1 moves to 13 and the
    // offset table to 19. The table holds 4 and 13, then come the count 2 and the table's offset
    // 19. The header word is 27, the position of that count: 19 + 2 * 4.
    EXPECT_EQ(ArchiveBytes(), (Bytes{27, 0, 0, 0, 5,   0,   0, 0, 'a', 'b', 'c', 'd', 'e',     //
                                     2,  0, 0, 0, 'I', 'D', 4, 0, 0,   0,   13,  0,   0,   0,  //
                                     2,  0, 0, 0, 19,  0,   0, 0}));
    ASSERT_EQ(dialogs_.Asked(), std::vector{ops::Question{ops::Question::Topic::ReplaceEntry}});
    EXPECT_EQ(ops::QuestionText(dialogs_.Asked()[0]),
              "这个操作无法撤销，确认继续？（强烈建议开启文件备份）");
    EXPECT_EQ(log_.Messages(),
              (std::vector<std::string>{"\r\n正在创建临时文件...", "开始重新定义文件...",
                                        "新的QRV文件数据写入完毕!"}));
    ASSERT_TRUE(result.analysis.has_value());
    EXPECT_EQ(result.analysis->outcome, core::AnalysisOutcome::Listed);
    EXPECT_FALSE(state_.verboseAnalysis);
    // A leftover temporary file or backup would show up in this listing.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
}

TEST_F(ReplaceTest, NewDataOfAnySizeShiftsOnlyTheLaterEntries) {
    // Row 2 holds 300 bytes, so its cases shrink it to 1, keep its length and empty it. Row 4 is
    // the last entry: no entry follows, yet the table and the words behind it still move.
    const struct {
        std::size_t row;
        Bytes data;
    } cases[] = {
        {0, Bytes(10, 'x')}, {2, Bytes{'y'}},    {2, Bytes(300, 'z')}, {2, Bytes{}},
        {1, Bytes(7, 'w')},  {4, Bytes(9, 'v')}, {4, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " <- " + std::to_string(c.data.size()));
        // Each case starts from a fresh archive, because the previous one has already changed the
        // file.
        Open(BuildArchive(SampleEntries()));
        ASSERT_EQ(ops::ReplaceCommand(session_, Input({c.row}, Additional(c.data)),
                                      ops::BackupWhen::Never)
                      .outcome,
                  ops::Outcome::Done);
        std::vector<Bytes> expected = SampleEntries();
        expected[c.row] = c.data;
        EXPECT_EQ(ArchiveBytes(), BuildArchive(expected));
    }
}

TEST_F(ReplaceTest, RefusalsTouchNoFile) {
    // Entry 2 really has 300 bytes, so a stored size of 301 contradicts the table. Selecting row 3
    // means entry 2 would have to be kept, which is why that case is refused.
    Bytes inconsistent = BuildArchive(SampleEntries());
    PutWord(inconsistent, 16, 301);  // entry 2's stored size word
    const struct {
        const char* name;
        std::vector<std::size_t> selection;
        Bytes archive;
        ops::Refusal refusal;
    } cases[] = {
        {"no row",
         {},
         BuildArchive(SampleEntries()),
         ops::ErrorRefusal("只能对单个文件进行文件替换操作！")},
        {"two rows",
         {1, 2},
         BuildArchive(SampleEntries()),
         ops::ErrorRefusal("只能对单个文件进行文件替换操作！")},
        {"kept entry inconsistent", {3}, inconsistent, ops::InconsistentEntry(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.archive);
        dialogs_.Forget();
        ExpectRefused(ops::ReplaceCommand(session_, Input(c.selection, Additional({1})),
                                          ops::BackupWhen::Never),
                      c.refusal);
        EXPECT_EQ(ArchiveBytes(), c.archive);
        EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
    }
    // Replacing the inconsistent entry itself is fine: its old bytes all go.
    Open(inconsistent);
    EXPECT_EQ(
        ops::ReplaceCommand(session_, Input({2}, Additional({1})), ops::BackupWhen::Never).outcome,
        ops::Outcome::Done);
}

TEST_F(ReplaceTest, TheArchiveItselfAsAdditionalFileIsRefusedByAnyName) {
    Open(WorkedExample());
    // A hard link shares the archive's inode and a symbolic link resolves to it, so comparing path
    // strings would miss both.
    ASSERT_EQ(::link(archive_.c_str(), dir_.File("hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink(archive_.c_str(), dir_.File("soft.wav").c_str()), 0);
    for (const std::string& name :
         {archive_, dir_.Path() + "/./sound.qrv", dir_.File("hard.wav"), dir_.File("soft.wav")}) {
        SCOPED_TRACE(name);
        try {
            ops::ReplaceCommand(session_, Input({1}, name), ops::BackupWhen::Never);
            // Unlike FAIL, this does not return, so the remaining names are still tried.
            ADD_FAILURE() << "replaced an entry with the archive itself";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.SystemError(), platform::kSharingViolation) << error.what();
        }
        EXPECT_EQ(ArchiveBytes(), WorkedExample());
        EXPECT_EQ(Folder(), (std::vector<std::string>{"hard.wav", "soft.wav", "sound.qrv"}));
    }
}

TEST_F(ReplaceTest, AMissingAdditionalFileFailsWithTheOpenError) {
    Open(WorkedExample());
    try {
        ops::ReplaceCommand(session_, Input({0}, dir_.File("none.wav")), ops::BackupWhen::Never);
        FAIL();
    } catch (const platform::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + dir_.File("none.wav") + "\". No such file or directory");
    }
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
}

TEST_F(ReplaceTest, TheButtonBacksUpFirstEvenWhenTheSelectionIsRefused) {
    Open(WorkedExample());
    // This stays true for the second half too, so the missing backup there comes from
    // BackupWhen::Never and not from the setting.
    state_.backupEnabled = true;
    EXPECT_EQ(ops::ReplaceCommand(session_, Input({}, Additional({1})), ops::BackupWhen::FirstOfAll)
                  .outcome,
              ops::Outcome::Refused);
    EXPECT_EQ(ReadFile(archive_ + ".backup"), WorkedExample());

    // The menu command never backs up.
    platform::DeleteFile(archive_ + ".backup");
    ASSERT_EQ(
        ops::ReplaceCommand(session_, Input({0}, Additional({1})), ops::BackupWhen::Never).outcome,
        ops::Outcome::Done);
    EXPECT_FALSE(platform::FileExists(archive_ + ".backup"));
}

TEST_F(ReplaceTest, AResultPastTwoGigabytesIsRefusedBeforeWriting) {
    const std::int32_t size = WriteSparseArchive(50);
    Analyse();
    const std::string extra = dir_.File("big.wav");
    WriteFile(extra, Bytes{});
    // Extending the file with truncate leaves a hole, so no gigabytes are written. Widening size
    // first keeps the addition out of 32-bit range limits.
    ASSERT_EQ(::truncate(extra.c_str(), std::int64_t{size} + 100), 0);
    const auto before = std::filesystem::file_size(archive_);

    const ops::OperationResult result =
        ops::ReplaceCommand(session_, Input({0}, extra), ops::BackupWhen::Never);
    EXPECT_EQ(result.outcome, ops::Outcome::Refused);
    EXPECT_EQ(result.refusal, ops::TooLarge());
    // Comparing sizes avoids reading the huge archive into memory.
    EXPECT_EQ(std::filesystem::file_size(archive_), before);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"big.wav", "sound.qrv"}));
}

}  // namespace
}  // namespace qrv::test
