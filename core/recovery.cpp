#include "core/recovery.h"

#include "core/rollback_record.h"
#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::core {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

void RollBack(const std::string& archivePath, const RollbackRecord& record, Log& log) {
    FileStream archive = FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive);
    const std::int64_t length = archive.Length();
    const bool sameFile = archive.Identity() == std::pair{record.device, record.inode};
    if (!sameFile || length < record.oldLength || length > record.newLength) {
        log.Append("发现一份与当前QRV文件不符的追加回滚记录，已将其删除，QRV文件未作改动。",
                   LogKind::Problem);
        return;
    }
    ApplyRollback(archive, record);
    log.Append("发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！", LogKind::Problem);
}

}  // namespace

void RecoverInterruptedWork(const std::string& archivePath, Log& log) {
    for (const WorkFile& work : FindWorkFiles(archivePath)) {
        std::optional<FileStream> held;
        try {
            held.emplace(FileStream::Open(work.path, Access::Read, Share::Exclusive));
        } catch (const platform::Error&) {
            continue;  // in use by a running command, or not ours to read
        }
        if (work.kind == WorkKind::Rollback) {
            // A record that does not read back whole was cut short before the
            // append touched the archive: there is nothing to undo.
            if (const std::optional<RollbackRecord> record = ReadRollbackRecord(*held)) {
                RollBack(archivePath, *record, log);
            }
        }
        platform::DeleteFile(work.path);
    }
}

}  // namespace qrv::core
