// A real full disk: a few MiB of tmpfs (CI runs as root). Append, replace, delete,
// backup and extract are run until the disk is full; each then fails with a clear
// message and the archive is exactly as before. An extraction leaves no part of an
// entry behind: each of its names holds the entry whole or the file that was there.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <map>
#include <random>

#include "core/work_files.h"
#include "platform/file_helpers.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

namespace qrv::test {
namespace {

constexpr std::size_t kKiB = 1024;

ProcessResult Qrv(std::vector<std::string> args) {
    args.insert(args.begin(), QRV_BINARY);
    return RunProcess(args);
}

Bytes Noise(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

class FullDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        disk_ = dir_.File("disk");
        ASSERT_EQ(::mkdir(disk_.c_str(), 0755), 0);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=4m") != 0) {
            FAIL() << "cannot mount a 4 MiB tmpfs at " << disk_ << " (" << std::strerror(errno)
                   << "): this test needs root and permission to mount";
        }
        mounted_ = true;
        archive_ = disk_ + "/a.qrv";
        entries_ = {Noise(512 * kKiB, 1), Noise(512 * kKiB, 2), Noise(512 * kKiB, 3)};
        WriteFile(archive_, BuildArchive(entries_));
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2(disk_.c_str(), MNT_DETACH);
        }
    }

    static std::size_t Free(const std::string& path) {
        struct statvfs info {};
        ::statvfs(path.c_str(), &info);
        return info.f_bavail * info.f_frsize;
    }
    // Fills the disk until only about `left` bytes are free.
    void LeaveFree(std::size_t left) {
        const std::size_t free = Free(disk_);
        if (free > left) {
            WriteFile(disk_ + "/filler" + std::to_string(fillers_++), Bytes(free - left, 0));
        }
    }
    std::string Outside(const Bytes& bytes) {
        const std::string path = dir_.File("input" + std::to_string(inputs_++));
        WriteFile(path, bytes);
        return path;
    }
    // Every name in `folder` is an entry's file name holding that entry whole, or the
    // bytes `earlier` says it held before; no work file is there.
    void ExpectOnlyWholeEntries(const std::string& folder,
                                const std::map<std::string, Bytes>& earlier = {}) {
        for (const std::string& name : platform::ListDirectory(folder)) {
            SCOPED_TRACE(folder + "/" + name);
            EXPECT_EQ(name.find(".~qrv-"), std::string::npos);
            const std::size_t row = std::stoul(name);
            ASSERT_LT(row, entries_.size());
            const Bytes bytes = ReadFile(folder + "/" + name);
            const auto it = earlier.find(name);
            EXPECT_TRUE(bytes == entries_[row] || (it != earlier.end() && bytes == it->second))
                << "holds " << bytes.size() << " bytes";
        }
    }
    // A refused or failed command: exit 1, a message, the archive as it was, no work file.
    void ExpectCleanFailure(const ProcessResult& result, const Bytes& before) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err, "");
        EXPECT_EQ(ReadFile(archive_), before);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
        EXPECT_EQ(Qrv({"verify", archive_}).exitCode, 0);
    }

    TempDir dir_;
    std::string disk_;
    std::string archive_;
    std::vector<Bytes> entries_;
    bool mounted_ = false;
    int fillers_ = 0;
    int inputs_ = 0;
};

TEST_F(FullDiskTest, AppendUntilTheDiskIsFull) {
    const std::string input = Outside(Noise(300 * kKiB, 9));
    std::vector<Bytes> entries = entries_;
    for (int i = 0;; ++i) {
        ASSERT_LT(i, 20) << "the disk never filled up";
        const Bytes before = ReadFile(archive_);
        const ProcessResult result = Qrv({"append", archive_, input});
        if (result.exitCode != 0) {
            ExpectCleanFailure(result, before);
            EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
            break;
        }
        entries.push_back(ReadFile(input));
        ASSERT_EQ(ReadFile(archive_), BuildArchive(entries));
    }
}

TEST_F(FullDiskTest, ReplaceWithEverLargerFilesUntilTheDiskIsFull) {
    for (std::size_t size = 256 * kKiB;; size *= 2) {
        ASSERT_LT(size, 16 * 1024 * kKiB) << "the disk never filled up";
        const Bytes before = ReadFile(archive_);
        const ProcessResult result = Qrv({"replace", archive_, "0", Outside(Noise(size, 4))});
        if (result.exitCode != 0) {
            ExpectCleanFailure(result, before);
            break;
        }
    }
}

TEST_F(FullDiskTest, DeleteAndBackupFailOnAFullDisk) {
    const Bytes before = ReadFile(archive_);
    LeaveFree(256 * kKiB);  // less than the rebuilt archive or a backup needs
    ExpectCleanFailure(Qrv({"delete", archive_, "0"}), before);
    const ProcessResult backup = Qrv({"delete", archive_, "0", "--backup"});
    ExpectCleanFailure(backup, before);
    EXPECT_NE(backup.err.find("QRV文件备份失败"), std::string::npos) << backup.err;
    EXPECT_FALSE(platform::FileExists(archive_ + ".backup"));
}

TEST_F(FullDiskTest, ExtractUntilTheDiskIsFull) {
    const Bytes before = ReadFile(archive_);
    for (int i = 0;; ++i) {
        ASSERT_LT(i, 10) << "the disk never filled up";
        const std::string out = disk_ + "/out" + std::to_string(i);
        const ProcessResult result = Qrv({"extract", archive_, out});
        ExpectOnlyWholeEntries(out);
        if (result.exitCode != 0) {
            ExpectCleanFailure(result, before);
            EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
            EXPECT_LT(platform::ListDirectory(out).size(), entries_.size());
            break;
        }
        EXPECT_EQ(platform::ListDirectory(out).size(), entries_.size());
    }
}

// Extracting again over small earlier files (with --overwrite, as they differ from the
// entries), with too little room for an entry: each name keeps its earlier file and no
// work file is left.
TEST_F(FullDiskTest, ExtractOverEarlierFilesOnAFullDisk) {
    const Bytes before = ReadFile(archive_);
    const std::string out = disk_ + "/out";
    ASSERT_EQ(Qrv({"extract", archive_, out}).exitCode, 0);
    std::map<std::string, Bytes> earlier;
    for (const std::string& name : platform::ListDirectory(out)) {
        const std::string text = "earlier " + name;
        earlier[name] = Bytes(text.begin(), text.end());
        WriteFile(out + "/" + name, earlier[name]);
    }
    ASSERT_EQ(earlier.size(), entries_.size());
    LeaveFree(256 * kKiB);  // less than one entry

    const ProcessResult result = Qrv({"extract", archive_, out, "--overwrite"});

    ExpectCleanFailure(result, before);
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    ExpectOnlyWholeEntries(out, earlier);
    EXPECT_EQ(platform::ListDirectory(out).size(), entries_.size());
}

}  // namespace
}  // namespace qrv::test
