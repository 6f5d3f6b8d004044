// Another user who can write the archive's folder cannot make qrv apply a rollback
// record: a file the user owns (an extracted "sound pack") is no proof of who wrote it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/archive_format.h"
#include "core/record_key.h"
#include "core/rollback_record.h"
#include "platform/file_stream.h"
#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

constexpr unsigned kOtherUser = 65534;
constexpr unsigned kSharedGroup = 4242;

// A whole, uncommitted record aimed at `archivePath` (its inode, birth time and bytes),
// that would put back `planted` as the archive's old content: everything right but
// the key it is sealed with, which is not the user's. An append's (version 3) over
// everything after the header word, or with `replaced`, a replace's (version 4) of that
// range of the archive, which `planted` is as long as.
void WriteForgedRecord(const std::string& archivePath, const Bytes& planted, const std::string& out,
                       const std::optional<core::WriteRange>& replaced = std::nullopt) {
    const auto archive =
        platform::FileStream::Open(archivePath, platform::Access::Read, platform::Share::DenyNone);
    core::RollbackRecord record;
    record.identity = core::IdentifyArchive(archive, core::kFirstEntryOffset);
    record.oldLength = static_cast<std::int64_t>(planted.size());
    record.newLength = archive.Length();
    record.headerWord = GetWord(planted, 0);
    record.newHeaderWord = static_cast<std::int32_t>(archive.Length() - core::kTrailerSize);
    record.tailOffset = core::kFirstEntryOffset;
    record.tailLength = record.oldLength - record.tailOffset;
    record.writeEnd = archive.Length();
    if (replaced) {
        record.kind = core::ChangeKind::Replace;
        record.ranges = {*replaced};
        record.tailOffset = replaced->offset;
    }
    WriteFile(out, Bytes{});
    auto file =
        platform::FileStream::Open(out, platform::Access::ReadWrite, platform::Share::Exclusive);
    // The tail is copied from a file holding the planted bytes, as the forger would.
    WriteFile(out + ".src", planted);
    const auto source =
        platform::FileStream::Open(out + ".src", platform::Access::Read, platform::Share::DenyNone);
    core::RecordKey forgersKey{};
    forgersKey.fill(0x5a);
    std::int64_t at = record.tailOffset;
    core::WriteRollbackRecord(file, record, source, forgersKey,
                              [&](unsigned char* bytes, std::size_t count) {
                                  archive.ReadExactAt(at, bytes, count);
                                  at += static_cast<std::int64_t>(count);
                              });
    std::filesystem::remove(out + ".src");
}

TEST(RollbackTrustTest, ARecordPlantedByAnotherUserIsKeptAndNeverApplied) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to act as a second user with setpriv";
    }
    const TempDir dir;
    const std::string shared = dir.File("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);  // the group may write, no sticky bit
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // The user has a key of their own, as after any append.
    ::setenv("XDG_CONFIG_HOME", dir.File("settings").c_str(), 1);
    core::LoadOrCreateRecordKey();

    const std::string game = shared + "/game.qrv";
    const Bytes archive = BuildArchive({Bytes(300, 'g'), Bytes(200, 'h')});
    const struct {
        const char* kind;
        Bytes planted;
        std::optional<core::WriteRange> replaced;
    } cases[] = {
        {"追加", BuildArchive({Bytes(30, 'x')}), std::nullopt},
        // As if entry 0 had been replaced in place by the user's own bytes.
        {"替换", BuildArchive({Bytes(300, 'x'), Bytes(200, 'h')}), core::WriteRange{8, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WriteFile(game, archive);
        // The user extracts the other's "sound pack" there: the file is the user's, 0644.
        const std::string pack = shared + "/pack.wav";
        WriteForgedRecord(game, c.planted, pack, c.replaced);
        ASSERT_EQ(::chmod(pack.c_str(), 0644), 0);
        // The other user gives it a record's name.
        const std::string record = game + ".~qrv-rollback-0badf00d";
        const ProcessResult renamed = RunProcess(
            {"setpriv", "--reuid=" + std::to_string(kOtherUser),
             "--regid=" + std::to_string(kSharedGroup), "--clear-groups", "mv", pack, record});
        ASSERT_EQ(renamed.exitCode, 0) << renamed.err;

        const ProcessResult listed = RunQrv({"list", game});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_NE(listed.err.find(std::string("发现一份不可信的") + c.kind +
                                  "回滚记录（签名不符，不是本程序为当前用户写入的）"),
                  std::string::npos)
            << listed.err;
        EXPECT_EQ(listed.err.find("发现上次未完成的"), std::string::npos);
        EXPECT_EQ(ReadFile(game), archive);
        EXPECT_TRUE(std::filesystem::exists(record));
        std::filesystem::remove(record);
    }
}

}  // namespace
}  // namespace qrv::test
