#include "operations/append_entry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "core/archive_format.h"
#include "core/record_key.h"
#include "core/recovery.h"
#include "core/rollback_record.h"
#include "core/work_files.h"
#include "operations/analysis_at_stake.h"
#include "operations/archive_checks.h"
#include "operations/command_lifecycle.h"
#include "operations/in_place_change.h"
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

Refusal KeyUnavailable(const platform::Error& error) {
    return ErrorRefusal(Fill(Tr("无法读取或创建回滚记录的密钥文件“{1}”（{2}），QRV文件未作改动。"),
                             core::RecordKeyPath(), platform::TextWithReason(error)));
}

// The bytes the append writes from the old table's offset on, in order: the new
// entry's size word, the additional file's bytes, the table with the new entry's word
// and the new trailer. Read twice: once to hash them into the record, once to write.
class AppendedStream {
  public:
    AppendedStream(const FileStream& additional, std::int64_t size,
                   std::vector<unsigned char> table)
        : additional_(additional), size_(size), table_(std::move(table)) {
        core::EncodeWord(static_cast<std::int32_t>(size), sizeWord_);
    }

    void Restart() { at_ = 0; }

    void Next(unsigned char* out, std::size_t count) {
        while (count > 0) {
            std::size_t piece = 0;
            if (at_ < core::kSizeWordLength) {
                piece = std::min(count, static_cast<std::size_t>(core::kSizeWordLength - at_));
                std::memcpy(out, sizeWord_ + at_, piece);
            } else if (at_ < core::kSizeWordLength + size_) {
                const std::int64_t from = at_ - core::kSizeWordLength;
                piece = static_cast<std::size_t>(
                    std::min(static_cast<std::int64_t>(count), size_ - from));
                additional_.ReadExactAt(from, out, piece);
            } else {
                const auto from = static_cast<std::size_t>(at_ - core::kSizeWordLength - size_);
                piece = std::min(count, table_.size() - from);
                std::memcpy(out, table_.data() + from, piece);
            }
            out += piece;
            count -= piece;
            at_ += static_cast<std::int64_t>(piece);
        }
    }

    core::AppendedBytes Source() {
        return [this](unsigned char* out, std::size_t count) { Next(out, count); };
    }

  private:
    const FileStream& additional_;
    std::int64_t size_;
    std::vector<unsigned char> table_;
    unsigned char sizeWord_[core::kWordSize] = {};
    std::int64_t at_ = 0;
};

[[noreturn]] void AdditionalChanged(const FileStream& additional) {
    throw platform::Error("File \"" + additional.Path() + "\" changed while it was read",
                          additional.Path());
}

// Append says which of its two files is missing in the log, one problem line each, as
// the window shows it; the refusal holds the same lines.
Refusal MissingFiles(Session& session, bool archiveFound, bool additionalFound) {
    std::string text;
    for (const auto& [found, id] : {std::pair{archiveFound, TrNoop("错误：QRV文件不存在!")},
                                    std::pair{additionalFound, TrNoop("错误：附加文件不存在!")}}) {
        if (!found) {
            const char* line = Tr(id);
            session.log.Append(line, core::LogKind::Problem);
            text += text.empty() ? line : std::string("\n") + line;
        }
    }
    Refusal refusal = ErrorRefusal(std::move(text));
    refusal.inLog = true;
    return refusal;
}

