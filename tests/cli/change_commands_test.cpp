/*
 * Runs the commands that change an archive and compares their exit codes, their messages and the
 * bytes they leave. Most tests go through RunQrv and judge a run by its results;
 * ReadsAfterTheChange runs a command inside the test process instead, where the fault hooks can
 * count its reads. The fixture gives each test a folder of its own, and a.qrv is written afresh
 * wherever a run must start from known bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/commands.h"
#include "platform/fault_injection.h"
#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

class ChangeCommandsTest : public ::testing::Test {
  protected:
    // Overwrites a.qrv and returns its path, so that a call can stand directly in a list of
    // arguments. The loops below call it before each run, because the run before may have changed
    // the archive.
    std::string Archive(const Bytes& bytes) {
        WriteFile(archive_, bytes);
        return archive_;
    }
    // The name is the same on each call, so a second call replaces the first file's contents. The
    // file then also appears in Folder().
    std::string File(const Bytes& bytes) {
        WriteFile(dir_.File("new.wav"), bytes);
        return dir_.File("new.wav");
    }
    std::vector<std::string> Folder() const { return dir_.Names(); }

    TempDir dir_;
    // Built from dir_, which must stay declared above it: members are initialised in the order of
    // their declaration.
    std::string archive_ = dir_.File("a.qrv");
};

// Runs a change command of qrv in this process; returns how many reads it made after its
// last rename or removal of a file, that is after the change was in place.
long ReadsAfterTheChange(std::vector<std::string> args) {
    CLI::App app;
    cli::Runner run;
    cli::AddDeleteCommand(app, run);
    cli::AddReplaceCommand(app, run);
    cli::AddAppendCommand(app, run);
    cli::AddImportCommand(app, run);
    // The parser takes the first argument as the program's name. It has to go in before the
    // pointers below are taken, since an insertion can move the strings and leave the pointers
    // dangling.
    args.insert(args.begin(), "qrv");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    app.parse(static_cast<int>(argv.size()), argv.data());
    namespace faults = platform::faults;
    // Reset after parsing, so that the counts cover run() alone.
    faults::Reset();
    long readsBefore = 0;
    faults::SetHook([&](platform::Call kind) {
        // Each rename or removal moves the mark, so the last one decides: with 12 reads in all and
        // 9 of them before the last rename, 3 are returned. A run without any rename or removal
        // would return all its reads.
        if (kind == platform::Call::Rename || kind == platform::Call::Unlink) {
            readsBefore = faults::Count(platform::Call::Read);
        }
    });
    EXPECT_EQ(run(), cli::kExitSuccess);
    const long reads = faults::Count(platform::Call::Read) - readsBefore;
    faults::Reset();
    return reads;
}

// The analysis that ends a change lists nothing, so it reads no entry's data: its reads
// are as many for an archive of 40 entries as for one of 3 (each entry too far from the
// next for one read to take in two).
TEST_F(ChangeCommandsTest, TheClosingAnalysisReadsNoEntryData) {
    const std::string folder = dir_.File("edited");
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/0.WAV", Bytes(3, 'e'));
    // 262,144 bytes an entry, which is what keeps neighbouring entries out of one read.
    Bytes entry(256 << 10, 0);
    entry[0] = 'R';
    for (const std::vector<std::string>& command : {std::vector<std::string>{"delete", "0"},
                                                    {"replace", "0", "FILE"},
                                                    {"append", "FILE"},
                                                    {"import", folder}}) {
        SCOPED_TRACE(command[0]);
        std::vector<long> reads;
        // One read for each entry would make the second count larger by 37, so equal counts rule
        // it out.
        for (const std::size_t count : {3, 40}) {
            std::vector<std::string> args{command[0],
                                          Archive(BuildArchive(std::vector<Bytes>(count, entry)))};
            for (std::size_t i = 1; i < command.size(); ++i) {
                // "FILE" is swapped for a real path only here, so the new file is written just for
                // the commands that take one.
                args.push_back(command[i] == "FILE" ? File(Bytes{'I', 'D', '3'}) : command[i]);
            }
            reads.push_back(ReadsAfterTheChange(args));
        }
        EXPECT_EQ(reads[0], reads[1]);
    }
}

TEST_F(ChangeCommandsTest, EachCommandGivesTheArchiveTheWindowWould) {
    // The empty third entry lies inside the run 1 to 3 that one case deletes, and is carried along
    // unchanged by the replacement of entry 1.
    const std::vector<Bytes> five = {{1}, {2, 2}, {}, {4, 4, 4, 4}, {5}};
    // The first case spells out its result byte by byte, so that it does not rest on BuildArchive
    // as the others do.
    const struct {
        const char* name;
        Bytes before;
        std::vector<std::string> args;  // after the archive; "FILE" is the new file
        Bytes file;
        Bytes after;
        std::string summary;
    } cases[] = {
        {"delete entry 0",
         WorkedExample(),
         {"delete", "0"},
         {},
         Bytes{14, 0, 0, 0, 2, 0, 0, 0, 'I', 'D', 4, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0},
         "已删除第0个文件，QRV文件现有1个文件\n"},
        {"delete a run",
         BuildArchive(five),
         {"delete", "1", "3"},
         {},
         BuildArchive({{1}, {5}}),
         "已删除第1至3个文件，QRV文件现有2个文件\n"},
        {"replace entry 1",
         BuildArchive(five),
         {"replace", "1", "FILE"},
         {9, 9, 9},
         BuildArchive({{1}, {9, 9, 9}, {}, {4, 4, 4, 4}, {5}}),
         "已替换第1个文件，QRV文件现有5个文件\n"},
        {"append",
         WorkedExample(),
         {"append", "FILE"},
         {'z'},
         BuildArchive({{'R', 'I', 'F'}, {'I', 'D'}, {'z'}}),
         "已追加第2个文件，QRV文件现有3个文件\n"},
    };
    for (const auto& c : cases) {
        // The quiet run must leave the same bytes as the plain one: -q takes away the summary and
        // nothing else.
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ""));
            std::vector<std::string> args{c.args[0], Archive(c.before)};
            for (std::size_t i = 1; i < c.args.size(); ++i) {
                args.push_back(c.args[i] == "FILE" ? File(c.file) : c.args[i]);
            }
            if (quiet) {
                args.push_back("-q");
            }
            const ProcessResult result = RunQrv(args);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, quiet ? "" : c.summary);
            EXPECT_EQ(ReadFile(archive_), c.after);
        }
    }
}

TEST_F(ChangeCommandsTest, RefusalsExitOneAndChangeNothing) {
    // The table holds only paths; the archive itself is written in the loop, anew for each case.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"no such entry", {"delete", archive_, "2"}, "错误：没有第2个文件（共2个文件）\n"},
        {"run past the end", {"delete", archive_, "1", "2"}, "错误：没有第2个文件（共2个文件）\n"},
        {"replace no such entry",
         {"replace", archive_, "5", archive_},
         "错误：没有第5个文件（共2个文件）\n"},
        {"replace with the archive itself",
         {"replace", archive_, "0", archive_},
         "Cannot open file \"" + archive_ + "\". The file is already in use.\n"},
        {"append the archive itself",
         {"append", archive_, archive_},
         "Cannot open file \"" + archive_ + "\". The file is already in use.\n"},
        {"append a missing file, backups asked for",
         {"append", archive_, dir_.File("none.wav"), "--backup"},
         "错误：附加文件不存在!\n"},
        {"restore without a backup", {"restore", archive_}, "没有找到当前QRV文件的备份文件！\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Archive(WorkedExample());
        const ProcessResult result = RunQrv(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadFile(archive_), WorkedExample());
        // A single name shows that no temporary file stays behind, and no backup either, even
        // where --backup was given. For this to hold, no case may use File(), which would add
        // new.wav.
        EXPECT_EQ(Folder(), std::vector<std::string>{"a.qrv"});
    }
    Bytes damaged = WorkedExample();
    // Position 1000 is far beyond the 33 bytes of the example, so the archive cannot be analysed
    // at all, unlike the damage in the next test.
    PutWord(damaged, 0, 1000);
    Archive(damaged);
    const ProcessResult result = RunQrv({"delete", archive_, "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "错误：QRV文件已损坏（文件大小定义(1)超出文件范围），无法分析！\n");
    EXPECT_EQ(ReadFile(archive_), damaged);
}

// A damaged archive's refusal sends the user to qrv's own check.
TEST_F(ChangeCommandsTest, ADamagedArchiveIsRefusedNamingQrvVerify) {
    Bytes damaged = BuildArchive({Bytes(5, 'a'), Bytes(2, 'b')});
    // Position 13 is the archive's first word (4 bytes), entry 0's size word (4) and its data (5).
    // A different length for entry 0 moves it.
    PutWord(damaged, 13, 1);  // entry 1's size word; its listed size is 2
    Archive(damaged);
    const ProcessResult result = RunQrv({"delete", archive_, "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "QRV文件已损坏：第1个文件的大小与文件偏移表不符，无法进行此操作！（可用 qrv verify "
              "检查）\n");
    EXPECT_EQ(ReadFile(archive_), damaged);
}

TEST_F(ChangeCommandsTest, UsageErrorsExitTwo) {
    Archive(WorkedExample());
    // Exit code 2 is for a command line that makes no sense by itself, such as a run from 1 back
    // to 0; an entry that the archive merely lacks gives 1, as above.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"delete", archive_},
                                               {"delete", archive_, "1", "0"},
                                               {"delete", archive_, "x"},
                                               {"replace", archive_, "0"},
                                               {"append", archive_},
                                               {"restore"}}) {
        EXPECT_EQ(RunQrv(args).exitCode, 2) << args[0];
    }
    EXPECT_EQ(ReadFile(archive_), WorkedExample());
}

// An entry number is digits only: a sign, a fraction or a number too large to hold is
// a usage error naming the argument, never wrapped round into another number.
TEST_F(ChangeCommandsTest, EntryNumbersAreParsedStrictly) {
    Archive(WorkedExample());
    // "-0" is refused although entry 0 exists, and the twenty nines are more than 64 bits can
    // hold, the largest such number being 18446744073709551615.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"delete", archive_, "-1"}, "FIRST"},
        {{"delete", archive_, "+1"}, "FIRST"},
        {{"delete", archive_, "1.5"}, "FIRST"},
        {{"delete", archive_, "0", "-1"}, "LAST"},
        {{"delete", archive_, "99999999999999999999"}, "FIRST"},
        {{"replace", archive_, "-0", archive_}, "NUMBER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const ProcessResult result = RunQrv(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        // This message would mean that the number had been accepted and looked up in the archive.
        EXPECT_EQ(result.err.find("错误：没有第"), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadFile(archive_), WorkedExample());
    // A well-formed number past the end is still "no such entry".
    EXPECT_EQ(RunQrv({"delete", archive_, "18446744073709551615"}).err,
              "错误：没有第18446744073709551615个文件（共2个文件）\n");
}

TEST_F(ChangeCommandsTest, BackupIsOneGenerationAndRestoreConsumesIt) {
    // The archive goes from {1}, {2}, {3} to {2}, {3}, then to {2}, {3}, {7}, and back to the
    // start.
    const Bytes original = BuildArchive({{1}, {2}, {3}});
    Archive(original);
    // The summary says where the backup is, and that a second one was not made.
    const ProcessResult deletion = RunQrv({"delete", archive_, "0", "--backup"});
    ASSERT_EQ(deletion.exitCode, 0);
    EXPECT_EQ(deletion.err,
              "已删除第0个文件，QRV文件现有2个文件；已备份到" + archive_ + ".backup\n");
    const ProcessResult append = RunQrv({"append", archive_, File({7}), "--backup", "-v"});
    ASSERT_EQ(append.exitCode, 0);
    // With -v the log comes out as well, so the summary is searched for instead of compared with
    // the whole output.
    EXPECT_NE(append.err.find("已追加第2个文件，QRV文件现有3个文件；备份已存在，保留原备份：" +
                              archive_ + ".backup\n"),
              std::string::npos)
        << append.err;
    // The backup still holds the state before the first change, not the {2}, {3} that the append
    // started from.
    EXPECT_EQ(ReadFile(archive_ + ".backup"), original);
    EXPECT_EQ(ReadFile(archive_), BuildArchive({{2}, {3}, {7}}));

    const ProcessResult restore = RunQrv({"restore", archive_, "-v"});
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(restore.err,
              "正在使用备份文件恢复QRV文件...\nQRV文件恢复完毕! 备份文件已经被删除!\n"
              "已用备份文件恢复QRV文件，QRV文件现有3个文件\n");
    EXPECT_EQ(ReadFile(archive_), original);
    // The backup is gone after the restore; new.wav is the appended file, which the commands leave
    // in place.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"a.qrv", "new.wav"}));
}

TEST_F(ChangeCommandsTest, VerbosePrintsTheOperationsLog) {
    const ProcessResult result = RunQrv({"delete", Archive(WorkedExample()), "1", "-v"});
    EXPECT_EQ(result.exitCode, 0);
    // The log opens with an empty line, and the summary comes after its last step.
    EXPECT_EQ(result.err,
              "\n正在创建临时文件...\n开始重新定义文件...\n开始将数据写入新的QRV文件...\n"
              "新的QRV文件数据写入完毕!\n已删除第1个文件，QRV文件现有1个文件\n");
}

}  // namespace
}  // namespace qrv::test
