// qrv on an exFAT drive: a 32 MiB image on a loop device, mounted through FUSE (as
// root). Such a drive has no hard links and no RENAME_NOREPLACE, shows every file with
// mode 0777 and makes up inode numbers at each mount. Every command must work there as
// it does on ext4, leave no work file on the drive and touch nothing beside it; an
// append interrupted there must be rolled back after the drive is mounted again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string_view>

#include "core/work_files.h"
#include "operations/create_archive.h"
#include "tests/operations/operation_fixture.h"
#include "tests/reliability/loop_disk.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

namespace qrv::test {
namespace {

constexpr off_t kImageSize = 32 << 20;
constexpr const char* kRolledBack = "发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！";

ProcessResult Qrv(std::vector<std::string> args) {
    args.insert(args.begin(), QRV_BINARY);
    return RunProcess(args);
}

std::string Joined(const std::vector<std::string>& args) {
    std::string line = "qrv";
    for (const std::string& arg : args) {
        line += " " + arg;
    }
    return line;
}

Bytes Noise(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<unsigned char>(random()); });
    return bytes;
}

// What `qrv list --no-types` prints for an archive holding `entries`: each entry's data
// follows its 4-byte size word, the first at offset 8.
std::string ListingOf(const std::vector<Bytes>& entries) {
    std::string listing = "脚本文件编号\t文件偏移量\t文件大小\t文件类型\n";
    std::size_t offset = 8;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        listing += std::to_string(i) + "\t" + std::to_string(offset) + "\t" +
                   std::to_string(entries[i].size()) + "\tN/A\n";
        offset += entries[i].size() + 4;
    }
    return listing;
}

