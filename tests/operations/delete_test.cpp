/*
 * Drives ops::DeleteCommand from selection to rewritten archive and checks what each outcome
 * leaves behind. A test opens an archive, which writes and analyses it, adjusts state_, the file
 * or the scripted dialog answer, and passes the selected rows through Input. The command checks
 * the selection and the file, asks for confirmation, makes a backup if enabled, writes the new
 * archive and analyses it again. Refusing, cancelling or failing to back up must leave the
 * original bytes, so those tests compare the folder and log as well as the archive.
 */
#include "operations/delete_entries.h"

#include <functional>

#include "operations/archive_checks.h"
#include "operations/backup.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using platform::BoxAnswer;

const char* const kConfirmText =
    "这个操作很危险且无法撤销，可能会导致游戏音乐紊乱，确认继续？（强烈建议开启文件备份）";

class DeleteTest : public OperationTest {};

TEST_F(DeleteTest, DeletingEntryZeroOfTheWorkedExample) {
    Open(WorkedExample());
    const ops::OperationResult result = ops::DeleteCommand(session_, Input({0}));

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    // Words are four bytes, low byte first. Byte 4 holds the size 2, bytes 8 and 9 the data, byte
    // 10 the table with the entry's position 4, byte 14 the count 1, and byte 18 the table's
    // position 10. The first word, 14, is the position just past the table.
    EXPECT_EQ(ArchiveBytes(), (Bytes{14, 0, 0, 0, 2,  0, 0, 0, 'I', 'D', 4, 0, 0, 0,  //
                                     1,  0, 0, 0, 10, 0, 0, 0}));
    ASSERT_EQ(dialogs_.Asked(), std::vector{ops::Question{ops::Question::Topic::DeleteEntries}});
    EXPECT_EQ(ops::QuestionText(dialogs_.Asked()[0]), kConfirmText);
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                                   "\r\n正在创建临时文件...", "开始重新定义文件...",
                                   "开始将数据写入新的QRV文件...", "新的QRV文件数据写入完毕!"}));
    // Stops here if there is no analysis, as the next line dereferences it.
    ASSERT_TRUE(result.analysis.has_value());
    EXPECT_EQ(result.analysis->outcome, core::AnalysisOutcome::Listed);
    EXPECT_TRUE(state_.analysed);
    EXPECT_FALSE(state_.verboseAnalysis);  // the re-analysis was quiet, and later ones are too
    EXPECT_EQ(listing_.RowCount(), 1u);
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
}

TEST_F(DeleteTest, EveryContiguousRunLeavesTheOtherEntriesInOrder) {
    const std::vector<Bytes> entries = SampleEntries();
    // Rows in a run are ascending and without gaps, because the loop below works out what is kept
    // from the first and last row alone. The run of all five must stay last for the size check
    // after the loop.
    const std::vector<std::vector<std::size_t>> runs = {
        {0}, {1}, {4}, {1, 2, 3}, {3, 4}, {0, 1, 2, 3, 4},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE("first " + std::to_string(run[0]) + ", " + std::to_string(run.size()));
        Open(BuildArchive(entries));
        ASSERT_EQ(ops::DeleteCommand(session_, Input(run)).outcome, ops::Outcome::Done);
        std::vector<Bytes> kept;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // For the run 1, 2, 3 this keeps entries 0 and 4.
            if (i < run.front() || i > run.back()) {
                kept.push_back(entries[i]);
            }
        }
        EXPECT_EQ(ArchiveBytes(), BuildArchive(kept));
        EXPECT_EQ(listing_.RowCount(), kept.size());
    }
    // With no entries, three 4-byte words remain: the first word, the count and the table's
    // position.
    EXPECT_EQ(ArchiveBytes().size(), 12u);  // the last run deleted everything
}

TEST_F(DeleteTest, RefusalsTouchNoFileAndAskNothing) {
    Bytes inconsistent = BuildArchive(SampleEntries());
    // Byte 16 follows the first word (4 bytes) and entries 0 and 1, which take 12 bytes together:
    // two 4-byte size words and 4 bytes of data.
    PutWord(inconsistent, 16, 299);  // entry 2's stored size word (listed: 300)
    struct Case {
        const char* name;
        std::vector<std::size_t> selection;
        // Runs after the archive is opened and analysed, so it can make the file or the state
        // disagree with that analysis.
        std::function<void()> prepare;
        ops::Refusal refusal;
    };
    const std::vector<Case> cases = {
        {"no selection", {}, [] {}, ops::Notice("请先选择要删除的文件！")},
        {"gap in the run",
         {1, 2, 4},
         [] {},
         ops::ErrorRefusal("只能对单个文件或连续的一段文件进行此操作！")},
        {"not analysed since opened", {1}, [&] { state_.analysed = false; }, ops::NotAnalysed()},
        {"changed by another program",
         {1},
         [&] {
             // One extra byte at the end changes the file's length and leaves the earlier bytes as
             // they were.
             Bytes grown = BuildArchive(SampleEntries());
             grown.push_back(0);
             WriteFile(archive_, grown);
         },
         ops::ChangedSinceAnalysis()},
        {"table value changed, same length",
         {1},
         [&] {
             Bytes changed = BuildArchive(SampleEntries());
             // The last word gives the table's position. Positions in the table are 4 bytes each,
             // so table + 8 is entry 2's. Raising it by one keeps the length the same, so
             // comparing file sizes would not reveal the change.
             const auto table = static_cast<std::size_t>(GetWord(changed, changed.size() - 4));
             PutWord(changed, table + 8, GetWord(changed, table + 8) + 1);
             WriteFile(archive_, changed);
         },
         ops::ChangedSinceAnalysis()},
        {"kept entry inconsistent",
         {0},
         [&] {
             WriteFile(archive_, inconsistent);
             // Analysing again makes the listing match this file, so the refusal comes from entry
             // 2 itself and not from a change since the analysis. Entry 2 matters because deleting
             // entry 0 would keep it.
             Analyse();
         },
         ops::InconsistentEntry(2)},
    };
    // With backups on, a folder holding just the archive also shows that the refusal came before
    // any backup was made.
    state_.backupEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening afresh undoes what the previous case did to the file and to state_.
        Open(BuildArchive(SampleEntries()));
        c.prepare();
        // Read after prepare, since several cases change the archive themselves.
        const Bytes before = ArchiveBytes();
        dialogs_.Forget();
        ExpectRefused(ops::DeleteCommand(session_, Input(c.selection)), c.refusal);
        EXPECT_EQ(ArchiveBytes(), before);
        EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
        EXPECT_TRUE(log_.Messages().empty());
    }
}

