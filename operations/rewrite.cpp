#include "operations/rewrite.h"

#include <algorithm>
#include <stdexcept>

#include "core/archive_format.h"
#include "core/record_key.h"
#include "core/recovery.h"
#include "operations/archive_checks.h"
#include "operations/backup.h"
#include "operations/in_place_rewrite.h"
#include "operations/replacement_file.h"
#include "operations/table_writer.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// The new archive, piece by piece: runs of unchanged entries copied from the archive,
// new entries (size word and data) from their files; then the new table and trailer.
class NewLayout {
  public:
    NewLayout(const std::vector<std::int32_t>& table, std::int64_t tableOffset,
              std::vector<RowChange>& changes) {
        std::int64_t from = core::kFirstEntryOffset;  // the next byte of the archive to copy
        std::int64_t at = core::kFirstEntryOffset;    // where it lands in the new archive
        auto next = changes.begin();
        for (std::size_t row = 0; row < table.size(); ++row) {
            const std::int64_t start = table[row];
            const std::int64_t end = row + 1 < table.size() ? table[row + 1] : tableOffset;
            if (next == changes.end() || next->row != row) {
                tail_.Word(start + (at - from));
                continue;
            }
            Copy(from, start, at);
            if (next->data) {
                tail_.Word(at);
                pieces_.push_back({0, 0, &*next->data});
                at += core::kSizeWordLength + next->data->size;
            } else {
                ++dropped_;
            }
            from = end;
            ++next;
        }
        Copy(from, tableOffset, at);
        std::size_t appended = 0;
        for (; next != changes.end(); ++next, ++appended) {
            tail_.Word(at);
            pieces_.push_back({0, 0, &*next->data});
            at += core::kSizeWordLength + next->data->size;
        }
        tableOffset_ = at;
        entries_ = table.size() - dropped_ + appended;
        tail_.Word(static_cast<std::int64_t>(entries_));
        tail_.Word(tableOffset_);
    }

    std::int64_t TrailerOffset() const {
        return tableOffset_ + core::kWordSize * static_cast<std::int64_t>(entries_);
    }
    std::int64_t Length() const { return TrailerOffset() + core::kTrailerSize; }
    // The bytes copied, for the progress: the archive's runs and the new data.
    std::int64_t Copied() const {
        std::int64_t total = 0;
        for (const Piece& piece : pieces_) {
            total += piece.data != nullptr ? piece.data->size : piece.end - piece.start;
        }
        return total;
    }

    void WriteTo(ReplacementFile& replacement, FileStream& archive, ProgressStage& progress) {
        FileStream& out = replacement.Stream();
        out.WriteWord(static_cast<std::int32_t>(TrailerOffset()));
        for (const Piece& piece : pieces_) {
            if (piece.data != nullptr) {
                out.WriteWord(static_cast<std::int32_t>(piece.data->size));
                CopyNewEntry(replacement, *piece.data, progress);
            } else {
                archive.Seek(piece.start);
                replacement.CopyFrom(archive, piece.end - piece.start, progress);
            }
        }
        tail_.WriteTo(out);
    }

  private:
    static void CopyNewEntry(ReplacementFile& replacement, NewEntry& entry,
                             ProgressStage& progress) {
        std::optional<FileStream> opened;
        if (!entry.file) {
            opened.emplace(FileStream::Open(entry.path, Access::Read, Share::Exclusive));
        }
        FileStream& source = entry.file ? *entry.file : *opened;
        auto changed = [&] {
            return platform::Error("File \"" + source.Path() + "\" changed while it was read",
                                   source.Path());
        };
        if (entry.identity && source.Identity() != *entry.identity) {
            throw changed();  // another file took the name since it was counted
        }
        auto expectSize = [&] {
            if (source.Length() != entry.size) {
                throw changed();
            }
        };
        expectSize();
        source.Seek(0);
        replacement.CopyFrom(source, entry.size, progress);
        expectSize();  // grown meanwhile: what was copied is not the whole file
    }

    struct Piece {
        std::int64_t start;  // a run of the archive: [start, end)
        std::int64_t end;
        NewEntry* data;  // or a new entry
    };
    // Every run is written, empty ones too, as each command always wrote them.
    void Copy(std::int64_t start, std::int64_t end, std::int64_t& at) {
        pieces_.push_back({start, end, nullptr});
        at += end - start;
    }

    std::vector<Piece> pieces_;
    TableWriter tail_;
    std::int64_t tableOffset_ = 0;
    std::size_t entries_ = 0;
    std::size_t dropped_ = 0;
};