// The paths below `folder`, relative to it and sorted; the top-level names in `skip` are
// left out.
std::vector<std::string> NamesBelow(const std::string& folder,
                                    const std::set<std::string>& skip = {}) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        names.push_back(fs::relative(it->path(), folder).string());
        if (skip.count(names.back()) != 0) {
            names.pop_back();
            it.disable_recursion_pending();
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Those paths, each with what a change to it would alter: kind, mode, length,
// modification time and, for a file, a hash of its bytes.
std::map<std::string, std::string> StateOf(const std::string& folder,
                                           const std::set<std::string>& skip) {
    std::map<std::string, std::string> state;
    for (const std::string& name : NamesBelow(folder, skip)) {
        const std::string path = folder + "/" + name;
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        std::string& about = state[name];
        about = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                std::to_string(status.st_mtim.tv_sec) + "." +
                std::to_string(status.st_mtim.tv_nsec);
        if (S_ISREG(status.st_mode)) {
            const Bytes bytes = ReadFile(path);
            about += " " + std::to_string(std::hash<std::string_view>{}(std::string_view(
                               reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
    }
    return state;
}

// A file's bytes; a missing one fails the test without ending it, and reads as empty.
Bytes Contents(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) {
        ADD_FAILURE() << path << " is missing";
        return {};
    }
    return ReadFile(path);
}

// The fixture of the operation tests, its archive on an exFAT drive of its own. A drive
// that cannot be made or mounted fails the test: only a user who may not mount skips it.
class ExfatTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "attaching a loop device and mounting it through FUSE needs root";
        }
        image_ = dir_.File("drive.img");
        drive_ = dir_.File("drive");
        ASSERT_EQ(::mkdir(drive_.c_str(), 0755), 0);
        archive_ = drive_ + "/sound.qrv";
        if (const auto reason = MakeImage(image_, kImageSize, {"mkfs.exfat"})) {
            FAIL() << "cannot make an exFAT image (scripts/install-deps.sh installs exfatprogs): "
                   << *reason;
        }
        if (const auto reason = disk_.Attach(image_)) {
            FAIL() << "cannot attach a loop device: " << *reason;
        }
        if (const auto reason = disk_.Mount(drive_, DiskFormat::ExfatFuse)) {
            FAIL() << "cannot mount the exFAT drive (scripts/install-deps.sh installs "
                      "exfat-fuse): "
                   << *reason;
        }
    }

    // `qrv list --no-types` and `qrv verify` find the archive holding `entries`, and
    // say nothing else.
    void ExpectListedAndVerified(const std::vector<Bytes>& entries) {
        const ProcessResult list = Qrv({"list", archive_, "--no-types"});
        EXPECT_EQ(list.exitCode, 0);
        EXPECT_EQ(list.err, "");
        EXPECT_EQ(list.out, ListingOf(entries));
        const ProcessResult verify = Qrv({"verify", archive_});
        EXPECT_EQ(verify.exitCode, 0) << verify.out;
        EXPECT_EQ(verify.out, "QRV文件检查通过：" + std::to_string(entries.size()) +
                                  "个文件，文件长度" +
                                  std::to_string(BuildArchive(entries).size()) + "字节\n");
    }

    LoopDisk disk_;  // released before the base's folder is removed
    std::string image_;
    std::string drive_;
};

// Commands run by the qrv program from a folder beside the drive, which holds their
// input files and must stay exactly as it was, as must everything else in the test's
// folder but the drive and its image.
class ExfatCommandTest : public ExfatTest {
  protected:
    void SetUp() override {
        ExfatTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string outside = dir_.File("outside");
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        WriteFile(outside + "/new.wav", added_);
        WriteFile(outside + "/first.wav", entries_[0]);
        WriteFile(outside + "/second.mp3", entries_[1]);
        previousFolder_ = std::filesystem::current_path();
        ASSERT_EQ(::chdir(outside.c_str()), 0);  // where a stray file of a command would land
        outsideBefore_ = Outside();
    }
    void TearDown() override {
        if (!previousFolder_.empty()) {
            std::filesystem::current_path(previousFolder_);
        }
        ExfatTest::TearDown();
    }

    std::map<std::string, std::string> Outside() const {
        return StateOf(dir_.Path(), {"drive", "drive.img"});
    }

    // Runs qrv quietly (-q: no summary line), which must exit with `exitCode` and print
    // nothing on stderr when it succeeds (no warning that a work file stayed, say).
    void Run(std::vector<std::string> args, int exitCode = 0) {
        args.push_back("-q");
        const ProcessResult result = Qrv(args);
        EXPECT_EQ(result.exitCode, exitCode) << Joined(args) << "\n" << result.err;
        if (exitCode == 0) {
            EXPECT_EQ(result.err, "") << Joined(args);
        } else {
            EXPECT_NE(result.err, "") << Joined(args);
        }
    }

    // The archive holds `entries` and passes list and verify; the drive holds `onDrive`
    // and nothing else; nothing outside it has changed.
    void ExpectState(const std::vector<Bytes>& entries, const std::vector<std::string>& onDrive) {
        EXPECT_EQ(Contents(archive_), BuildArchive(entries));
        ExpectListedAndVerified(entries);
        EXPECT_EQ(NamesBelow(drive_), onDrive);
        EXPECT_EQ(Outside(), outsideBefore_);
    }

    // A WAV, an MP3, an empty entry and one of 1.5 MiB, which FUSE passes on in many writes.
    const std::vector<Bytes> entries_ = {Bytes{'R', 'I', 'F', 'F', 1, 2, 3},
                                         Bytes{'I', 'D', '3', 4}, Bytes{}, Noise(3 << 19, 1)};
    const Bytes added_ = Noise(40000, 2);
    std::string previousFolder_;
    std::map<std::string, std::string> outsideBefore_;
};

// Delete, replace and append, each without a backup and with one; after a backed-up
// change a second one (an append) keeps the first backup, and restore puts it back.
TEST_F(ExfatCommandTest, ChangesWithAndWithoutABackup) {
    const std::vector<Bytes>& e = entries_;
    struct Change {
        std::string command;
        std::vector<std::string> args;  // after the archive's path
        std::vector<Bytes> after;
    };
    const std::vector<Change> changes = {
        {"delete", {"1"}, {e[0], e[2], e[3]}},
        {"delete", {"0", "2"}, {e[3]}},
        {"replace", {"3", "new.wav"}, {e[0], e[1], e[2], added_}},
        {"append", {"new.wav"}, {e[0], e[1], e[2], e[3], added_}},
    };
    const Bytes before = BuildArchive(entries_);
    const std::string backup = archive_ + ".backup";
    for (const Change& change : changes) {
        for (const bool withBackup : {false, true}) {
            std::vector<std::string> args = {change.command, archive_};
            args.insert(args.end(), change.args.begin(), change.args.end());
            if (withBackup) {
                args.push_back("--backup");
            }
            SCOPED_TRACE(Joined(args));
            WriteFile(archive_, before);
            Run(args);
            if (!withBackup) {
                ExpectState(change.after, {"sound.qrv"});
                continue;
            }
            ExpectState(change.after, {"sound.qrv", "sound.qrv.backup"});
            EXPECT_EQ(Contents(backup), before);

            Run({"append", archive_, "new.wav", "--backup"});
            std::vector<Bytes> appended = change.after;
            appended.push_back(added_);
            ExpectState(appended, {"sound.qrv", "sound.qrv.backup"});
            EXPECT_EQ(Contents(backup), before);

            Run({"restore", archive_});
            ExpectState(entries_, {"sound.qrv"});
        }
    }
}

// A new archive, one refused over it without --force, then two made over it with it.
TEST_F(ExfatCommandTest, CreateNewAndOverAnArchive) {
    struct Step {
        std::vector<std::string> args;  // after the archive's path
        int exitCode;
        std::vector<Bytes> entries;  // the archive's afterwards
    };
    const std::vector<Step> steps = {
        {{"first.wav", "second.mp3"}, 0, {entries_[0], entries_[1]}},
        {{"new.wav"}, 1, {entries_[0], entries_[1]}},
        {{"new.wav", "first.wav", "--force"}, 0, {added_, entries_[0]}},
        {{"--force"}, 0, {}},
    };
    for (const Step& step : steps) {
        std::vector<std::string> args = {"create", archive_};
        args.insert(args.end(), step.args.begin(), step.args.end());
        SCOPED_TRACE(Joined(args));
        Run(args, step.exitCode);
        ExpectState(step.entries, {"sound.qrv"});
    }
}

// Two creates of one name: the second qrv starts while the first, here in this process,
// is between finding the name free and renaming its archive to it (the drive has no way
// to rename without replacing). The second waits for the first and is then refused; it
// never replaces the first one's archive.
TEST_F(ExfatCommandTest, TwoCreatesOfOneNameNeverBothSucceed) {
    const std::string out = dir_.File("second.out");
    const std::string err = dir_.File("second.err");
    pid_t second = -1;
    long renames = 0;
    platform::faults::SetHook([&](platform::Call kind) {
        if (kind == platform::Call::Rename && ++renames == 2 && second < 0) {
            second = StartProcess({QRV_BINARY, "create", archive_, "new.wav"}, out, err);
            ::usleep(500 * 1000);  // time enough for it to take the name, were it not held
        }
    });
    const ops::OperationResult first = Create(archive_, {"first.wav"});
    platform::faults::Reset();
    ASSERT_GT(second, 0) << "the archive was given its name without a plain rename";
    const int secondExit = WaitProcess(second);

    EXPECT_EQ(first.outcome, ops::Outcome::Done);
    EXPECT_EQ(secondExit, 1);
    EXPECT_NE(ReadFile(err).size(), 0u);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    ExpectState({entries_[0]}, {"sound.qrv"});
}

// Every entry, with its type in its name (one in Chinese), then a few without types,
// into folders the command creates on the drive.
TEST_F(ExfatCommandTest, ExtractIntoAFolderOnTheDrive) {
    WriteFile(archive_, BuildArchive(entries_));
    struct Extraction {
        std::vector<std::string> args;  // after the folder
        std::string folder;
        std::vector<std::pair<std::string, Bytes>> files;
    };
    const std::vector<Extraction> extractions = {
        {{},
         "all",
         {{"0.WAV", entries_[0]}, {"1.MP3", entries_[1]}, {"2.未知", {}}, {"3.未知", entries_[3]}}},
        {{"--entries", "1,3", "--no-types"},
         "some",
         {{"1.NA", entries_[1]}, {"3.NA", entries_[3]}}},
    };
    std::vector<std::string> onDrive = {"sound.qrv"};
    for (const Extraction& extraction : extractions) {
        const std::string folder = drive_ + "/" + extraction.folder;
        std::vector<std::string> args = {"extract", archive_, folder};
        args.insert(args.end(), extraction.args.begin(), extraction.args.end());
        SCOPED_TRACE(Joined(args));
        Run(args);
        onDrive.push_back(extraction.folder);
        for (const auto& [name, bytes] : extraction.files) {
            onDrive.push_back(extraction.folder + "/" + name);
            EXPECT_EQ(Contents(folder + "/" + name), bytes) << name;
        }
        std::sort(onDrive.begin(), onDrive.end());
        ExpectState(entries_, onDrive);
    }
}

// An append interrupted on the drive, which is then taken away and mounted again: the
// archive's inode number is another one now, yet the next run knows the archive by its
// record and puts it back.
TEST_F(ExfatTest, InterruptedAppendIsRolledBackAfterTheDriveIsMountedAgain) {
    const std::vector<Bytes> entries = {Bytes{'R', 'I', 'F', 'F'}, Noise(3 << 19, 3), Bytes{}};
    const Bytes before = BuildArchive(entries);
    Open(before);
    InterruptAppend(Additional(Noise(3000, 4)));
    EXPECT_NE(ArchiveBytes(), before) << "the append did not change the archive";
    const std::vector<core::WorkFile> work = core::FindWorkFiles(archive_);
    ASSERT_EQ(work.size(), 1u);
    ASSERT_EQ(work[0].kind, core::WorkKind::Rollback);
    struct stat first {};
    ASSERT_EQ(::stat(archive_.c_str(), &first), 0);

    ASSERT_EQ(disk_.Unmount(), 0) << "a file on the drive is still open";
    disk_.Detach();
    if (const auto reason = disk_.Attach(image_)) {
        FAIL() << "cannot attach the drive again: " << *reason;
    }
    if (const auto reason = disk_.Mount(drive_, DiskFormat::ExfatFuse)) {
        FAIL() << "cannot mount the drive again: " << *reason;
    }
    // The drive numbers files in the order they are looked up: the record first now.
    struct stat record {};
    ASSERT_EQ(::stat(work[0].path.c_str(), &record), 0);
    struct stat second {};
    ASSERT_EQ(::stat(archive_.c_str(), &second), 0);
    std::cout << "archive's inode before: " << first.st_ino << ", after: " << second.st_ino
              << std::endl;
    ASSERT_NE(second.st_ino, first.st_ino);

    const ProcessResult list = Qrv({"list", archive_, "--no-types"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.err.find(kRolledBack), std::string::npos) << list.err;
    EXPECT_EQ(list.out, ListingOf(entries));
    EXPECT_EQ(Contents(archive_), before);
    EXPECT_EQ(NamesBelow(drive_), std::vector<std::string>{"sound.qrv"});
    ExpectListedAndVerified(entries);
}

}  // namespace
}  // namespace qrv::test
