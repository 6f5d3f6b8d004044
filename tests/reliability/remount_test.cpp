// Rollback records on real ext4 disks (image files on loop devices, as root): a record
// still finds its archive when the disk comes back under another device number, and
// never touches a new file that took the deleted archive's place, even on its inode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <thread>

#include "core/work_files.h"
#include "platform/file_helpers.h"
#include "tests/operations/operation_fixture.h"
#include "tests/reliability/loop_disk.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

namespace qrv::test {
namespace {

constexpr off_t kImageSize = 16 << 20;
constexpr const char* kRolledBack = "发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！";
constexpr const char* kRecordKept = "已将其保留";

ProcessResult Qrv(std::vector<std::string> args) {
    args.insert(args.begin(), QRV_BINARY);
    return RunProcess(args);
}

// A sparse 16 MiB image file formatted as ext4 (256-byte inodes keep birth times).
std::optional<std::string> MakeExt4Image(const std::string& path) {
    return MakeImage(path, kImageSize, {"mkfs.ext4", "-q", "-F", "-I", "256", "-E", "nodiscard"});
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<std::pair<std::int64_t, std::uint32_t>> birth;  // seconds, nanoseconds
};

FileIdentity IdentityOf(const std::string& path) {
    struct statx status {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &status), 0) << path;
    FileIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                          std::nullopt};
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.birth = std::pair{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
    }
    return identity;
}

std::ostream& operator<<(std::ostream& out, const FileIdentity& identity) {
    out << "device " << major(identity.device) << ":" << minor(identity.device) << ", inode "
        << identity.inode << ", birth ";
    if (!identity.birth) {
        return out << "none";
    }
    return out << identity.birth->first << "." << std::setw(9) << std::setfill('0')
               << identity.birth->second << std::setfill(' ');
}

// The fixture of the operation tests, its archive on an ext4 disk of its own.
class RemountTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "attaching and mounting loop devices needs root";
        }
        image_ = dir_.File("disk.img");
        folder_ = dir_.File("disk");
        ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
        archive_ = folder_ + "/sound.qrv";
        additional_ = Additional(Bytes(3000, 0xA5));
        if (const auto reason = MakeExt4Image(image_)) {
            GTEST_SKIP() << "cannot make an ext4 image: " << *reason;
        }
        if (const auto reason = disk_.Attach(image_)) {
            GTEST_SKIP() << "cannot attach a loop device: " << *reason;
        }
        if (const auto reason = disk_.Mount(folder_)) {
            GTEST_SKIP() << *reason;
        }
    }

    // Writes the archive and leaves it half written beside its rollback record, as a
    // run killed in the middle of appending the additional file leaves it; returns the
    // record's path, or "" when that went otherwise. Nothing stays open on the disk.
    std::string LeaveInterruptedAppend(const Bytes& archive) {
        Open(archive);
        InterruptAppend(additional_);
        EXPECT_NE(ArchiveBytes(), archive) << "the append did not change the archive";
        const std::vector<core::WorkFile> work = core::FindWorkFiles(archive_);
        EXPECT_EQ(work.size(), 1u);
        const bool recorded = work.size() == 1 && work[0].kind == core::WorkKind::Rollback;
        EXPECT_TRUE(recorded);
        return recorded && !HasFailure() ? work[0].path : "";
    }

    std::vector<std::string> OnDisk() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    LoopDisk disk_;  // released before the base's folder is removed
    std::string image_;
    std::string folder_;
    std::string additional_;
};

