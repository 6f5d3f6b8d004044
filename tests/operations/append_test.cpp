/*
 * Runs the append command on archives in a test folder and compares the archive's bytes, the log
 * and the folder afterwards. The fixture writes and analyses an archive first, and the command
 * relies on what that analysis left in the shared state, so a cleared flag or an exchanged file
 * makes it refuse. Refusals come back in the result, while giving the archive as its own
 * additional file throws. The last tests leave work files beside the archive and check what the
 * next analysis does with them.
 */
#include "operations/append_entry.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/rollback_record.h"
#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

class AppendTest : public OperationTest {};

TEST_F(AppendTest, AppendingOneByteToTheWorkedExample) {
    Open(WorkedExample());
    const std::string extra = Additional({'z'});
    const ops::OperationResult result =
        ops::AppendCommand(session_, Input({}, extra), ops::BackupWhen::Never);

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    Bytes expected = WorkedExample();
    // The first 17 bytes hold the leading word and the two old entries, whose places do not
    // change. What followed them, the old table, is overwritten by the new entry.
    expected.resize(17);
    // The leading word points at the entry count, which now lies behind the new entry and three
    // offsets: 22 + 3 * 4 = 34.
    PutWord(expected, 0, 34);
    PutWord(expected, 17, 1);
    expected.push_back('z');
    // The table starts at 22, right after the 'z' at 21: the offsets of the three entries, their
    // count, and the table's own start. Together that is 17 + 4 + 1 + 5 * 4 = 42 bytes. PutWord at
    // the end of the bytes lengthens them.
    for (std::int32_t word : {4, 11, 17, 3, 22}) {
        PutWord(expected, expected.size(), word);
    }
    EXPECT_EQ(ArchiveBytes(), expected);
    EXPECT_EQ(ArchiveBytes().size(), 42u);
    EXPECT_TRUE(dialogs_.Asked().empty());  // no confirmation
    // The order matters as much as the texts: the work file is announced before the archive is
    // written, and its removal comes before the closing message. Messages keep their leading line
    // break here.
    EXPECT_EQ(log_.Messages(),
              (std::vector<std::string>{
                  "往“" + archive_ + "”中加入附加文件“" + extra + "”至文件末尾",
                  "\r\n正在创建临时文件...", "附加文件文件大小：1", "正在将数据写入QRV文件...",
                  "数据已写入QRV文件!", "临时文件已经删除", "写入完毕!"}));
    ASSERT_TRUE(result.analysis.has_value());
    // The closing analysis has filled the listing again, with the two old entries and the new one.
    EXPECT_EQ(listing_.RowCount(), 3u);
    EXPECT_FALSE(state_.verboseAnalysis);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
}

TEST_F(AppendTest, AppendsMatchABuiltArchive) {
    const struct {
        std::vector<Bytes> entries;
        Bytes added;
    } cases[] = {
        {{}, Bytes(5, 'R')},  // to an empty archive: size + 20 bytes
        {{}, Bytes{}},        // an empty file: a bare size word 0
        {SampleEntries(), Bytes{}},
        {SampleEntries(), Bytes(1000, 'I')},
    };
    for (const auto& c : cases) {
        Open(BuildArchive(c.entries));
        ASSERT_EQ(
            ops::AppendCommand(session_, Input({}, Additional(c.added)), ops::BackupWhen::Never)
                .outcome,
            ops::Outcome::Done);
        std::vector<Bytes> expected = c.entries;
        expected.push_back(c.added);
        // An appended archive must equal one built with the same entries from the start, byte for
        // byte, so neither a gap nor a piece of the old table may stay behind.
        EXPECT_EQ(ArchiveBytes(), BuildArchive(expected));
    }
}

// The button backs the archive up first of all, so with the archive there the backup
// is made, and stays, before the additional file is found missing. What is missing is
// told in the log and held by the refusal, which the front ends then do not repeat.
TEST_F(AppendTest, MissingFilesAreLoggedAndOnlyTheButtonsBackupIsMade) {
    // Opened once for the whole table, as none of the cases may change the archive.
    Open(WorkedExample());
    const std::string extra = Additional({1});
    const std::string backupMade = "QRV文件已备份：" + archive_ + ".backup";
    const struct {
        std::string archive;
        std::string additional;
        std::vector<std::string> lines;
        // Two missing files make two messages in the log but a single refusal, its lines joined by
        // a line break.
        std::string refusal;
    } cases[] = {
        {dir_.File("none.qrv"), extra, {"错误：QRV文件不存在!"}, "错误：QRV文件不存在!"},
        {archive_,
         dir_.File("none.wav"),
         {"正在备份QRV文件，请稍候...", backupMade, "错误：附加文件不存在!"},
         "错误：附加文件不存在!"},
        {dir_.File("none.qrv"),
         "",
         {"错误：QRV文件不存在!", "错误：附加文件不存在!"},
         "错误：QRV文件不存在!\n错误：附加文件不存在!"},
    };
    state_.backupEnabled = true;
    for (const auto& c : cases) {
        log_.Clear();
        const ops::CommandInput input{.archivePath = c.archive, .additionalPath = c.additional};
        const ops::OperationResult result =
            ops::AppendCommand(session_, input, ops::BackupWhen::FirstOfAll);
        EXPECT_EQ(result.outcome, ops::Outcome::Refused);
        ops::Refusal refusal = ops::ErrorRefusal(c.refusal);
        refusal.inLog = true;
        EXPECT_EQ(result.refusal, refusal);
        EXPECT_EQ(log_.Messages(), c.lines);
        EXPECT_EQ(ArchiveBytes(), WorkedExample());
        std::vector<std::string> folder{"extra.wav", "sound.qrv"};
        if (c.archive == archive_) {
            folder.push_back("sound.qrv.backup");
            EXPECT_EQ(ReadFile(archive_ + ".backup"), WorkedExample());
        }
        EXPECT_EQ(Folder(), folder);
        // Without this, the backup made in the second case would still lie in the folder when the
        // third case expects none.
        platform::DeleteFile(archive_ + ".backup");
    }
}

