#include "operations/backup.h"

#include <optional>

#include "core/recovery.h"
#include "core/work_files.h"
#include "operations/analysis_at_stake.h"
#include "operations/command_lifecycle.h"
#include "operations/replacement_file.h"
#include "operations/rewrite.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::FolderOf;
using platform::Share;

// Copies the archive into a work file, syncs it and moves it to the backup's name,
// which never replaces anything. The archive is held exclusively meanwhile: no other
// instance changes it during the copy or takes the backup's name.
void WriteBackup(const Session& session, const std::string& archivePath,
                 const std::string& backupPath) {
    FileStream archive = FileStream::Open(archivePath, Access::Read, Share::Exclusive);
    FileStream copy = core::CreateWorkFile(archivePath, core::WorkKind::Backup);
    const std::string copyPath = copy.Path();
    try {
        // Only a regular file is a backup; a link or anything else there is not
        // followed, replaced or taken for one.
        if (platform::AnythingAt(backupPath)) {
            throw platform::CannotCreate(platform::ExpandFileName(backupPath), EEXIST);
        }
        copy.CopyPermissionsFrom(archive);
        const std::int64_t length = archive.Length();
        copy.Allocate(0, length);
        ProgressStage progress(session, Tr("正在备份QRV文件..."), length);
        InChunks(length, progress, [&](std::int64_t chunk) { copy.CopyFrom(archive, chunk); });
        copy.CopyModificationTimeFrom(archive);  // a copy keeps the time of the last change
        copy.Sync();
        platform::MoveWithoutReplacing(copyPath, backupPath);
    } catch (...) {
        copy.Close();
        platform::DeleteFile(copyPath);
        throw;
    }
    copy.Close();
    platform::SyncDirectory(FolderOf(archivePath));
}

}  // namespace

std::string BackupPath(const std::string& archivePath) {
    return archivePath + ".backup";
}

void BackupArchive(Session& session, const std::string& archivePath, const std::string& shownPath) {
    const std::string backupPath = BackupPath(archivePath);
    if (!session.state.backupEnabled) {
        return;
    }
    if (platform::RegularFileAt(backupPath)) {
        session.backup =
            BackupNote{BackupPath(shownPath), false};  // one generation, never refreshed
        return;
    }
    session.log.Append(Tr("正在备份QRV文件，请稍候..."));
    try {
        WriteBackup(session, archivePath, backupPath);
    } catch (const StoppedByUser&) {
        throw;  // not a failure: the command logs that it was stopped
    } catch (...) {
        session.log.Append(Tr("QRV文件备份失败！本次操作已取消。"), core::LogKind::Problem);
        throw;
    }
    session.log.Append(Tr("QRV文件已备份：") + BackupPath(shownPath));
    session.backup = BackupNote{BackupPath(shownPath), true};
}

std::optional<Refusal> BackUpFirst(Session& session, const std::string& archivePath,
                                   const std::string& shownPath) {
    if (auto refusal = RecoverAndCheck(session, archivePath)) {
        return refusal;
    }
    BackupArchive(session, archivePath, shownPath);
    return std::nullopt;
}

namespace {

OperationResult RestoreFromBackup(Session& session, const CommandInput& input) {
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    const std::string backupPath = BackupPath(archivePath);
    // With no archive chosen there is no backup of it (".backup" alone would name a
    // file of the working folder); nor is anything but a regular file one.
    if (input.archivePath.empty() || !platform::RegularFileAt(backupPath)) {
        return Refuse(ErrorRefusal(Tr("没有找到当前QRV文件的备份文件！")));
    }
    if (!session.questions.Confirm({Question::Topic::RestoreBackup})) {
        return {Outcome::Cancelled, std::nullopt};
    }
    session.log.Append(Tr("正在使用备份文件恢复QRV文件..."));
    session.state.analysed = false;
    {
        // An interrupted append is undone first, so its record cannot later be
        // applied to the restored file; holding both files exclusively keeps any
        // other program from using them while the backup takes the archive's place.
        std::optional<FileStream> archive;
        if (platform::FileExists(archivePath)) {
            core::RecoverInterruptedWork(archivePath, session.log);
            archive.emplace(FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive));
        }
        const FileStream backup =
            FileStream::Open(backupPath, Access::Read, Share::Exclusive, platform::Links::Refuse);
        RenameOverArchive(backupPath, archivePath, true);
    }
    OperationResult result{Outcome::Done, AnalyseChangedArchive(session, input)};
    session.log.Append(Tr("QRV文件恢复完毕! 备份文件已经被删除!"));
    return result;
}

}  // namespace

OperationResult RestoreArchive(Session& session, const CommandInput& input) {
    return RunCommand(session, input, kChangeCommand,
                      [&] { return RestoreFromBackup(session, input); });
}

}  // namespace qrv::ops
