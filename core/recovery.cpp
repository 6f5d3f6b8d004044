#include "core/recovery.h"

#include <optional>

#include "core/record_key.h"
#include "core/rollback_record.h"
#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_info.h"
#include "platform/translate.h"

namespace qrv::core {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;
using Mark = RollbackRecord::Mark;

constexpr unsigned kWritableByOthers = 022;

// The change a record undoes, in the log's words.
std::string KindWord(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Replace:
            return Tr("替换");
        case ChangeKind::Import:
            return Tr("导入");
        case ChangeKind::Delete:
            return Tr("删除");
        case ChangeKind::Append:
            break;
    }
    return Tr("追加");
}

void LogKept(Log& log, const std::string& path, const std::string& reason,
             ChangeKind kind = ChangeKind::Append) {
    log.Append(
        Fill(Tr("发现一份与当前QRV文件不符的{1}回滚记录（{2}），已将其保留，QRV文件未作改动：{3}"),
             KindWord(kind), reason, path),
        LogKind::Problem);
}

void LogUntrusted(Log& log, const std::string& path, const std::string& reason,
                  ChangeKind kind = ChangeKind::Append) {
    log.Append(
        Fill(Tr("发现一份不可信的{1}回滚记录（{2}），已将其忽略并保留，QRV文件未作改动：{3}"),
             KindWord(kind), reason, path),
        LogKind::Problem);
}

// Why a record file cannot be trusted: anyone else could have written it.
std::optional<std::string> Untrusted(const platform::FileInfo& info) {
    if (!info.IsRegular()) {
        return Tr("不是普通文件");
    }
    if (info.links != 1) {
        return Tr("有多个链接");
    }
    if (info.unixPermissions) {
        if (info.owner != platform::CurrentUser()) {
            return Tr("不属于当前用户");
        }
        if ((info.mode & kWritableByOthers) != 0) {
            return Tr("其他用户可以写入");
        }
    }
    return std::nullopt;
}

// The user's key, loaded once for all the records of one recovery.
class KeyOnce {
  public:
    // The key, or nothing with `problem` saying why there is none.
    const RecordKey* Get(std::string& problem) {
        if (!loaded_) {
            loaded_ = true;
            try {
                key_ = LoadRecordKey();
                if (!key_) {
                    problem_ = Tr("当前用户没有回滚记录的密钥");
                }
            } catch (const platform::Error& error) {
                problem_ = Tr("无法读取回滚记录的密钥：") + platform::TextWithReason(error);
            }
        }
        problem = problem_;
        return key_ ? &*key_ : nullptr;
    }

  private:
    bool loaded_ = false;
    std::optional<RecordKey> key_;
    std::string problem_;
};

// The archive the record names, opened once for reading and writing, held exclusively
// and never through a link at its own name: the file checked is the file changed.
// Nothing, with `reason` set, when there is no such file to roll back.
std::optional<FileStream> OpenArchive(const std::string& archivePath, std::string& reason) {
    try {
        return FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive,
                                platform::Links::Refuse);
    } catch (const platform::Error& error) {
        switch (error.SystemError()) {
            case ENOENT:
            case ENOTDIR:
            case EISDIR:
            case EINVAL:
                reason = Tr("QRV文件不存在");
                return std::nullopt;
            case ELOOP:
                reason = Tr("QRV文件是符号链接");
                return std::nullopt;
            default:
                throw;  // in use elsewhere: the record waits for the next time
        }
    }
}

// Undoes the change `record` stands for when it fits the archive, or finishes a
// committed one that shortens it; true when the record is dealt with and can go,
// false when it is kept.
bool RollBack(const std::string& archivePath, const std::string& recordPath,
              const FileStream& recordFile, const RollbackRecord& record, Log& log) {
    if (record.mark == Mark::Unknown) {
        LogKept(log, recordPath, Tr("记录的提交标记无效"), record.kind);
        return false;
    }
    if (const std::optional<std::string> reason = ImplausibleRecord(record)) {
        LogKept(log, recordPath, *reason, record.kind);
        return false;
    }
    std::string missing;
    std::optional<FileStream> archive = OpenArchive(archivePath, missing);
    if (!archive) {
        LogKept(log, recordPath, missing, record.kind);
        return false;
    }
    const bool committed = record.mark == Mark::Committed;
    std::optional<std::string> reason;
    if (!SameArchive(*archive, record.identity)) {
        reason = Tr("不是同一个文件");
    } else if (committed) {
        reason = StateOutsideCommitted(*archive, recordFile, record);
    } else {
        reason = StateOutsideChange(*archive, recordFile, record);
    }
    if (reason) {
        LogKept(log, recordPath, *reason, record.kind);
        return false;
    }
    if (committed) {
        FinishCommitted(*archive, record);  // the change is done: only the cut was left
        return true;
    }
    ApplyRollback(*archive, recordFile, record);
    log.Append(
        Fill(Tr("发现上次未完成的{1}操作，QRV文件已恢复到{1}前的状态！"), KindWord(record.kind)),
        LogKind::Problem);
    return true;
}

// Deals with one rollback record; true when it is kept.
bool RecoverFromRecord(const std::string& archivePath, const std::string& path, KeyOnce& key,
                       Log& log) {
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
                LogUntrusted(log, path, Tr("是符号链接"));
                return true;
            case EISDIR:
            case EINVAL:
                LogUntrusted(log, path, Tr("不是普通文件"));
                return true;
            default:
                LogUntrusted(log, path,
                             Tr("无法打开：") + platform::SystemReason(error.SystemError()));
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
    std::string noKey;
    const RecordKey* userKey = key.Get(noKey);
    const std::optional<RollbackRecord> record = ReadRollbackRecord(*held, userKey);
    if (!record) {
        // Cut short before the archive was touched, or never a record.
        platform::DeleteFile(path);
        return false;
    }
    if (record->version < 3) {
        LogUntrusted(log, path, Tr("由早期版本写入，没有密钥签名"));
        return true;
    }
    if (userKey == nullptr) {
        LogUntrusted(log, path, noKey);
        return true;
    }
    if (!record->sealed) {
        LogUntrusted(log, path, Tr("签名不符，不是本程序为当前用户写入的"), record->kind);
        return true;
    }
    if (record->mark == Mark::Committed && record->newLength >= record->oldLength) {
        platform::DeleteFile(path);  // the change is done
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
    KeyOnce key;
    for (const WorkFile& work : FindWorkFiles(archivePath)) {
        if (work.kind == WorkKind::Rollback) {
            if (RecoverFromRecord(archivePath, work.path, key, log)) {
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
