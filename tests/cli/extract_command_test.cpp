#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(all.err, "");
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

TEST_F(ExtractCommandTest, ABadListIsAUsageError) {
    for (const std::string list :
         {"", "a", "1-", "-1", "3-2", "1,,2", "1, 2", "+1", "1-2-3", "1,"}) {
        SCOPED_TRACE("--entries \"" + list + "\"");
        const ProcessResult result = RunQrv({"extract", archive_, out_, "--entries", list});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err, "");
    }
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

TEST_F(ExtractCommandTest, NumbersOutsideTheListingWriteNothing) {
    const struct {
        std::string list;
        std::string number;
    } cases[] = {
        {"0,4", "4"}, {"2-9", "9"}, {"99999999999999999999999", "99999999999999999999999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--entries " + c.list);
        const ProcessResult result = RunQrv({"extract", archive_, out_, "--entries", c.list});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "错误：没有第" + c.number + "个文件（共4个文件）\n");
    }
    EXPECT_FALSE(platform::DirectoryExists(out_));
}

TEST_F(ExtractCommandTest, AnArchiveThatDoesNotListIsRefused) {
    const ProcessResult result = RunQrv({"extract", dir_.File("missing.qrv"), out_});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "错误：文件不存在！！！\n");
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

// Links under output names are replaced by the entries' files, never written through:
// the files they lead to keep their bytes and nothing is created outside the folder.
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

    const ProcessResult result = RunQrv({"extract", archive_, out_});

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
