#include "operations/backup.h"

#include <optional>

#include "core/recovery.h"
#include "core/work_files.h"
#include "operations/rebuild.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

std::string FolderOf(const std::string& path) {
    return platform::ExtractFileDir(platform::ExpandFileName(path));
}

// Copies the archive into a work file, syncs it and links it in under the backup's
// name, which never replaces an existing file.
void WriteBackup(const Session& session, const std::string& archivePath,
                 const std::string& backupPath) {
    FileStream archive = FileStream::Open(archivePath, Access::Read, Share::DenyNone);
    FileStream copy = core::CreateWorkFile(archivePath, core::WorkKind::Backup);
    const std::string copyPath = copy.Path();
    try {
        copy.CopyPermissionsFrom(archive);
        const std::int64_t length = archive.Length();
        copy.Allocate(0, length);
        ProgressStage progress(session, "正在备份QRV文件...", length);
        InChunks(length, progress, [&](std::int64_t chunk) { copy.CopyFrom(archive, chunk); });
        copy.Sync();
        platform::LinkFile(copyPath, backupPath);
    } catch (...) {
        copy.Close();
        platform::DeleteFile(copyPath);
        throw;
    }
    copy.Close();
    platform::DeleteFile(copyPath);
    platform::SyncDirectory(FolderOf(archivePath));
}

}  // namespace

std::string BackupPath(const std::string& archivePath) {
    return archivePath + ".backup";
}

void BackupArchive(Session& session, const std::string& archivePath) {
    const std::string backupPath = BackupPath(archivePath);
    if (!session.state.backupEnabled || platform::FileExists(backupPath)) {
        return;
    }
    session.log.Append("正在备份QRV文件，请稍候...");
    try {
        WriteBackup(session, archivePath, backupPath);
    } catch (const StoppedByUser&) {
        throw;  // not a failure: the command logs that it was stopped
    } catch (...) {
        session.log.Append("QRV文件备份失败！本次操作已取消。", core::LogKind::Problem);
        throw;
    }
    session.log.Append("QRV文件已备份：" + backupPath);
}

OperationResult RestoreArchive(Session& session, const CommandInput& input) {
    const std::string backupPath = BackupPath(input.archivePath);
    // With no archive chosen there is no backup of it (".backup" alone would name a
    // file of the working folder).
    if (input.archivePath.empty() || !platform::FileExists(backupPath)) {
        session.dialogs.Show(platform::ErrorBox("没有找到当前QRV文件的备份文件！"));
        return {Outcome::Refused, std::nullopt};
    }
    if (!session.dialogs.Confirmed(platform::QuestionBox("即将使用备份文件进行恢复，确认继续？"))) {
        return {Outcome::Cancelled, std::nullopt};
    }
    session.log.Append("正在使用备份文件恢复QRV文件...");
    session.state.analysed = false;
    {
        // An interrupted append is undone first, so its record cannot later be
        // applied to the restored file; holding both files exclusively keeps any
        // other program from using them while the backup takes the archive's place.
        std::optional<FileStream> archive;
        if (platform::FileExists(input.archivePath)) {
            core::RecoverInterruptedWork(input.archivePath, session.log);
            archive.emplace(
                FileStream::Open(input.archivePath, Access::ReadWrite, Share::Exclusive));
        }
        const FileStream backup = FileStream::Open(backupPath, Access::Read, Share::Exclusive);
        RenameOverArchive(backupPath, input.archivePath, true);
    }
    OperationResult result{Outcome::Done, AnalyseChangedArchive(session, input)};
    session.log.Append("QRV文件恢复完毕! 备份文件已经被删除!");
    return result;
}

}  // namespace qrv::ops
