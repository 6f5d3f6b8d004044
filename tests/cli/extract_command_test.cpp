#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/file_helpers.h"
#include "platform/file_stream.h"
#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

using Files = std::map<std::string, Bytes>;

class ExtractCommandTest : public ::testing::Test {
  protected:
    ExtractCommandTest() { WriteFile(archive_, BuildArchive(entries_)); }

    Files FilesIn(const std::string& folder) const {
        Files files;
        for (const std::string& name : platform::ListDirectory(folder)) {
            files[name] = ReadFile(folder + "/" + name);
        }
        return files;
    }

    TempDir dir_;
    std::string archive_ = dir_.File("sound.qrv");
    std::string out_ = dir_.File("out");
    // WAV, empty, MP3, unknown.
    std::vector<Bytes> entries_{Bytes{'R', 'I', 'F', 'F', 9}, Bytes{}, Bytes{'I', 'D', '3'},
                                Bytes{0x01, 0x02}};
};

TEST_F(ExtractCommandTest, AllOrListedEntriesAreWrittenUnderTheirNames) {
    const ProcessResult all = RunQrv({"extract", archive_, out_});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.err, "已提取4个文件到" + out_ + "\n");
    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV", entries_[0]},
                                    {"1.未知", entries_[1]},
                                    {"2.MP3", entries_[2]},
                                    {"3.未知", entries_[3]}}));

    const std::string some = dir_.File("some");
    const ProcessResult listed = RunQrv({"extract", archive_, some, "--entries", "3,0,2-3"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(FilesIn(some),
              (Files{{"0.WAV", entries_[0]}, {"2.MP3", entries_[2]}, {"3.未知", entries_[3]}}));
}

TEST_F(ExtractCommandTest, NoTypesNamesFilesNA) {
    const ProcessResult result =
        RunQrv({"extract", "--no-types", archive_, out_, "--entries", "1-2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FilesIn(out_), (Files{{"1.NA", entries_[1]}, {"2.NA", entries_[2]}}));
}

TEST_F(ExtractCommandTest, VerbosePrintsTheLogOnStderr) {
    const ProcessResult result = RunQrv({"extract", "-v", archive_, out_, "--entries", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(
        result.err.find("\n开始提取QRV文件包内指定文件... \n储存路径为：" + out_ + "\n提取完毕!\n"),
        std::string::npos)
        << result.err;
}

// Malformed lists, signs, fractions and numbers too large to hold are usage errors that
// name the option, never "no such entry".
TEST_F(ExtractCommandTest, ABadListIsAUsageError) {
    for (const std::string list :
         {"", "a", "1-", "-1", "3-2", "1,,2", "1, 2", "+1", "1-2-3", "1,", "1.5", "0-+2", "2.0",
          "18446744073709551616", "0-99999999999999999999999", "1e3"}) {
        SCOPED_TRACE("--entries \"" + list + "\"");
        const ProcessResult result = RunQrv({"extract", archive_, out_, "--entries", list});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.rfind("--entries: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("没有第"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

// Well-formed numbers past the last entry, up to the largest one that can be held.
TEST_F(ExtractCommandTest, NumbersOutsideTheListingWriteNothing) {
    const struct {
        std::string list;
        std::string number;
    } cases[] = {{"0,4", "4"}, {"2-9", "9"}, {"18446744073709551615", "18446744073709551615"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--entries " + c.list);
        const ProcessResult result = RunQrv({"extract", archive_, out_, "--entries", c.list});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "错误：没有第" + c.number + "个文件（共4个文件）\n");
    }
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

// --- What is already at an entry's name ----------------------------------------------------

// The modification time of the name itself, a link not followed, in nanoseconds.
std::int64_t ModifiedAt(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

// Entry 2 ("2.MP3") against what is at its name, with each choice: what qrv prints, its
// exit code, and what the name then holds. The other entries' names are free, and are
// written only when the extraction goes ahead. A file that qrv leaves has the same
// modification time (set in the past) as before.
TEST_F(ExtractCommandTest, WhatIsAtAnEntrysNameIsLeftReplacedOrRefusesAsAsked) {
    enum class There { Nothing, Equal, Edited, Link, Folder };
    enum class After { Entry, AsBefore };
    const std::string name = out_ + "/2.MP3";
    const std::string target = dir_.File("target.mp3");  // the link's, holding the entry
    const std::string refusedLast =
        "没有提取任何文件：加 --overwrite 替换这些文件，或加 --skip-existing "
        "保留它们、提取其余文件\n";
    const std::string all = "已提取4个文件到" + out_;
    const std::string others = "已提取3个文件到" + out_;
    const struct {
        There there;
        std::string flag;
        int exitCode;
        std::string err;  // exactly, or for a failure what it contains
        After after;
        std::size_t files;  // in the folder, the planted one included
    } cases[] = {
        {There::Nothing, "", 0, all + "\n", After::Entry, 4},
        {There::Nothing, "--overwrite", 0, all + "\n", After::Entry, 4},
        {There::Nothing, "--skip-existing", 0, all + "\n", After::Entry, 4},
        {There::Equal, "", 0, others + "，1个已相同未改写\n", After::AsBefore, 4},
        {There::Equal, "--overwrite", 0, others + "，1个已相同未改写\n", After::AsBefore, 4},
        {There::Equal, "--skip-existing", 0, others + "，1个已相同未改写\n", After::AsBefore, 4},
        {There::Edited, "", 1, "已存在且内容不同：" + name + "\n" + refusedLast, After::AsBefore,
         1},
        {There::Edited, "--overwrite", 0, all + "，其中1个替换了内容不同的文件\n", After::Entry, 4},
        {There::Edited, "--skip-existing", 0, others + "，1个内容不同已保留\n", After::AsBefore, 4},
        {There::Link, "", 1, "已存在且不是普通文件：" + name + "\n" + refusedLast, After::AsBefore,
         1},
        {There::Link, "--overwrite", 0, all + "，其中1个替换了内容不同的文件\n", After::Entry, 4},
        {There::Link, "--skip-existing", 0, others + "，1个内容不同已保留\n", After::AsBefore, 4},
        {There::Folder, "", 1, "已存在且不是普通文件：" + name + "\n" + refusedLast,
         After::AsBefore, 1},
        // Replacing cannot put a file in a folder's place: the entry fails as any does.
        {There::Folder, "--overwrite", 1, "Cannot create file \"" + name + "\". Is a directory",
         After::AsBefore, 3},
        {There::Folder, "--skip-existing", 0, others + "，1个内容不同已保留\n", After::AsBefore, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases) + " " + c.flag);
        std::filesystem::remove_all(out_);
        ASSERT_TRUE(platform::CreateDirectory(out_));
        WriteFile(target, entries_[2]);
        switch (c.there) {
            case There::Nothing:
                break;
            case There::Equal:
                WriteFile(name, entries_[2]);
                break;
            case There::Edited:
                WriteFile(name, std::string("my own edit"));
                break;
            case There::Link:
                ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
                break;
            case There::Folder:
                ASSERT_TRUE(platform::CreateDirectory(name));
                break;
        }
        const bool planted = c.there != There::Nothing;
        if (planted) {
            const struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), past, AT_SYMLINK_NOFOLLOW), 0);
        }
        const std::int64_t modified = planted ? ModifiedAt(name) : 0;
        const Bytes before = c.there == There::Edited ? ReadFile(name) : Bytes{};

        std::vector<std::string> args{"extract", archive_, out_};
        if (!c.flag.empty()) {
            args.push_back(c.flag);
        }
        const ProcessResult result = RunQrv(args);

        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.exitCode == 1 && c.there == There::Folder && !c.flag.empty()) {
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_EQ(platform::ListDirectory(out_).size(), c.files);
        EXPECT_EQ(ReadFile(target), entries_[2]);
        struct stat info {};
        ASSERT_EQ(::lstat(name.c_str(), &info), 0);
        if (c.after == After::Entry) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(ReadFile(name), entries_[2]);
            continue;
        }
        EXPECT_EQ(ModifiedAt(name), modified);
        switch (c.there) {
            case There::Equal:
                EXPECT_EQ(ReadFile(name), entries_[2]);
                break;
            case There::Edited:
                EXPECT_EQ(ReadFile(name), before);
                break;
            case There::Link:
                EXPECT_TRUE(S_ISLNK(info.st_mode));
                break;
            default:
                EXPECT_TRUE(S_ISDIR(info.st_mode));
        }
    }
}

// Several names in the way are all listed, by the folder as it was given, before
// anything is written; -q silences the closing line but never a refusal.
TEST_F(ExtractCommandTest, EveryNameInTheWayIsListedAndQuietKeepsOnlyProblems) {
    const std::string given = out_ + "/";
    ASSERT_TRUE(platform::CreateDirectory(out_));
    WriteFile(out_ + "/3.未知", std::string("edited"));
    WriteFile(out_ + "/0.WAV", std::string("edited too"));

    const ProcessResult refused = RunQrv({"extract", "-q", archive_, given});

    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "已存在且内容不同：" + out_ + "/0.WAV\n已存在且内容不同：" + out_ +
                               "/3.未知\n没有提取任何文件：加 --overwrite 替换这些文件，或加 "
                               "--skip-existing 保留它们、提取其余文件\n");
    EXPECT_EQ(platform::ListDirectory(out_).size(), 2u);

    const ProcessResult quiet = RunQrv({"extract", "--quiet", archive_, given, "--overwrite"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV", entries_[0]},
                                    {"1.未知", entries_[1]},
                                    {"2.MP3", entries_[2]},
                                    {"3.未知", entries_[3]}}));
}

TEST_F(ExtractCommandTest, OverwriteAndSkipExistingTogetherAreAUsageError) {
    const ProcessResult result =
        RunQrv({"extract", archive_, out_, "--overwrite", "--skip-existing"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--overwrite excludes --skip-existing"), std::string::npos)
        << result.err;
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

TEST_F(ExtractCommandTest, AnArchiveThatDoesNotListIsRefused) {
    const ProcessResult result = RunQrv({"extract", dir_.File("missing.qrv"), out_});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "错误：文件不存在！！！\n\"" + dir_.File("missing.qrv") + "\"不存在\n");
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

// home/L leads to away/sub, so "home/L/../out" is away/out: the folder is made there and
// the entries are written into it, not into home/out; the log shows the path as given.
TEST_F(ExtractCommandTest, AFolderThroughALinkAndDotDotIsWhereTheKernelPutsIt) {
    ASSERT_TRUE(platform::CreateDirectoryPath(dir_.File("home/out"), 0755));
    ASSERT_TRUE(platform::CreateDirectoryPath(dir_.File("away/sub"), 0755));
    ASSERT_EQ(::symlink("../away/sub", dir_.File("home/L").c_str()), 0);
    const std::string given = dir_.File("home/L/../out");

    const ProcessResult result = RunQrv({"extract", "-v", archive_, given});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("储存路径为：" + given + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(FilesIn(dir_.File("away/out")), (Files{{"0.WAV", entries_[0]},
                                                     {"1.未知", entries_[1]},
                                                     {"2.MP3", entries_[2]},
                                                     {"3.未知", entries_[3]}}));
    EXPECT_EQ(FilesIn(dir_.File("home/out")), Files{});
}

// With --overwrite, links under output names are replaced by the entries' files, never
// written through: the files they lead to keep their bytes and nothing is created
// outside the folder.
TEST_F(ExtractCommandTest, LinksUnderOutputNamesAreReplacedNotFollowed) {
    const std::string linked = dir_.File("linked.txt");
    const std::string shared = dir_.File("shared.txt");
    const std::string nowhere = dir_.File("nowhere.txt");  // a dangling link's target
    WriteFile(linked, std::string("reached by a symbolic link"));
    WriteFile(shared, std::string("reached by a hard link"));
    ASSERT_TRUE(platform::CreateDirectory(out_));
    ASSERT_EQ(::symlink(linked.c_str(), (out_ + "/0.WAV").c_str()), 0);
    ASSERT_EQ(::symlink(nowhere.c_str(), (out_ + "/2.MP3").c_str()), 0);
    ASSERT_EQ(::link(shared.c_str(), (out_ + "/3.未知").c_str()), 0);

    const ProcessResult result = RunQrv({"extract", archive_, out_, "--overwrite"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto text = [](const std::string& path) {
        const Bytes bytes = ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(linked), "reached by a symbolic link");
    EXPECT_EQ(text(shared), "reached by a hard link");
    EXPECT_EQ(dir_.Names(),
              (std::vector<std::string>{"linked.txt", "out", "shared.txt", "sound.qrv"}));
    for (const std::string name : {"0.WAV", "1.未知", "2.MP3", "3.未知"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((out_ + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_nlink, 1u) << name;
    }
    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV", entries_[0]},
                                    {"1.未知", entries_[1]},
                                    {"2.MP3", entries_[2]},
                                    {"3.未知", entries_[3]}}));
}

// A work file that another running program holds locked stays; one that no one holds,
// left by a run that was killed, goes with the next extraction into the folder.
TEST_F(ExtractCommandTest, ALeftoverWorkFileGoesWhileOneHeldElsewhereStays) {
    ASSERT_TRUE(platform::CreateDirectory(out_));
    const std::string leftover = out_ + "/2.MP3.~qrv-extract-0badf00d";
    const std::string running = out_ + "/0.WAV.~qrv-extract-a1b2c3d4";
    WriteFile(leftover, std::string("killed"));
    const platform::FileStream held = platform::FileStream::CreateNew(running);

    const ProcessResult result = RunQrv({"extract", archive_, out_, "--entries", "3"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(platform::AnythingAt(leftover));
    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV.~qrv-extract-a1b2c3d4", {}}, {"3.未知", entries_[3]}}));
}

// A folder whose names cannot be read (here: write and search permission without read)
// fails the extraction before any file is written, naming the folder and the reason.
// As root, which may read any folder, qrv runs as another user.
TEST_F(ExtractCommandTest, AFolderThatCannotBeListedFailsBeforeAnythingIsWritten) {
    constexpr unsigned kOtherUser = 65534;
    ASSERT_TRUE(platform::CreateDirectory(out_));
    std::vector<std::string> command{QRV_BINARY, "extract", archive_, out_};
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(archive_.c_str(), 0644), 0);
        ASSERT_EQ(::chown(out_.c_str(), kOtherUser, kOtherUser), 0);
        command.insert(command.begin(),
                       {"setpriv", "--reuid=" + std::to_string(kOtherUser),
                        "--regid=" + std::to_string(kOtherUser), "--clear-groups"});
    }
    ASSERT_EQ(::chmod(out_.c_str(), 0300), 0);

    const ProcessResult result = RunProcess(command);

    ASSERT_EQ(::chmod(out_.c_str(), 0755), 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot read folder \"" + out_ + "\". Permission denied"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(FilesIn(out_), Files{});
}

}  // namespace
}  // namespace qrv::test