// The counterpart of the refusal for a kept entry: the same wrong size word, 299 for 300, does no
// harm when its entry is the one being removed.
TEST_F(DeleteTest, AnInconsistentEntryCanItselfBeDeleted) {
    Bytes archive = BuildArchive(SampleEntries());
    PutWord(archive, 16, 299);  // entry 2's stored size word
    Open(archive);
    ASSERT_EQ(ops::DeleteCommand(session_, Input({2})).outcome, ops::Outcome::Done);
    std::vector<Bytes> kept = SampleEntries();
    kept.erase(kept.begin() + 2);
    EXPECT_EQ(ArchiveBytes(), BuildArchive(kept));
}

TEST_F(DeleteTest, CancellingChangesNothing) {
    Open(WorkedExample());
    // Backups are on so that the folder check proves the question is asked before the backup is
    // made.
    state_.backupEnabled = true;
    dialogs_.Answer(BoxAnswer::Cancel);
    EXPECT_EQ(ops::DeleteCommand(session_, Input({0})).outcome, ops::Outcome::Cancelled);
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
    EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(DeleteTest, FilesOfTheUserBesideTheArchiveSurvive) {
    // Both names look like ones a rewrite might pick for its temporary output, so they must be
    // neither overwritten nor removed.
    WriteFile(dir_.File("temp"), std::string("user data"));
    WriteFile(dir_.File("sound.qrv.new"), std::string("more user data"));
    Open(WorkedExample());
    ASSERT_EQ(ops::DeleteCommand(session_, Input({1})).outcome, ops::Outcome::Done);
    const std::string userData = "user data";
    EXPECT_EQ(ReadFile(dir_.File("temp")), Bytes(userData.begin(), userData.end()));
    EXPECT_EQ(Folder(), (std::vector<std::string>{"sound.qrv", "sound.qrv.new", "temp"}));
}

// The result says whether the backup was made or kept, for qrv's summary.
TEST_F(DeleteTest, BackupIsMadeOnceBeforeTheFirstChange) {
    Open(BuildArchive(SampleEntries()));
    const Bytes original = ArchiveBytes();
    state_.backupEnabled = true;
    const ops::OperationResult first = ops::DeleteCommand(session_, Input({0}));
    ASSERT_EQ(first.outcome, ops::Outcome::Done);
    // The flag is true when this command made the backup and false, as in the second deletion,
    // when an existing one was kept.
    EXPECT_EQ(first.backup, (ops::BackupNote{archive_ + ".backup", true}));
    EXPECT_EQ(log_.Messages().at(0), "正在备份QRV文件，请稍候...");
    EXPECT_EQ(log_.Messages().at(1), "QRV文件已备份：" + archive_ + ".backup");
    // Row 0 is now what was entry 1. The archive has already changed once, so a refreshed backup
    // would no longer equal the original.
    const ops::OperationResult second = ops::DeleteCommand(session_, Input({0}));
    ASSERT_EQ(second.outcome, ops::Outcome::Done);
    EXPECT_EQ(second.backup, (ops::BackupNote{archive_ + ".backup", false}));
    EXPECT_EQ(ReadFile(archive_ + ".backup"), original);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"sound.qrv", "sound.qrv.backup"}));

    // With backups off, none is made and nothing about it is logged.
    platform::DeleteFile(archive_ + ".backup");
    state_.backupEnabled = false;
    // Cleared so that the first message below belongs to the third deletion.
    log_.Clear();
    const ops::OperationResult off = ops::DeleteCommand(session_, Input({0}));
    ASSERT_EQ(off.outcome, ops::Outcome::Done);
    EXPECT_FALSE(off.backup);
    EXPECT_EQ(log_.Messages().at(0), "\r\n正在创建临时文件...");
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
}

TEST_F(DeleteTest, AFailedBackupStopsTheDeletion) {
    Open(WorkedExample());
    state_.backupEnabled = true;
    // Both kinds of call report a full disk, so the copy for the backup cannot be completed.
    platform::faults::FailNth(platform::Call::Write, 1, ENOSPC, true);
    platform::faults::FailNth(platform::Call::Allocate, 1, ENOSPC);
    EXPECT_THROW(ops::DeleteCommand(session_, Input({0})), platform::Error);
    // Reset before the files are read back, so that no injected failure reaches the checks.
    platform::faults::Reset();
    // The log ends with the cancellation and has no line about creating the temporary file: the
    // deletion itself did not begin.
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"正在备份QRV文件，请稍候...",
                                                         "QRV文件备份失败！本次操作已取消。"}));
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
}

}  // namespace
}  // namespace qrv::test