// The user's record key, made if there is none yet; nothing when it cannot be read or
// made, and the change is then rewritten whole, which needs no record.
std::optional<core::RecordKey> RecordKeyIfAny() {
    try {
        return core::LoadOrCreateRecordKey();
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

// The new archive is in place: the files closed, and the quiet analysis.
OperationResult Finish(Session& session, const CommandInput& input, const Rewrite& rewrite,
                       FileStream& archive, std::vector<RowChange>& changes) {
    session.log.Append(rewrite.doneLine);
    archive.Close();
    for (RowChange& change : changes) {
        if (change.data && change.data->file) {
            change.data->file->Close();
        }
    }
    return AnalyseAfterChange(session, input);
}

}  // namespace

std::optional<Refusal> RecoverAndCheck(Session& session, const std::string& archivePath) {
    if (platform::FileExists(archivePath)) {
        core::RecoverInterruptedWork(archivePath, session.log);
    }
    return CheckAgainstAnalysis(FileStream::Open(archivePath, Access::Read, Share::DenyNone),
                                session.state);
}

OperationResult RewriteArchive(Session& session, const CommandInput& input, Rewrite rewrite) {
    const core::EditorState& state = session.state;
    const core::Listing& listing = session.listing;
    // The rows of the listing; those past it are appended.
    const std::vector<std::size_t> listed(
        rewrite.rows.begin(),
        std::lower_bound(rewrite.rows.begin(), rewrite.rows.end(), listing.RowCount()));
    for (std::size_t i = listed.size(); i < rewrite.rows.size(); ++i) {
        if (!rewrite.appends || rewrite.rows[i] != listing.RowCount() + (i - listed.size())) {
            return Refuse(ChangedSinceAnalysis());
        }
    }

    // A link at the archive's path is followed once: the work files and the backup sit
    // beside the file it names, and that file is what gets replaced.
    const std::string archivePath = platform::ResolvedPath(input.archivePath);
    if (platform::FileExists(archivePath)) {
        core::RecoverInterruptedWork(archivePath, session.log);
    }
    if (auto refusal = CheckBeforeRewrite(archivePath, state, listing, listed)) {
        return Refuse(*refusal);
    }
    if (!session.questions.Confirm(rewrite.confirmation)) {
        return {Outcome::Cancelled, std::nullopt};
    }
    for (const auto& [line, kind] : rewrite.confirmedLines) {
        session.log.Append(line, kind);
    }
    if (rewrite.backupAfterConfirmation) {
        BackupArchive(session, archivePath, input.archivePath);
    }

    session.log.Append("\r\n" + std::string(Tr("正在创建临时文件...")));
    FileStream archive = FileStream::Open(archivePath, Access::ReadWrite, Share::Exclusive);
    std::vector<RowChange> changes = rewrite.openChanges();
    if (changes.size() != rewrite.rows.size() ||
        std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(listed.size()), changes.end(),
                    [](const RowChange& change) { return !change.data; })) {
        throw std::logic_error("a rewrite's changes do not match its rows");
    }
    if (auto refusal = CheckAgainstAnalysis(archive, state)) {
        return Refuse(*refusal);
    }
    const auto table = ReadTableMatchingListing(archive, state, listing);
    if (!table) {
        return Refuse(ChangedSinceAnalysis());
    }
    NewLayout layout(*table, state.words.tableOffset, changes);
    if (layout.Length() > core::kMaxArchiveLength) {
        return Refuse(TooLarge());
    }
    session.log.Append(Tr("开始重新定义文件..."));

    for (const std::string& line : rewrite.writingLines) {
        session.log.Append(line);
    }
    if (!input.wholeRewrite) {
        if (auto plan = PlanInPlace(archive, state.words, *table, changes, rewrite.kind)) {
            if (const std::optional<core::RecordKey> key = RecordKeyIfAny()) {
                RewriteInPlace(session, archivePath, archive, state.words, *table, changes, *plan,
                               *key);
                session.state.analysed = false;
                return Finish(session, input, rewrite, archive, changes);
            }
        }
    }
    ReplacementFile replacement(archivePath, archive, layout.Length());
    ProgressStage progress(session, Tr(kWritingStage), layout.Copied());
    layout.WriteTo(replacement, archive, progress);
    session.state.analysed = false;
    replacement.Commit();
    return Finish(session, input, rewrite, archive, changes);
}

}  // namespace qrv::ops