OperationResult AppendEntry(Session& session, const CommandInput& input) {
    // A link at the archive's path is followed once: the record sits beside the file it
    // names, and that file is what gets written; the log shows the path as given.
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    const bool archiveFound = platform::FileExists(archivePath);
    const bool additionalFound = platform::FileExists(input.additionalPath);
    if (!archiveFound || !additionalFound) {
        return Refuse(MissingFiles(session, archiveFound, additionalFound));
    }
    if (auto refusal = RecoverAndCheck(session, archivePath)) {
        return Refuse(*refusal);
    }
    // Only a record sealed with the user's own key is ever applied: without the key,
    // nothing guards the archive once it is written, so the append does not start.
    core::RecordKey key{};
    try {
        key = core::LoadOrCreateRecordKey();
    } catch (const platform::Error& error) {
        return Refuse(KeyUnavailable(error));
    }

    const core::ArchiveWords& words = session.state.words;
    session.log.Append(
        Fill(Tr("往“{1}”中加入附加文件“{2}”至文件末尾"), input.archivePath, input.additionalPath));
    session.log.Append("\r\n" + std::string(Tr("正在创建临时文件...")));
    // The path is resolved already: a link put at its name since then is not followed.
    FileStream archive =
        FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive, platform::Links::Refuse);
    // Shared, yet still refused when it is the archive itself, held exclusively above.
    FileStream additional = FileStream::Open(input.additionalPath, Access::Read, Share::DenyNone);
    const std::int64_t size = additional.Length();
    session.log.Append(Tr("附加文件文件大小：") + std::to_string(size));
    if (auto refusal = CheckAgainstAnalysis(archive, session.state)) {
        return Refuse(*refusal);
    }
    // The new entry (its size word and data) goes where the table was; the table gains
    // a word.
    const std::int64_t newTableOffset = words.tableOffset + core::kSizeWordLength + size;
    const std::int64_t newTrailerOffset =
        words.trailerOffset + core::kSizeWordLength + size + core::kWordSize;
    const std::int64_t newLength = newTrailerOffset + core::kTrailerSize;
    if (newLength > core::kMaxArchiveLength) {
        return Refuse(TooLarge());
    }

    // The old table and trailer, and whatever lies after them up to the new end, are
    // what gets overwritten; bytes past the new end stay as they are.
    const std::int64_t oldLength = archive.Length();
    core::RollbackRecord record;
    record.identity = core::IdentifyArchive(archive, words.tableOffset);
    record.oldLength = oldLength;
    record.newLength = std::max(newLength, oldLength);
    record.headerWord = words.trailerOffset;
    record.newHeaderWord = static_cast<std::int32_t>(newTrailerOffset);
    record.tailOffset = words.tableOffset;
    record.tailLength = std::min(newLength, oldLength) - words.tableOffset;
    record.writeEnd = newLength;

    const auto tableBytes = static_cast<std::size_t>(words.trailerOffset - words.tableOffset);
    std::vector<unsigned char> newTail(tableBytes + 3 * core::kWordSize);
    archive.ReadExactAt(words.tableOffset, newTail.data(), tableBytes);
    core::EncodeWord(words.tableOffset, &newTail[tableBytes]);  // the new entry's table value
    core::EncodeWord(words.entryCount + 1, &newTail[tableBytes + core::kWordSize]);
    core::EncodeWord(static_cast<std::int32_t>(newTableOffset),
                     &newTail[tableBytes + 2 * core::kWordSize]);
    AppendedStream appended(additional, size, std::move(newTail));

    InPlaceChange change;
    change.record = std::move(record);
    change.bytes = appended.Source();
    change.restart = [&] { appended.Restart(); };
    change.changed = [&] { AdditionalChanged(additional); };
    change.checkSources = [&] {
        if (additional.Length() != size) {
            AdditionalChanged(additional);
        }
    };
    change.recordWrittenLine = Tr("正在将数据写入QRV文件...");
    change.dataWrittenLine = Tr("数据已写入QRV文件!");
    change.recordRemovedLine = Tr("临时文件已经删除");
    ApplyInPlace(session, archivePath, archive, key, change);
    archive.Close();
    additional.Close();
    session.log.Append(Tr("写入完毕!"));

    return AnalyseAfterChange(session, input);
}

}  // namespace

OperationResult AppendCommand(Session& session, const CommandInput& input, BackupWhen backup) {
    return RunCommand(session, input, kChangeCommand, [&] {
        const std::string archivePath = platform::ResolvedPath(input.archivePath);
        // The backup comes first of all, before the additional file is looked for: one
        // made here stays when AppendEntry then finds that file missing.
        if (backup == BackupWhen::FirstOfAll && platform::FileExists(archivePath)) {
            if (auto refusal = BackUpFirst(session, archivePath, input.archivePath)) {
                return Refuse(*refusal);
            }
        }
        return AppendEntry(session, input);
    });
}

}  // namespace qrv::ops
