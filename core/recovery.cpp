#include "core/recovery.h"

#include <unistd.h>

#include <optional>

#include "core/rollback_record.h"
#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::core {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;
using Mark = RollbackRecord::Mark;

constexpr unsigned kWritableByOthers = 022;

void LogKept(Log& log, const std::string& path, const std::string& reason) {
    log.Append("发现一份与当前QRV文件不符的追加回滚记录（" + reason +
                   "），已将其保留，QRV文件未作改动：" + path,
               LogKind::Problem);
}

void LogUntrusted(Log& log, const std::string& path, const std::string& reason) {
    log.Append("发现一份不可信的追加回滚记录（" + reason +
                   "），已将其忽略并保留，QRV文件未作改动：" + path,
               LogKind::Problem);
}

// Why a record file cannot be trusted: anyone else could have written it.
std::optional<std::string> Untrusted(const platform::FileInfo& info) {
    if (!info.IsRegular()) {
        return "不是普通文件";
    }
    if (info.links != 1) {
        return "有多个链接";
    }
    if (info.unixPermissions) {
        if (info.owner != ::geteuid()) {
            return "不属于当前用户";
        }
        if ((info.mode & kWritableByOthers) != 0) {
            return "其他用户可以写入";
        }
    }
    return std::nullopt;
}

// Why the uncommitted `record` does not fit the archive, or nothing when it does.
std::optional<std::string> Mismatch(const FileStream& archive, const RollbackRecord& record) {
    const bool sameFile =
        record.version == 1 ? archive.Identity() == std::pair{*record.device, record.identity.inode}
                            : SameArchive(archive, record.identity);
    if (!sameFile) {
        return "不是同一个文件";
    }
    const std::int64_t length = archive.Length();
    if (length < record.oldLength || length > record.newLength) {
        return "QRV文件长度不在追加前后的长度之间";
    }
    return std::nullopt;
}

// Undoes the append `record` stands for when it fits the archive; true when the
// record is dealt with and can go, false when it is kept.
bool RollBack(const std::string& archivePath, const std::string& recordPath,
              const FileStream& recordFile, const RollbackRecord& record, Log& log) {
    if (record.mark == Mark::Unknown) {
        LogKept(log, recordPath, "记录的提交标记无效");
        return false;
    }
    if (const std::optional<std::string> reason = ImplausibleRecord(record)) {
        LogKept(log, recordPath, *reason);
        return false;
    }
    if (!platform::FileExists(archivePath)) {
        LogKept(log, recordPath, "QRV文件不存在");
        return false;
    }
    FileStream archive = FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive);
    if (const std::optional<std::string> reason = Mismatch(archive, record)) {
        LogKept(log, recordPath, *reason);
        return false;
    }
    ApplyRollback(archive, recordFile, record);
    log.Append("发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！", LogKind::Problem);
    return true;
}

// Deals with one rollback record; true when it is kept.
bool RecoverFromRecord(const std::string& archivePath, const std::string& path, Log& log) {
    std::optional<FileStream> held;
    try {
        held.emplace(
            FileStream::Open(path, Access::Read, Share::Exclusive, platform::Links::Refuse));
    } catch (const platform::Error& error) {
        switch (error.SystemError()) {
            case platform::kSharingViolation:  // a running append's
            case ENOENT:                       // gone meanwhile
                return false;
            case ELOOP:
                LogUntrusted(log, path, "是符号链接");
                return true;
            case EISDIR:
            case EINVAL:
                LogUntrusted(log, path, "不是普通文件");
                return true;
            default:
                LogUntrusted(log, path, "无法打开：" + platform::SystemReason(error.SystemError()));
                return true;
        }
    }
    // Only the file that still has the name is acted on, not one unlinked or replaced
    // while this was waiting for its lock.
    if (platform::IdentityOfName(path) != std::optional{held->Identity()}) {
        return false;
    }
    if (const std::optional<std::string> reason = Untrusted(held->Info())) {
        LogUntrusted(log, path, *reason);
        return true;
    }
    const std::optional<RollbackRecord> record = ReadRollbackRecord(*held);
    if (!record || record->mark == Mark::Committed) {
        // Cut short before the archive was touched, or the append is done.
        platform::DeleteFile(path);
        return false;
    }
    if (!RollBack(archivePath, path, *held, *record, log)) {
        return true;
    }
    // A record left in place could be applied again once the archive has changed.
    platform::RemoveFile(path);
    return false;
}

}  // namespace

std::vector<std::string> RecoverInterruptedWork(const std::string& archivePath, Log& log) {
    std::vector<std::string> kept;
    for (const WorkFile& work : FindWorkFiles(archivePath)) {
        if (work.kind == WorkKind::Rollback) {
            if (RecoverFromRecord(archivePath, work.path, log)) {
                kept.push_back(work.path);
            }
            continue;
        }
        std::optional<FileStream> held;
        try {
            held.emplace(FileStream::Open(work.path, Access::Read, Share::Exclusive,
                                          platform::Links::Refuse));
        } catch (const platform::Error&) {
            continue;  // in use by a running command, or not ours: a link, a FIFO, a folder
        }
        platform::DeleteFile(work.path);
    }
    return kept;
}

}  // namespace qrv::core
