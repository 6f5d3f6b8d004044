// What the next run does with a rollback record an append left behind: it applies only
// records sealed with the user's own key, only to the archive they were made for and
// only while that archive holds nothing but bytes of before the append or written by
// it, never holds more than a bounded part of a record in memory, and keeps whatever
// does not fit.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/record_key.h"
#include "core/recovery.h"
#include "core/rollback_record_layout.h"
#include "core/work_files.h"
#include "operations/create_archive.h"
#include "operations/delete_entries.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

constexpr const char* kRolledBack = "发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！";

namespace layout = core::rollback_layout;
namespace v1 = layout::v1;
namespace v2 = layout::v2;
namespace v3 = layout::v3;
namespace v4 = layout::v4;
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

// Gives a hand-changed version 1 record a checksum that matches it again.
void ResealEarlier(Bytes& record) {
    const std::size_t sumAt = record.size() - kChecksumSize;
    Put64(record, sumAt, Fnv1a(record, 0, sumAt, 0xcbf29ce484222325ULL));
}

// Seals a hand-changed record with `key` (the user's, unless another is given), and
// with `committed` marks it so.
void Reseal(Bytes& record, bool committed = false,
            std::optional<core::RecordKey> key = std::nullopt) {
    if (!key) {
        key = core::LoadRecordKey();
        ASSERT_TRUE(key.has_value());
    }
    core::Sealer sealer(*key);
    sealer.Add(record.data(), v3::kMark.at);
    sealer.Add(record.data() + v3::kMark.End(), record.size() - v3::kSealSize - v3::kMark.End());
    const core::SealBytes seal = sealer.Finish();
    std::copy(seal.begin(), seal.end(), record.end() - v3::kSealSize);
    const core::SealBytes mark = committed ? core::CommitTag(*key, seal) : core::SealBytes{};
    std::copy(mark.begin(), mark.end(), record.begin() + v3::kMark.at);
}

