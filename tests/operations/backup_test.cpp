/*
 * Runs the restore and backup operations on real files in the test's own folder, then compares
 * bytes, folder contents, log lines and questions asked. A test usually writes an archive through
 * Open, which also leaves it analysed, plants or omits a file at the backup path, and calls the
 * operation with the shared session_. Settings such as backupEnabled and verboseAnalysis are
 * changed through state_, so they must be set before the call they are meant to affect.
 */
#include "operations/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "operations/delete_entries.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using platform::BoxAnswer;

class BackupTest : public OperationTest {
  protected:
    // Must give the same name the operations use, since tests both plant a backup here and look
    // here for the one made.
    std::string Backup() const { return archive_ + ".backup"; }
};

TEST_F(BackupTest, RestorePutsTheBackupInPlaceAndConsumesIt) {
    Open(WorkedExample());
    WriteFile(Backup(), BuildArchive(SampleEntries()));
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        // Each pass needs both files again, because a successful restore uses up the backup and
        // replaces the archive.
        Open(WorkedExample());
        WriteFile(Backup(), BuildArchive(SampleEntries()));
        state_.verboseAnalysis = verbose;
        const ops::OperationResult result = ops::RestoreArchive(session_, Input({}));

        EXPECT_EQ(result.outcome, ops::Outcome::Done);
        ASSERT_FALSE(dialogs_.Asked().empty());
        EXPECT_EQ(dialogs_.Asked().back(), ops::Question{ops::Question::Topic::RestoreBackup});
        EXPECT_EQ(ops::QuestionText(dialogs_.Asked().back()),
                  "即将使用备份文件进行恢复，确认继续？");
        EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
        EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
        // The row count follows the restored archive, so the listing was rebuilt after the bytes
        // were swapped.
        EXPECT_EQ(listing_.RowCount(), SampleEntries().size());
        EXPECT_EQ(state_.verboseAnalysis, verbose);  // left as it was
        const auto& lines = log_.Messages();
        EXPECT_EQ(lines.front(), "正在使用备份文件恢复QRV文件...");
        EXPECT_EQ(lines.back(), "QRV文件恢复完毕! 备份文件已经被删除!");
        // Quiet logs just the first and last lines checked above; verbose puts six more between
        // them.
        EXPECT_EQ(lines.size(), verbose ? 8u : 2u);
    }
}

TEST_F(BackupTest, RestoreWithoutABackupOrCancelledChangesNothing) {
    Open(WorkedExample());
    ExpectRefused(ops::RestoreArchive(session_, Input({})),
                  ops::ErrorRefusal("没有找到当前QRV文件的备份文件！"));

    // An empty archive differs from the worked example, so a restore that went ahead despite the
    // cancel would show in the bytes.
    WriteFile(Backup(), BuildArchive({}));
    dialogs_.Answer(BoxAnswer::Cancel);
    EXPECT_EQ(ops::RestoreArchive(session_, Input({})).outcome, ops::Outcome::Cancelled);
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(ReadFile(Backup()), BuildArchive({}));
    EXPECT_TRUE(log_.Messages().empty());
    EXPECT_TRUE(state_.analysed);
}

TEST_F(BackupTest, RestoreBringsBackAMissingArchive) {
    // There is no Open here: restoring works with no archive on disk and no analysis before it.
    WriteFile(Backup(), WorkedExample());
    EXPECT_EQ(ops::RestoreArchive(session_, Input({})).outcome, ops::Outcome::Done);
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(Folder(), std::vector<std::string>{"sound.qrv"});
}

TEST_F(BackupTest, AnExistingBackupIsNeverRefreshed) {
    Open(BuildArchive(SampleEntries()));
    state_.backupEnabled = true;
    // The planted backup differs from the archive, so overwriting it would be noticed.
    WriteFile(Backup(), WorkedExample());
    ops::BackupArchive(session_, archive_, archive_);
    EXPECT_EQ(ReadFile(Backup()), WorkedExample());
    EXPECT_TRUE(log_.Messages().empty());
}

// As a copy of the file: its permissions and the time it was last changed.
TEST_F(BackupTest, TheBackupKeepsTheArchivesPermissionsAndModificationTime) {
    Open(WorkedExample());
    ASSERT_EQ(::chmod(archive_.c_str(), 0640), 0);
    // UTIME_OMIT leaves the access time alone. The nanoseconds are not zero, so a copy that kept
    // whole seconds only would fail.
    const timespec lastChanged[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, archive_.c_str(), lastChanged, 0), 0);
    state_.backupEnabled = true;
    ops::BackupArchive(session_, archive_, archive_);
    struct stat info {};
    ASSERT_EQ(::stat(Backup().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, lastChanged[1].tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, lastChanged[1].tv_nsec);
}

TEST_F(BackupTest, ABackupThatCannotBeLinkedInIsReportedAndStopsTheChange) {
    Open(WorkedExample());
    state_.backupEnabled = true;
    ASSERT_EQ(::mkdir(Backup().c_str(), 0777), 0);  // something that is not a file is in the way
    EXPECT_THROW(ops::DeleteCommand(session_, Input({0})), platform::Error);
    EXPECT_EQ(log_.Messages().back(), "QRV文件备份失败！本次操作已取消。");
    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    // The directory in the way is still there, and no work file is left beside it.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"sound.qrv", "sound.qrv.backup"}));
}

}  // namespace
}  // namespace qrv::test
