// What the next run does with a rollback record an append left behind: it trusts only
// the user's own records, applies one only to the archive it was made for, never
// holds more than a bounded part of it in memory, and keeps whatever does not fit.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "core/recovery.h"
#include "core/rollback_record_layout.h"
#include "core/work_files.h"
#include "operations/create_archive.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

constexpr const char* kRolledBack = "发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！";

namespace layout = core::rollback_layout;
namespace v1 = layout::v1;
namespace v2 = layout::v2;
using layout::kChecksumSize;

std::uint64_t Get64(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

void Put64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint64_t Fnv1a(const Bytes& bytes, std::size_t from, std::size_t to, std::uint64_t hash) {
    for (std::size_t i = from; i < to; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}

// Gives a hand-changed version 2 record a checksum that matches it again.
void Reseal(Bytes& record) {
    std::uint64_t hash = Fnv1a(record, 0, v2::kMark.at, 0xcbf29ce484222325ULL);
    hash = Fnv1a(record, v2::kMark.End(), record.size() - kChecksumSize, hash);
    Put64(record, record.size() - kChecksumSize, hash);
}

class RollbackRecoveryTest : public OperationTest {
  protected:
    // Leaves a half-written append of `added` to `archive` beside its record.
    void LeaveInterruptedAppend(const Bytes& archive, const Bytes& added = Bytes(64, 'k')) {
        Open(archive);
        before_ = archive;
        InterruptAppend(Additional(added));
        ASSERT_EQ(core::FindWorkFiles(archive_).size(), 1u);
        record_ = core::FindWorkFiles(archive_).at(0).path;
        halfWritten_ = ArchiveBytes();
        ASSERT_NE(halfWritten_, before_);
        log_.Clear();
    }

    // Runs the next analysis' recovery; its log is in log_.
    std::vector<std::string> Recover() {
        log_.Clear();
        return core::RecoverInterruptedWork(archive_, log_);
    }

    bool LogStartsWith(const std::string& start) const {
        for (const std::string& line : log_.Messages()) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The record was kept with `reason`, and neither it nor the archive changed.
    void ExpectKeptUntouched(const Bytes& record, const std::string& reason) {
        EXPECT_TRUE(LogStartsWith("发现一份与当前QRV文件不符的追加回滚记录（" + reason + "）") ||
                    LogStartsWith("发现一份不可信的追加回滚记录（" + reason + "）"))
            << (log_.Messages().empty() ? "(no log)" : log_.Messages().back());
        EXPECT_FALSE(HasLine(kRolledBack));
        EXPECT_EQ(ArchiveBytes(), halfWritten_);
        EXPECT_EQ(ReadFile(record_), record);
    }

    Bytes before_;
    Bytes halfWritten_;
    std::string record_;
};

TEST_F(RollbackRecoveryTest, ARecordIsPrivateAndHoldsOnlyWhatTheAppendOverwrites) {
    // 1 MiB after the trailer: the record keeps the few bytes a small append overwrites,
    // not the whole rest of the file, and the rollback leaves those bytes as they were.
    Bytes archive = BuildArchive(SampleEntries());
    archive.resize(archive.size() + (1 << 20), 0x5A);
    const mode_t umask = ::umask(022);
    LeaveInterruptedAppend(archive, Bytes(10, 'k'));
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(record_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_LT(info.st_size, 4096);

    EXPECT_TRUE(Recover().empty());
    EXPECT_EQ(log_.Messages(), std::vector<std::string>{kRolledBack});
    EXPECT_EQ(ArchiveBytes(), archive);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
}

// Records whose name anyone could have planted or changed are not applied: the log
// says so, the record stays for the user to look at, the archive is not touched.
// Once the record is the user's own again, it is applied.
TEST_F(RollbackRecoveryTest, UntrustedRecordsAreIgnoredAndKept) {
    const std::string elsewhere = dir_.File("elsewhere");
    const struct {
        const char* reason;
        std::function<void(const std::string&)> spoil;
        std::function<void(const std::string&)> mend;
    } cases[] = {
        {"是符号链接",
         [&](const std::string& path) {
             std::filesystem::rename(path, elsewhere);
             std::filesystem::create_symlink(elsewhere, path);
         },
         [&](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::rename(elsewhere, path);
         }},
        {"有多个链接",
         [&](const std::string& path) { std::filesystem::create_hard_link(path, elsewhere); },
         [&](const std::string&) { std::filesystem::remove(elsewhere); }},
        {"不属于当前用户",
         [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0); },
         [](const std::string& path) {
             ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
         }},
        {"其他用户可以写入", [](const std::string& path) { ::chmod(path.c_str(), 0620); },
         [](const std::string& path) { ::chmod(path.c_str(), 0600); }},
        {"其他用户可以写入", [](const std::string& path) { ::chmod(path.c_str(), 0602); },
         [](const std::string& path) { ::chmod(path.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        if (std::string(c.reason) == "不属于当前用户" && ::geteuid() != 0) {
            continue;  // only root can give a file away
        }
        LeaveInterruptedAppend(BuildArchive(SampleEntries()));
        const Bytes record = ReadFile(record_);
        c.spoil(record_);
        EXPECT_EQ(Recover(), std::vector<std::string>{record_});
        ExpectKeptUntouched(record, c.reason);

        c.mend(record_);
        EXPECT_TRUE(Recover().empty());
        EXPECT_EQ(ArchiveBytes(), before_);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    }
}

TEST_F(RollbackRecoveryTest, ThingsThatAreNotFilesUnderARecordNameAreLeftAlone) {
    Open(BuildArchive(SampleEntries()));
    const std::string folder = archive_ + ".~qrv-rollback-0000000a";
    const std::string fifo = archive_ + ".~qrv-rollback-0000000b";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Recover().size(), 2u);
    EXPECT_EQ(log_.Messages().size(), 2u);
    EXPECT_TRUE(LogStartsWith("发现一份不可信的追加回滚记录（不是普通文件）"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
}

// A record is applied only to the file it was made for: after the archive was written
// anew under the same inode, or deleted, the record is kept and nothing is touched;
// and no new archive is created beside it.
TEST_F(RollbackRecoveryTest, ARecordOfAnotherArchiveIsKept) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    // Other bytes in the same file, with a length between the old and the new one.
    Bytes other = BuildArchive({Bytes(halfWritten_.size() - 30, 'x')});
    other.resize(halfWritten_.size() - 4, 0);
    {
        auto file = platform::FileStream::Open(archive_, platform::Access::ReadWrite,
                                               platform::Share::Exclusive);
        file.Truncate(0);
        file.WriteAt(0, other.data(), other.size());
    }
    halfWritten_ = other;
    EXPECT_EQ(Recover(), std::vector<std::string>{record_});
    ExpectKeptUntouched(record, "不是同一个文件");

    std::filesystem::remove(archive_);
    EXPECT_EQ(Recover(), std::vector<std::string>{record_});
    EXPECT_TRUE(LogStartsWith("发现一份与当前QRV文件不符的追加回滚记录（QRV文件不存在）"));

    const std::vector<std::string> inputs{Additional({1, 2, 3})};
    EXPECT_EQ(ops::CreateArchive(archive_, inputs, false, log_), ops::CreateRefusal::RecordKept);
    EXPECT_FALSE(std::filesystem::exists(archive_));
    EXPECT_EQ(ReadFile(record_), record);

    std::filesystem::remove(record_);
    EXPECT_EQ(ops::CreateArchive(archive_, inputs, false, log_), ops::CreateRefusal::None);
}

TEST_F(RollbackRecoveryTest, TheArchiveMustLieBetweenItsOldAndNewLengths) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    for (const std::size_t length : {before_.size() - 1, halfWritten_.size() + 1}) {
        halfWritten_ = ReadFile(archive_);
        halfWritten_.resize(length, 0);
        WriteFile(archive_, halfWritten_);
        EXPECT_EQ(Recover(), std::vector<std::string>{record_});
        ExpectKeptUntouched(record, "QRV文件长度不在追加前后的长度之间");
    }
}

// Whether a record is whole, committed or neither decides what happens, whatever else
// the run that left it did.
TEST_F(RollbackRecoveryTest, TheRecordItselfSaysWhatHappened) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    Bytes committed = record;
    Put64(committed, v2::kMark.at,
          Get64(record, record.size() - kChecksumSize) ^ 0x44455454494d4d4fULL);
    Bytes unknownMark = record;
    Put64(unknownMark, v2::kMark.at, 1);
    Bytes cutShort = record;
    cutShort.resize(record.size() - 1);
    Bytes flipped = record;
    flipped[v2::kHeaderSize] ^= 1;

    const struct {
        const char* name;
        Bytes record;
        bool rolledBack;
        bool kept;
    } cases[] = {
        {"uncommitted", record, true, false},
        {"committed: the append is done", committed, false, false},
        {"cut short", cutShort, false, false},
        {"a byte changed", flipped, false, false},
        {"a mark that is neither", unknownMark, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(archive_, halfWritten_);
        WriteFile(record_, c.record);
        ::chmod(record_.c_str(), 0600);
        EXPECT_EQ(Recover().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(HasLine(kRolledBack), c.rolledBack);
        EXPECT_EQ(ArchiveBytes(), c.rolledBack ? before_ : halfWritten_);
        EXPECT_EQ(std::filesystem::exists(record_), c.kept);
        if (c.kept) {
            EXPECT_TRUE(
                LogStartsWith("发现一份与当前QRV文件不符的追加回滚记录（记录的提交标记无效）"));
            std::filesystem::remove(record_);
        } else {
            EXPECT_EQ(log_.Messages().size(), c.rolledBack ? 1u : 0u);  // the others quietly
        }
    }
}

// Sizes and offsets in a record are checked before they are used: a record that
// promises more than its file holds is not read, and offsets that overflow when added
// are not applied, whatever its checksum says.
TEST_F(RollbackRecoveryTest, OffsetsThatDoNotFitAreNeverUsed) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    const std::uint64_t nearTop = (std::uint64_t{1} << 63) - 8;
    const struct {
        const char* name;
        layout::Field field;
        std::uint64_t value;
        bool resealed;
    } cases[] = {
        {"tail longer than the file", v2::kTailLength, std::uint64_t{1} << 62, false},
        {"negative tail length", v2::kTailLength, ~std::uint64_t{0}, false},
        {"tail offset near the top", v2::kTailOffset, nearTop, true},
        {"old length near the top", v2::kOldLength, nearTop, true},
        {"new length below the old", v2::kNewLength, 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes spoilt = record;
        Put64(spoilt, c.field.at, c.value);
        if (c.resealed) {
            Reseal(spoilt);
        }
        WriteFile(record_, spoilt);
        ::chmod(record_.c_str(), 0600);
        EXPECT_NO_THROW(Recover());
        EXPECT_FALSE(HasLine(kRolledBack));
        EXPECT_EQ(ArchiveBytes(), halfWritten_);
        if (c.resealed) {
            ExpectKeptUntouched(spoilt, "记录中的文件长度与偏移不符");
        } else {
            EXPECT_FALSE(std::filesystem::exists(record_));  // never whole: removed
        }
        std::filesystem::remove(record_);
    }
}

TEST_F(RollbackRecoveryTest, AHugeRecordIsReadInBoundedChunks) {
    Open(BuildArchive(SampleEntries()));
    const std::string path = archive_ + ".~qrv-rollback-00000001";
    constexpr std::int64_t kLength = std::int64_t{256} << 20;  // sparse: no disk used
    Bytes header(v2::kHeaderSize, 0);
    std::memcpy(header.data(), layout::kMagic2, sizeof layout::kMagic2);
    Put64(header, v2::kTailLength.at,
          static_cast<std::uint64_t>(kLength - v2::kHeaderSize - kChecksumSize));
    WriteFile(path, header);
    ::chmod(path.c_str(), 0600);
    ASSERT_EQ(::truncate(path.c_str(), kLength), 0);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    EXPECT_TRUE(Recover().empty());
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 32 * 1024) << "KiB more at the peak";
    EXPECT_FALSE(std::filesystem::exists(path));  // its checksum fails: never whole
    EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
}

// Records written by earlier releases (device and inode, no commit mark) are still
// applied where they fit the archive by today's checks, and kept otherwise.
TEST_F(RollbackRecoveryTest, EarlierRecordsAreAppliedOnlyWhereTheyFit) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes current = ReadFile(record_);
    struct stat info {};
    ASSERT_EQ(::stat(archive_.c_str(), &info), 0);
    const std::uint64_t tailLength = Get64(current, v2::kTailLength.at);
    Bytes earlier(v1::kHeaderSize + tailLength + kChecksumSize, 0);
    std::memcpy(earlier.data(), layout::kMagic1, sizeof layout::kMagic1);
    Put64(earlier, v1::kDevice.at, info.st_dev);
    Put64(earlier, v1::kInode.at, info.st_ino);
    Put64(earlier, v1::kOldLength.at, Get64(current, v2::kOldLength.at));
    Put64(earlier, v1::kNewLength.at, Get64(current, v2::kNewLength.at));
    std::memcpy(&earlier[v1::kHeaderWord.at], &current[v2::kHeaderWord.at], v1::kHeaderWord.size);
    Put64(earlier, v1::kTailOffset.at, Get64(current, v2::kTailOffset.at));
    Put64(earlier, v1::kTailLength.at, tailLength);
    std::memcpy(&earlier[v1::kHeaderSize], &current[v2::kHeaderSize], tailLength);
    const std::size_t sumAt = earlier.size() - kChecksumSize;
    Put64(earlier, sumAt, Fnv1a(earlier, 0, sumAt, 0xcbf29ce484222325ULL));

    Bytes otherDevice = earlier;
    Put64(otherDevice, v1::kDevice.at, info.st_dev + 1);
    Put64(otherDevice, sumAt, Fnv1a(otherDevice, 0, sumAt, 0xcbf29ce484222325ULL));
    WriteFile(record_, otherDevice);
    EXPECT_EQ(Recover(), std::vector<std::string>{record_});
    ExpectKeptUntouched(otherDevice, "不是同一个文件");

    WriteFile(record_, earlier);
    EXPECT_TRUE(Recover().empty());
    EXPECT_TRUE(HasLine(kRolledBack));
    EXPECT_EQ(ArchiveBytes(), before_);
    EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace qrv::test