// Points the user's settings folder elsewhere while it lives.
class SettingsFolder {
  public:
    explicit SettingsFolder(const std::string& path) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            old_ = old;
        }
        ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~SettingsFolder() {
        if (old_) {
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

  private:
    std::optional<std::string> old_;
};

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
    EXPECT_EQ(Create(archive_, inputs).refusal, ops::RecordKeptBeside(archive_));
    EXPECT_FALSE(std::filesystem::exists(archive_));
    EXPECT_EQ(ReadFile(record_), record);

    std::filesystem::remove(record_);
    EXPECT_EQ(Create(archive_, inputs).outcome, ops::Outcome::Done);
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

// Whether a record is whole, sealed and committed decides what happens, whatever else
// the run that left it did.
TEST_F(RollbackRecoveryTest, TheRecordItselfSaysWhatHappened) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    Bytes committed = record;
    Reseal(committed, true);
    Bytes unknownMark = record;
    unknownMark[v3::kMark.at] = 1;
    Bytes cutShort = record;
    cutShort.resize(record.size() - 1);
    Bytes flipped = record;
    flipped[v3::kHeaderSize] ^= 1;

    const struct {
        const char* name;
        Bytes record;
        bool rolledBack;
        const char* keptWith;  // the start of the log line, when the record is kept
    } cases[] = {
        {"uncommitted", record, true, nullptr},
        {"committed: the append is done", committed, false, nullptr},
        {"cut short", cutShort, false, nullptr},
        {"a byte changed: the seal no longer fits", flipped, false,
         "发现一份不可信的追加回滚记录（签名不符，不是本程序为当前用户写入的）"},
        {"a mark that is neither", unknownMark, false,
         "发现一份与当前QRV文件不符的追加回滚记录（记录的提交标记无效）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(archive_, halfWritten_);
        WriteFile(record_, c.record);
        ::chmod(record_.c_str(), 0600);
        EXPECT_EQ(Recover().size(), c.keptWith ? 1u : 0u);
        EXPECT_EQ(HasLine(kRolledBack), c.rolledBack);
        EXPECT_EQ(ArchiveBytes(), c.rolledBack ? before_ : halfWritten_);
        EXPECT_EQ(std::filesystem::exists(record_), c.keptWith != nullptr);
        if (c.keptWith) {
            EXPECT_TRUE(LogStartsWith(c.keptWith));
            std::filesystem::remove(record_);
        } else {
            EXPECT_EQ(log_.Messages().size(), c.rolledBack ? 1u : 0u);  // the others quietly
        }
    }
}

// Only a record sealed with the user's own key is applied. One sealed with another
// key, one of an earlier release (whose checksum anyone can compute), and any record
// while the user has no key or an unfit one, are kept and logged, and the archive is
// left as it is, though each names this archive and fits it.
TEST_F(RollbackRecoveryTest, OnlyRecordsSealedWithTheUsersKeyAreApplied) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes genuine = ReadFile(record_);
    Bytes forged = genuine;
    core::RecordKey otherKey{};
    otherKey.fill(7);
    Reseal(forged, false, otherKey);
    Bytes forgedCommitted = genuine;
    Reseal(forgedCommitted, true, otherKey);

    struct stat info {};
    ASSERT_EQ(::stat(archive_.c_str(), &info), 0);
    const std::uint64_t tailLength = Get64(genuine, v3::kTailLength.at);
    Bytes earlier(v1::kHeaderSize + tailLength + kChecksumSize, 0);
    std::memcpy(earlier.data(), layout::kMagic1, sizeof layout::kMagic1);
    Put64(earlier, v1::kDevice.at, info.st_dev);
    Put64(earlier, v1::kInode.at, info.st_ino);
    Put64(earlier, v1::kOldLength.at, Get64(genuine, v3::kOldLength.at));
    Put64(earlier, v1::kNewLength.at, Get64(genuine, v3::kNewLength.at));
    std::memcpy(&earlier[v1::kHeaderWord.at], &genuine[v3::kHeaderWord.at], v1::kHeaderWord.size);
    Put64(earlier, v1::kTailOffset.at, Get64(genuine, v3::kTailOffset.at));
    Put64(earlier, v1::kTailLength.at, tailLength);
    std::memcpy(&earlier[v1::kHeaderSize], &genuine[v3::kHeaderSize], tailLength);
    ResealEarlier(earlier);

    const TempDir noKey;
    const TempDir openKey;
    ASSERT_TRUE(std::filesystem::create_directory(openKey.File("qrv-editor")));
    WriteFile(openKey.File("qrv-editor/rollback.key"), Bytes(core::kRecordKeySize, 1));
    ::chmod(openKey.File("qrv-editor/rollback.key").c_str(), 0644);

    const struct {
        const char* name;
        const Bytes& record;
        std::string settings;  // another settings folder, when not empty
        std::string reason;
    } cases[] = {
        {"sealed with another key", forged, "", "签名不符，不是本程序为当前用户写入的"},
        {"sealed and marked with another key", forgedCommitted, "",
         "签名不符，不是本程序为当前用户写入的"},
        {"of an earlier release", earlier, "", "由早期版本写入，没有密钥签名"},
        {"the user has no key", genuine, noKey.Path(), "当前用户没有回滚记录的密钥"},
        {"the key is readable by others", genuine, openKey.Path(),
         "无法读取回滚记录的密钥：Cannot open file \"" + openKey.File("qrv-editor/rollback.key") +
             "\". Other users may read or change it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(record_, c.record);
        ::chmod(record_.c_str(), 0644);  // as an extracted file would be: still no proof
        std::optional<SettingsFolder> settings;
        if (!c.settings.empty()) {
            settings.emplace(c.settings);
        }
        EXPECT_EQ(Recover(), std::vector<std::string>{record_});
        ExpectKeptUntouched(c.record, c.reason);
    }

    // Without a fit key no append starts, and the refusal names the key's file.
    const SettingsFolder settings(openKey.Path());
    std::filesystem::remove(record_);
    WriteFile(archive_, before_);
    Analyse();
    const ops::OperationResult result =
        ops::AppendCommand(session_, Input({}, Additional(Bytes(9, 'z'))), ops::BackupWhen::Never);
    EXPECT_EQ(result.outcome, ops::Outcome::Refused);
    ASSERT_TRUE(result.refusal.has_value());
    EXPECT_NE(result.refusal->text.find(openKey.File("qrv-editor/rollback.key")),
              std::string::npos);
    EXPECT_EQ(ArchiveBytes(), before_);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
}

// The archive must still hold only what the append left there: every block of what
// it writes either the old bytes (zeros past the old end, once reserved) or, whole,
// the bytes the append wrote; the header word either one. An archive copied over it,
// or changed by another program, keeps the record and is not touched.
TEST_F(RollbackRecoveryTest, ARecordIsAppliedOnlyToBytesItsAppendLeft) {
    const Bytes sample = BuildArchive(SampleEntries());
    std::vector<Bytes> appended = SampleEntries();
    appended.push_back(Bytes(64, 'k'));
    const Bytes done = BuildArchive(appended);
    const Bytes three = BuildArchive({Bytes(6000, 'a'), Bytes(6000, 'b'), Bytes(5000, 'c')});
    auto flipAt = [](Bytes bytes, std::size_t at) {
        bytes.at(at) ^= 0x20;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes archive;
        Bytes added;
        std::function<Bytes(const Bytes& halfWritten)> now;  // what the archive holds then
        const char* keptWith;                                // nothing: rolled back
    } cases[] = {
        {"as the append left it", sample, Bytes(64, 'k'), [](const Bytes& b) { return b; },
         nullptr},
        {"every byte written", sample, Bytes(64, 'k'), [&](const Bytes&) { return done; }, nullptr},
        {"a byte neither old nor written", sample, Bytes(64, 'k'),
         [&](const Bytes& b) { return flipAt(b, sample.size() - 3); },
         "QRV文件中有既不是追加前也不是追加写入的内容"},
        {"a byte of the written entry changed", sample, Bytes(64, 'k'),
         [&](const Bytes&) { return flipAt(done, sample.size() + 10); },
         "QRV文件中有既不是追加前也不是追加写入的内容"},
        {"a header word of neither", sample, Bytes(64, 'k'),
         [&](const Bytes& b) { return flipAt(b, 1); },
         "QRV文件的文件大小定义既不是追加前的也不是追加后的"},
        // An empty archive's append, then three entries of 17 KB copied over it: the
        // inode, the birth time and the (empty) hashed range all still match.
        {"another archive copied over an empty one", BuildArchive({}), Bytes(20000, 'k'),
         [&](const Bytes&) { return three; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(archive_);
        LeaveInterruptedAppend(c.archive, c.added);
        const Bytes record = ReadFile(record_);
        halfWritten_ = c.now(halfWritten_);
        {  // in place, as cp does: same inode, same birth time
            auto file = platform::FileStream::Open(archive_, platform::Access::ReadWrite,
                                                   platform::Share::Exclusive);
            file.Truncate(0);
            file.WriteAt(0, halfWritten_.data(), halfWritten_.size());
        }
        if (c.keptWith == nullptr) {
            EXPECT_TRUE(Recover().empty());
            EXPECT_TRUE(HasLine(kRolledBack));
            EXPECT_EQ(ArchiveBytes(), c.archive);
            continue;
        }
        EXPECT_EQ(Recover(), std::vector<std::string>{record_});
        if (*c.keptWith != '\0') {
            ExpectKeptUntouched(record, c.keptWith);
        } else {
            EXPECT_FALSE(HasLine(kRolledBack));
            EXPECT_EQ(ArchiveBytes(), halfWritten_);
        }
        std::filesystem::remove(record_);
    }
}

// Records of changes made in place (version 4: a kind and a table of ranges) are
// trusted as an append's are: only an uncommitted one sealed with the user's key, of
// this archive, with every range old or as written, is applied. A committed deletion
// of the last entries, whose cut did not happen, is finished only while the archive
// holds exactly what the change left, cut or not.
TEST_F(RollbackRecoveryTest, RecordsOfChangesInPlaceAreTrustedAsAnAppendsAre) {
    const Bytes sample = BuildArchive(SampleEntries());
    std::vector<Bytes> kept = SampleEntries();
    kept.resize(3);
    const Bytes deleted = BuildArchive(kept);
    core::RecordKey otherKey{};
    otherKey.fill(7);
    auto moveFirstRange = [](Bytes record) {
        Put64(record, v4::kHeaderSize, Get64(record, v4::kHeaderSize) + 1);
        return record;
    };
    auto sealed = [&](Bytes record, bool committed, std::optional<core::RecordKey> key) {
        Reseal(record, committed, key);
        return record;
    };
    auto flipAt = [](Bytes bytes, std::size_t at) {
        bytes.at(at) ^= 0x20;
        return bytes;
    };
    const Bytes sameInode = BuildArchive({Bytes(sample.size() - 20, 'x')});
    enum class Then { RolledBack, Finished, Removed, Kept };
    const struct {
        const char* name;
        bool deletion;  // else a replace of entry 2 by as many bytes
        std::function<Bytes(const Bytes& record)> record;
        std::function<Bytes(const Bytes& left)> archive;  // from what the change left
        Then then;
    } cases[] = {
        {"replace, as left", false, [](const Bytes& r) { return r; },
         [](const Bytes& a) { return a; }, Then::RolledBack},
        {"replace, sealed with another key", false,
         [&](const Bytes& r) { return sealed(r, false, otherKey); },
         [](const Bytes& a) { return a; }, Then::Kept},
        {"replace, marked committed with another key", false,
         [&](const Bytes& r) { return sealed(r, true, otherKey); },
         [](const Bytes& a) { return a; }, Then::Kept},
        {"replace, a forged commit mark", false,
         [&](const Bytes& r) {
             Bytes forged = r;
             forged[v4::kMark.at] ^= 1;
             return forged;
         },
         [](const Bytes& a) { return a; }, Then::Kept},
        {"replace, a range moved", false, moveFirstRange, [](const Bytes& a) { return a; },
         Then::Kept},
        {"replace, a range moved and sealed again", false,
         [&](const Bytes& r) { return sealed(moveFirstRange(r), false, std::nullopt); },
         [](const Bytes& a) { return a; }, Then::Kept},
        {"replace, another archive in the same file", false, [](const Bytes& r) { return r; },
         [&](const Bytes&) { return sameInode; }, Then::Kept},
        {"replace, a byte of the entry neither old nor written", false,
         [](const Bytes& r) { return r; }, [&](const Bytes& a) { return flipAt(a, 30); },
         Then::Kept},
        {"delete, as left", true, [](const Bytes& r) { return r; },
         [](const Bytes& a) { return a; }, Then::RolledBack},
        {"delete, a range moved", true, moveFirstRange, [](const Bytes& a) { return a; },
         Then::Kept},
        {"delete, committed with another key", true,
         [&](const Bytes& r) { return sealed(r, true, otherKey); },
         [](const Bytes& a) { return a; }, Then::Kept},
        {"delete, committed, not cut", true,
         [&](const Bytes& r) { return sealed(r, true, std::nullopt); },
         [](const Bytes& a) { return a; }, Then::Finished},
        {"delete, committed and cut", true,
         [&](const Bytes& r) { return sealed(r, true, std::nullopt); },
         [&](const Bytes&) { return deleted; }, Then::Removed},
        {"delete, committed, the new table changed", true,
         [&](const Bytes& r) { return sealed(r, true, std::nullopt); },
         [&](const Bytes& a) { return flipAt(a, deleted.size() - 9); }, Then::Kept},
        {"delete, committed, the old header word", true,
         [&](const Bytes& r) { return sealed(r, true, std::nullopt); },
         [&](const Bytes& a) {
             Bytes old = a;
             std::copy(sample.begin(), sample.begin() + 4, old.begin());
             return old;
         },
         Then::Kept},
        {"delete, committed, cut shorter than the change", true,
         [&](const Bytes& r) { return sealed(r, true, std::nullopt); },
         [&](const Bytes&) { return Bytes(deleted.begin(), deleted.end() - 1); }, Then::Kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(archive_);
        Open(sample);
        if (c.deletion) {  // cut off at its commit mark: the header word and table written
            InterruptInPlace([&] { ops::DeleteCommand(session_, Input({3, 4})); }, 3);
        } else {  // cut off at its commit mark: the entry written
            InterruptInPlace(
                [&] {
                    ops::ReplaceCommand(session_, Input({2}, Additional(Bytes(300, 'n'))),
                                        ops::BackupWhen::Never);
                },
                2);
        }
        ASSERT_EQ(core::FindWorkFiles(archive_).size(), 1u);
        record_ = core::FindWorkFiles(archive_).at(0).path;
        const Bytes left = ArchiveBytes();
        ASSERT_NE(left, sample);
        const Bytes record = c.record(ReadFile(record_));
        const Bytes archive = c.archive(left);
        WriteFile(record_, record);
        ::chmod(record_.c_str(), 0600);
        {  // in place, as cp does: same inode, same birth time
            auto file = platform::FileStream::Open(archive_, platform::Access::ReadWrite,
                                                   platform::Share::Exclusive);
            file.Truncate(0);
            file.WriteAt(0, archive.data(), archive.size());
        }
        const std::string kind = c.deletion ? "删除" : "替换";
        const std::string rolledBack =
            "发现上次未完成的" + kind + "操作，QRV文件已恢复到" + kind + "前的状态！";
        const std::vector<std::string> keptRecords = Recover();
        EXPECT_EQ(HasLine(rolledBack), c.then == Then::RolledBack);
        switch (c.then) {
            case Then::RolledBack:
                EXPECT_EQ(ArchiveBytes(), sample);
                break;
            case Then::Finished:
            case Then::Removed:
                EXPECT_EQ(ArchiveBytes(), deleted);
                EXPECT_TRUE(log_.Messages().empty());
                break;
            case Then::Kept:
                EXPECT_EQ(keptRecords, std::vector<std::string>{record_});
                ASSERT_EQ(log_.Messages().size(), 1u);
                EXPECT_TRUE(LogStartsWith("发现一份"));
                EXPECT_NE(log_.Messages().at(0).find(kind + "回滚记录（"), std::string::npos)
                    << log_.Messages().at(0);
                EXPECT_EQ(ArchiveBytes(), archive);
                EXPECT_EQ(ReadFile(record_), record);
                std::filesystem::remove(record_);
                break;
        }
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    }
}

// The archive is opened once, never through a link at its name, and the record is
// applied through that descriptor: a name swapped for a link to another file of the
// user's (here the very file the record was made for) while recovery runs leaves that
// file alone.
TEST_F(RollbackRecoveryTest, AnArchiveSwappedForALinkMeanwhileIsNotFollowed) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const std::string target = dir_.File("profile");
    std::filesystem::rename(archive_, target);  // the record's own file, under another name
    WriteFile(archive_, before_);
    bool swapped = false;
    platform::faults::SetHook([&](platform::Call) {
        if (!swapped) {  // the first call of recovery: opening the record
            swapped = true;
            std::filesystem::remove(archive_);
            std::filesystem::create_symlink(target, archive_);
        }
    });
    const std::vector<std::string> kept = Recover();
    platform::faults::Reset();
    EXPECT_TRUE(swapped);
    EXPECT_EQ(kept, std::vector<std::string>{record_});
    EXPECT_TRUE(LogStartsWith("发现一份与当前QRV文件不符的追加回滚记录（QRV文件是符号链接）"));
    EXPECT_EQ(ReadFile(target), halfWritten_);
    EXPECT_TRUE(std::filesystem::is_symlink(archive_));
}

// Sizes and offsets in a record are checked before they are used: a record that
// promises more than its file holds is not read, and offsets that do not fit together
// are not applied, whatever its seal says.
TEST_F(RollbackRecoveryTest, OffsetsThatDoNotFitAreNeverUsed) {
    LeaveInterruptedAppend(BuildArchive(SampleEntries()));
    const Bytes record = ReadFile(record_);
    const std::uint64_t nearTop = (std::uint64_t{1} << 63) - 8;
    const struct {
        const char* name;
        layout::Field field;
        std::uint64_t value;
        bool whole;  // the sizes still describe the file: read, sealed and kept
    } cases[] = {
        {"tail longer than the file", v3::kTailLength, std::uint64_t{1} << 62, false},
        {"negative tail length", v3::kTailLength, ~std::uint64_t{0}, false},
        {"tail offset near the top", v3::kTailOffset, nearTop, false},
        {"writes ending near the top", v3::kWriteEnd, nearTop, false},
        {"old length near the top", v3::kOldLength, nearTop, false},
        {"new length below the old", v3::kNewLength, 12, true},
        {"a new header word that is not where the writes end", v3::kNewHeaderWord, 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes spoilt = record;
        Put64(spoilt, c.field.at, c.value);
        Reseal(spoilt);
        WriteFile(record_, spoilt);
        ::chmod(record_.c_str(), 0600);
        EXPECT_NO_THROW(Recover());
        EXPECT_FALSE(HasLine(kRolledBack));
        EXPECT_EQ(ArchiveBytes(), halfWritten_);
        if (c.whole) {
            ExpectKeptUntouched(spoilt, "记录中的文件长度与偏移不符");
        } else {
            EXPECT_FALSE(std::filesystem::exists(record_));  // never whole: removed
        }
        std::filesystem::remove(record_);
    }
}

// A record of 256 MiB (sparse) is read in bounded chunks, whether its checksum (an
// earlier release's) or its seal is checked: the one never reads back whole and goes,
// the other is whole but not sealed with the user's key and stays.
TEST_F(RollbackRecoveryTest, AHugeRecordIsReadInBoundedChunks) {
    Open(BuildArchive(SampleEntries()));
    constexpr std::int64_t kLength = std::int64_t{256} << 20;
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        const std::string path = archive_ + ".~qrv-rollback-00000001";
        Bytes header;
        if (version == 2) {
            header.assign(v2::kHeaderSize, 0);
            std::memcpy(header.data(), layout::kMagic2, sizeof layout::kMagic2);
            Put64(header, v2::kTailLength.at,
                  static_cast<std::uint64_t>(kLength - v2::kHeaderSize - kChecksumSize));
        } else {
            header.assign(v3::kHeaderSize, 0);
            std::memcpy(header.data(), layout::kMagic3, sizeof layout::kMagic3);
            Put64(header, v3::kTailOffset.at, 4);
            Put64(header, v3::kWriteEnd.at, 5);  // one block: one hash
            Put64(header, v3::kTailLength.at,
                  static_cast<std::uint64_t>(kLength - v3::kHeaderSize - v3::kBlockHashSize -
                                             v3::kSealSize));
        }
        WriteFile(path, header);
        ::chmod(path.c_str(), 0600);
        ASSERT_EQ(::truncate(path.c_str(), kLength), 0);

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;
        EXPECT_EQ(Recover().size(), version == 3 ? 1u : 0u);
        ::getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(usage.ru_maxrss - peakBefore, 32 * 1024) << "KiB more at the peak";
        EXPECT_EQ(std::filesystem::exists(path), version == 3);
        EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace qrv::test