// The disk is taken away after the interrupted append and attached again while its
// first loop device is taken: the archive's device number differs, yet the next
// analysis knows it by inode, birth time and contents and rolls it back.
TEST_F(RemountTest, RollbackAfterTheDiskComesBackUnderAnotherDeviceNumber) {
    const Bytes before = BuildArchive(SampleEntries());
    const std::string record = LeaveInterruptedAppend(before);
    ASSERT_NE(record, "");
    const FileIdentity first = IdentityOf(archive_);

    ASSERT_EQ(disk_.Unmount(), 0) << "a file on the disk is still open";
    const std::string firstDevice = disk_.Device();
    disk_.Detach();
    // Another image keeps the device just freed busy, so the disk comes back on another.
    // A test running beside this one may hold that device for a moment: wait for it.
    const std::string filler = dir_.File("filler.img");
    if (const auto reason = MakeImage(filler, kImageSize, {})) {
        GTEST_SKIP() << *reason;
    }
    LoopDisk holder;
    std::optional<std::string> unheld = holder.Attach(filler, firstDevice);
    for (int attempt = 0; unheld && attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unheld = holder.Attach(filler, firstDevice);
    }
    if (unheld) {
        GTEST_SKIP() << "cannot hold " << firstDevice << " busy: " << *unheld;
    }
    LoopDisk again;
    if (const auto reason = again.Attach(image_)) {
        GTEST_SKIP() << "cannot attach the disk again: " << *reason;
    }
    if (const auto reason = again.Mount(folder_)) {
        GTEST_SKIP() << *reason;
    }
    const FileIdentity second = IdentityOf(archive_);
    std::cout << "before: " << firstDevice << ", " << first << "\nafter:  " << again.Device()
              << ", " << second << std::endl;
    ASSERT_NE(second.device, first.device);
    ASSERT_EQ(second.inode, first.inode);

    const ProcessResult list = Qrv({"list", archive_});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.err.find(kRolledBack), std::string::npos) << list.err;
    EXPECT_EQ(ReadFile(archive_), before);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    EXPECT_FALSE(platform::FileExists(record));
    EXPECT_EQ(OnDisk(), (std::vector<std::string>{"lost+found", "sound.qrv"}));
}

// The half-written archive is deleted: its record stays, and qrv create will not put a
// new archive at that path beside it.
TEST_F(RemountTest, CreateRefusesBesideTheRecordOfADeletedArchive) {
    const std::string record = LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    ASSERT_NE(record, "");
    const Bytes recordBytes = ReadFile(record);
    ASSERT_EQ(::unlink(archive_.c_str()), 0);

    const ProcessResult create = Qrv({"create", archive_, additional_});
    EXPECT_EQ(create.exitCode, 1);
    EXPECT_NE(create.err.find(record), std::string::npos) << create.err;
    EXPECT_FALSE(platform::FileExists(archive_));
    ASSERT_TRUE(platform::FileExists(record));
    EXPECT_EQ(ReadFile(record), recordBytes);
    EXPECT_EQ(OnDisk(),
              (std::vector<std::string>{"lost+found", record.substr(folder_.size() + 1)}));
}

// The half-written archive is deleted and a new file written at its path, most likely
// on the same inode: the archive as the append would have made it, so that its length
// and the bytes before the old table match the record too. Only the birth time tells
// it apart; the record must be kept and the new file left as it is.
TEST_F(RemountTest, ANewFileOnTheDeletedArchivesInodeIsNotRolledBack) {
    std::vector<Bytes> entries = SampleEntries();
    const std::string record = LeaveInterruptedAppend(BuildArchive(entries));
    ASSERT_NE(record, "");
    const Bytes recordBytes = ReadFile(record);
    const FileIdentity old = IdentityOf(archive_);
    ASSERT_EQ(::unlink(archive_.c_str()), 0);

    // Birth times come from the coarse clock: a new file in the same tick would be
    // born at the very same moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    entries.push_back(ReadFile(additional_));
    const Bytes appended = BuildArchive(entries);
    WriteFile(archive_, appended);
    const FileIdentity now = IdentityOf(archive_);
    std::cout << "deleted archive: " << old << "\nnew file:        " << now << "\ninode "
              << (now.inode == old.inode ? "reused" : "not reused") << std::endl;
    ASSERT_TRUE(old.birth && now.birth) << "ext4 with 256-byte inodes keeps birth times";
    ASSERT_NE(old.birth, now.birth);

    const ProcessResult list = Qrv({"list", archive_});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.err.find(kRecordKept), std::string::npos) << list.err;
    EXPECT_NE(list.err.find(record), std::string::npos) << list.err;
    EXPECT_EQ(list.err.find(kRolledBack), std::string::npos) << list.err;
    EXPECT_EQ(ReadFile(archive_), appended);
    ASSERT_TRUE(platform::FileExists(record));
    EXPECT_EQ(ReadFile(record), recordBytes);
}

}  // namespace
}  // namespace qrv::test