TEST_F(AppendTest, WordsNotReadFromThisArchiveAreNeverWritten) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        ops::Refusal refusal;
    } cases[] = {
        {"opened, not analysed", [&] { state_.analysed = false; }, ops::NotAnalysed()},
        {"another archive was analysed",
         [&] {
             // The file is exchanged behind the analysis, so the state still holds the offsets of
             // the worked example. Writing by them would put the new entry and table in the wrong
             // places of this archive.
             WriteFile(archive_, BuildArchive({{1, 2, 3}}));
         },
         ops::ChangedSinceAnalysis()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WorkedExample());
        c.prepare();
        // Read after prepare, because the second case changes the archive itself; what counts is
        // that the command adds no change of its own.
        const Bytes before = ArchiveBytes();
        dialogs_.Forget();
        ExpectRefused(
            ops::AppendCommand(session_, Input({}, Additional({1})), ops::BackupWhen::Never),
            c.refusal);
        EXPECT_EQ(ArchiveBytes(), before);
    }
}

TEST_F(AppendTest, TheArchiveItselfIsRefusedAsAdditionalFile) {
    Open(WorkedExample());
    // A hard link is a second path to the same file, so comparing names would miss it; the refusal
    // has to go by the file's identity.
    ASSERT_EQ(::link(archive_.c_str(), dir_.File("hard.wav").c_str()), 0);
    for (const std::string& name : {archive_, dir_.File("hard.wav")}) {
        EXPECT_THROW(ops::AppendCommand(session_, Input({}, name), ops::BackupWhen::Never),
                     platform::Error);
        EXPECT_EQ(ArchiveBytes(), WorkedExample());
        EXPECT_EQ(Folder(), (std::vector<std::string>{"hard.wav", "sound.qrv"}));
    }
}

TEST_F(AppendTest, AResultPastTwoGigabytesIsRefusedBeforeWriting) {
    // Positions are stored as signed 32-bit words, which end at 2147483647. A sparse file comes
    // near that size without filling the disk, and 100 more bytes with their words go past it.
    WriteSparseArchive(50);
    Analyse();
    const auto before = std::filesystem::file_size(archive_);
    ExpectRefused(ops::AppendCommand(session_, Input({}, Additional(Bytes(100, 'a'))),
                                     ops::BackupWhen::Never),
                  ops::TooLarge());
    // Comparing the size avoids reading some two gigabytes back into memory.
    EXPECT_EQ(std::filesystem::file_size(archive_), before);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
}

// When the writes fail and so does putting the old bytes back (or the program is
// killed), the record stays; the next analysis rolls the archive back and says so.
TEST_F(AppendTest, AnInterruptedAppendIsRolledBackByTheNextAnalysis) {
    Open(WorkedExample());
    const std::string extra = Additional(Bytes(64, 'k'));
    InterruptAppend(extra);
    // Both preconditions are asserted, since an archive left whole or a missing record would let
    // the recovery checks below prove nothing.
    ASSERT_NE(ArchiveBytes(), WorkedExample());  // half written
    ASSERT_EQ(core::FindWorkFiles(archive_).size(), 1u);

    log_.Clear();
    // With the verbose lines off, the recovery must still be told, and its message must be the
    // only one.
    state_.verboseAnalysis = false;
    EXPECT_EQ(core::AnalyseArchive(archive_, qrv::core::OptionsOf(state_), state_, listing_, log_)
                  .outcome,
              core::AnalysisOutcome::Listed);
    EXPECT_EQ(log_.Messages(),
              std::vector<std::string>{"发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！"});
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
}

TEST_F(AppendTest, WorkFilesInUseAreLeftAloneAndDamagedRecordsRemoved) {
    Open(WorkedExample());
    // This stream stays open until the test ends, and that is what marks its file as in use during
    // the analysis.
    auto inUse = core::CreateWorkFile(archive_, core::WorkKind::Rebuild);
    {
        // The inner block closes this file before the analysis, so it is not in use. Its 30 equal
        // bytes make no valid record, and nothing may be rolled back from it.
        auto cutShort = core::CreateWorkFile(archive_, core::WorkKind::Rollback);
        const Bytes half(30, 0x51);
        cutShort.Write(half.data(), half.size());
    }
    log_.Clear();
    Analyse();
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(core::FindWorkFiles(archive_).size(), 1u);
    // The count alone would not tell which file survived; the path shows that it is the open one.
    EXPECT_EQ(core::FindWorkFiles(archive_).at(0).path, inUse.Path());
}

}  // namespace
}  // namespace qrv::test
