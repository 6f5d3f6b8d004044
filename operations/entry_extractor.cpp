#include "operations/entry_extractor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "core/work_files.h"
#include "operations/extract.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

// Entries below kSmallEntry are gathered into reads of at most kGroupSpan bytes,
// skipping gaps of at most kGroupGap; larger ones are copied by the kernel.
constexpr std::int64_t kSmallEntry = 64 * 1024;
constexpr std::int64_t kGroupSpan = 1024 * 1024;
constexpr std::int64_t kGroupGap = 4096;

// Files already under output names are compared with their entries this much at a time.
constexpr std::size_t kCompareChunk = 64 * 1024;
constexpr const char* kComparingStage = TrNoop("正在比较文件夹中已有的文件...");

// A work file is "<name>.~qrv-extract-<8 hex digits>", made as core::CreateSuffixedFile
// makes every work file.
constexpr std::string_view kWorkMarker = ".~qrv-extract-";

// Every label an entry's file name can carry.
constexpr core::TypeLabel kLabels[] = {core::TypeLabel::Wav, core::TypeLabel::Mp3,
                                       core::TypeLabel::Unknown, core::TypeLabel::NotAnalysed};

// Whether `name` is one of extraction's work files: an entry's file name exactly as
// EntryFileName makes it, the marker and 8 lowercase hex digits.
bool IsWorkFileName(std::string_view name) {
    const std::size_t marker = name.rfind(kWorkMarker);
    if (marker == std::string_view::npos ||
        !core::IsWorkSuffix(name.substr(marker + kWorkMarker.size()))) {
        return false;
    }
    const std::string_view entry = name.substr(0, marker);
    std::size_t row = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), row);
    if (error != std::errc{}) {
        return false;
    }
    return std::any_of(std::begin(kLabels), std::end(kLabels),
                       [&](core::TypeLabel label) { return entry == EntryFileName(row, label); });
}

}  // namespace

// The file one entry is being written to. Under a free name it is the entry's file from
// the start; a work file takes the name in Finish(). Dropped before that (a failure or
// a stop), it is removed, whichever it is: no name is left holding part of an entry,
// and an earlier file under the name stays as it was.
class EntryExtractor::Output {
  public:
    explicit Output(platform::FileStream file) : file_(std::move(file)) {}
    // A work file that is to take `name`; with `mode`, the permission bits it then gets.
    Output(platform::FileStream work, std::string name, std::optional<unsigned> mode)
        : file_(std::move(work)), name_(std::move(name)), mode_(mode) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (!done_) {
            Remove();
        }
    }

    platform::FileStream& File() { return file_; }

    // The entry is whole: a work file gets its mode and then, in one rename, the name.
    void Finish() {
        if (done_) {
            return;
        }
        if (!name_.empty()) {
            if (mode_) {
                file_.SetPermissions(*mode_);
            }
            platform::ReplaceFile(file_.Path(), name_);
        }
        done_ = true;
        file_.Close();
    }

  private:
    // The name goes while the file is still held, so that another extraction never
    // takes it for a dead one's leftover; and only while it names this very file, not
    // one put there meanwhile. Failing that, the file stays: there is nothing else to do.
    void Remove() {
        const std::string& path = file_.Path();
        if (platform::IdentityOfName(path) == std::optional{file_.Identity()}) {
            platform::DeleteFile(path);
        }
        file_.Close();
    }

    platform::FileStream file_;
    std::string name_;  // empty when `file_` is written under its own name
    std::optional<unsigned> mode_;
    bool done_ = false;
};

EntryExtractor::EntryExtractor(const std::string& archivePath, const core::Listing& listing,
                               std::int32_t tableOffset, const std::string& folder,
                               ExistingFiles existing)
    : archive_(platform::FileStream::Open(archivePath, platform::Access::Read,
                                          platform::Share::DenyNone)),
      listing_(listing),
      tableOffset_(tableOffset),
      folder_(platform::ExpandFileName(folder)),
      existing_(existing) {
    if (folder_.empty() || folder_.back() != '/') {
        folder_ += '/';
    }
}

std::vector<EntryExtractor::InTheWay> EntryExtractor::FindInTheWay(const RowList& rows,
                                                                   const Session& session) {
    std::vector<InTheWay> inTheWay;
    if (existing_ == ExistingFiles::ReplaceAll || FolderNames().empty()) {
        return inTheWay;
    }
    // The rows to be written, by number, so that each name in the folder is matched
    // with one look-up rather than a look at the disk for each row.
    const std::size_t rowCount = listing_.RowCount();
    std::vector<bool> wanted(rowCount);
    for (std::size_t i = 0; i < rows.Size(); ++i) {
        if (rows[i] < rowCount) {
            wanted[rows[i]] = true;
        }
    }
    std::vector<std::pair<std::size_t, const std::string*>> taken;
    for (const std::string& name : FolderNames()) {
        std::size_t row = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), row);
        if (error == std::errc{} && row < rowCount && wanted[row] &&
            name == EntryFileName(row, listing_.Label(row))) {
            taken.emplace_back(row, &name);
        }
    }
    std::sort(taken.begin(), taken.end());

    auto decide = [&](std::size_t row, const std::string& name, AtName there) {
        if (there == AtName::Entry || existing_ == ExistingFiles::KeepDiffering) {
            if (skipped_.empty()) {
                skipped_.resize(rowCount);
            }
            skipped_[row] = true;
        }
        if (there == AtName::Entry) {
            ++counts_.unchanged;
        } else {
            ++counts_.differing;
            inTheWay.push_back({row, name, there == AtName::OtherBytes});
        }
    };
    // What each name is first, a link not followed; then the regular files as long as
    // their entries are read, as a stage of their own that the user may stop.
    std::vector<std::pair<std::size_t, const std::string*>> sameLength;
    std::int64_t total = 0;
    for (const auto& [row, name] : taken) {
        const std::optional<platform::FileInfo> there = platform::LookAtName(folder_ + *name);
        if (!there) {
            continue;  // gone since the folder was read: the name is free
        }
        if (!there->IsRegular()) {
            decide(row, *name, AtName::NotAFile);
        } else if (there->length != EntryOf(row).size) {
            decide(row, *name, AtName::OtherBytes);
        } else {
            sameLength.emplace_back(row, name);
            total += there->length;
        }
    }
    if (!sameLength.empty()) {
        ProgressStage progress(session, Tr(kComparingStage), total);
        for (const auto& [row, name] : sameLength) {
            decide(row, *name, Compare(row, folder_ + *name, progress));
        }
    }
    std::sort(inTheWay.begin(), inTheWay.end(),
              [](const InTheWay& a, const InTheWay& b) { return a.row < b.row; });
    return inTheWay;
}

std::int64_t EntryExtractor::Bytes(const RowList& rows) const {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < rows.Size(); ++i) {
        if (rows[i] < listing_.RowCount() && !Skipped(rows[i])) {
            total += std::max<std::int64_t>(EntryOf(rows[i]).size, 0);
        }
    }
    return total;
}

void EntryExtractor::Extract(const RowList& rows, ProgressStage& progress) {
    bool cleared = false;
    std::size_t i = 0;
    while (i < rows.Size()) {
        if (rows[i] >= listing_.RowCount() || Skipped(rows[i])) {
            ++i;  // a selection older than the listing, or a name left as it is
            continue;
        }
        if (!cleared) {
            ClearLeftoverWorkFiles();  // once, and only for a command that writes
            cleared = true;
        }
        const Entry first = EntryOf(rows[i]);
        if (first.size < 0 || first.size >= kSmallEntry) {
            WriteLarge(rows[i], first, progress);
            ++i;
            continue;
        }
        std::size_t last = i + 1;
        std::int64_t end = first.offset + first.size;
        while (last < rows.Size() && rows[last] < listing_.RowCount() && !Skipped(rows[last])) {
            const Entry next = EntryOf(rows[last]);
            if (!Joins(next, first.offset, end)) {
                break;
            }
            end = next.offset + next.size;
            ++last;
        }
        WriteGroup(rows, i, last, first.offset, end, progress);
        i = last;
    }
}

const std::vector<std::string>& EntryExtractor::FolderNames() {
    if (!folderNames_) {
        try {
            folderNames_ = platform::ListDirectory(
                folder_.size() > 1 ? folder_.substr(0, folder_.size() - 1) : folder_);
        } catch (const platform::Error& error) {
            // No folder there holds nothing; the first file's create then fails and says
            // so, naming the file. Any other failure to read the folder ends the command.
            if (error.SystemError() != ENOENT && error.SystemError() != ENOTDIR) {
                throw;
            }
            folderNames_.emplace();
        }
    }
    return *folderNames_;
}

EntryExtractor::AtName EntryExtractor::Compare(std::size_t row, const std::string& name,
                                               ProgressStage& progress) {
    const Entry entry = EntryOf(row);
    std::int64_t done = 0;
    // What a difference leaves unread counts as compared.
    auto advanceAll = [&] { progress.Advance(entry.size - done); };
    // A file that cannot be read cannot be shown to hold the entry.
    std::optional<platform::FileStream> file;
    try {
        file.emplace(platform::FileStream::Open(
            name, platform::Access::Read, platform::Share::DenyNone, platform::Links::Refuse));
    } catch (const platform::Error&) {
        advanceAll();
        return AtName::OtherBytes;
    }
    buffer_.resize(std::max(buffer_.size(), 2 * kCompareChunk));
    unsigned char* const ours = buffer_.data();
    unsigned char* const theirs = buffer_.data() + kCompareChunk;
    while (done < entry.size) {
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(entry.size - done, static_cast<std::int64_t>(kCompareChunk)));
        // An archive that ends early leaves the entry unknown: the write reports it.
        if (archive_.ReadAt(entry.offset + done, ours, chunk) != chunk ||
            file->ReadAt(done, theirs, chunk) != chunk || std::memcmp(ours, theirs, chunk) != 0) {
            advanceAll();
            return AtName::OtherBytes;
        }
        done += static_cast<std::int64_t>(chunk);
        progress.Advance(static_cast<std::int64_t>(chunk));
    }
    // Nothing past the entry either (the file may have grown since it was looked at).
    unsigned char past = 0;
    return file->ReadAt(entry.size, &past, 1) == 0 ? AtName::Entry : AtName::OtherBytes;
}

void EntryExtractor::ClearLeftoverWorkFiles() {
    for (const std::string& name : FolderNames()) {
        if (!IsWorkFileName(name)) {
            continue;
        }
        const std::string path = folder_ + name;
        // A link, a folder, a FIFO or a device is never opened, let alone removed.
        const std::optional<platform::FileInfo> there = platform::InfoOfName(path);
        if (!there || !there->IsRegular()) {
            continue;
        }
        // A running extraction holds its work file locked until it has taken its name or
        // been removed: then this open fails, and the file is left alone.
        std::optional<platform::FileStream> held;
        try {
            held.emplace(platform::FileStream::Open(
                path, platform::Access::Read, platform::Share::Exclusive, platform::Links::Refuse));
        } catch (const platform::Error&) {
            continue;
        }
        // Only the file that still has the name, and never the archive being read; a
        // removal that fails waits for the next extraction.
        const auto identity = held->Identity();
        if (identity != archive_.Identity() &&
            platform::IdentityOfName(path) == std::optional{identity}) {
            platform::DeleteFile(path);
        }
    }
}

EntryExtractor::Entry EntryExtractor::EntryOf(std::size_t row) const {
    return {listing_.DataOffset(row), core::EntrySize(listing_, tableOffset_, row)};
}

bool EntryExtractor::Joins(const Entry& entry, std::int64_t start, std::int64_t end) {
    return entry.size >= 0 && entry.size < kSmallEntry && entry.offset >= end &&
           entry.offset - end <= kGroupGap && entry.offset + entry.size - start <= kGroupSpan;
}

EntryExtractor::Output EntryExtractor::CreateOutput(std::size_t row) {
    const std::string name = folder_ + EntryFileName(row, listing_.Label(row));
    // Most names are free: then this one exclusive create is all. It fails on anything
    // at the name, a link included, which it never follows.
    try {
        return Output(platform::FileStream::CreateNew(name));
    } catch (const platform::Error& error) {
        // Unless taken names are to be replaced, this name was free when the folder was
        // read: what has come since is kept, and the entry fails.
        if (error.SystemError() != EEXIST || existing_ == ExistingFiles::KeepDiffering ||
            existing_ == ExistingFiles::RefuseDiffering) {
            throw;
        }
    }
    // Something is there. Nothing (it has gone since) and a link are simply replaced.
    const std::optional<platform::FileInfo> there = platform::InfoOfName(name);
    std::optional<unsigned> mode;
    if (there) {
        if (there->IsRegular()) {
            // The archive being read, under this name: replacing the name would lose it.
            if (std::pair{there->device, there->inode} == archive_.Identity()) {
                throw platform::CannotCreate(name, platform::kSharingViolation);
            }
            // Only the permission bits carry over: a set-user-ID file planted (or linked)
            // here must not turn the entry's bytes into a program run as its new owner.
            mode = there->mode & 0777;
        } else if (there->IsDirectory()) {
            throw platform::CannotCreate(name, EISDIR);
        } else if (!there->IsLink()) {
            // A FIFO, a device or a socket: the errors that opening them for writing gave.
            throw platform::CannotCreate(name, there->IsSocket() ? ENXIO : EINVAL);
        }
    }
    // A work file that replaces a file is private until it is whole and takes that
    // file's mode; with no file to take it from, the umask applies as to a new file.
    std::string prefix = name;
    prefix += kWorkMarker;
    return Output(core::CreateSuffixedFile(prefix, mode ? 0600 : 0666), name, mode);
}

void EntryExtractor::WriteGroup(const RowList& rows, std::size_t first, std::size_t last,
                                std::int64_t start, std::int64_t end, ProgressStage& progress) {
    std::size_t got = 0;
    std::int64_t written = 0;
    for (std::size_t i = first; i < last; ++i) {
        Output output = CreateOutput(rows[i]);
        if (i == first) {
            // Read once the first file exists, as a copy of that entry alone would.
            buffer_.resize(static_cast<std::size_t>(kGroupSpan));
            got = archive_.ReadAt(start, buffer_.data(), static_cast<std::size_t>(end - start));
        }
        const Entry entry = EntryOf(rows[i]);
        const auto from = static_cast<std::size_t>(entry.offset - start);
        if (from + static_cast<std::size_t>(entry.size) > got) {
            CopyEntry(output.File(), entry);  // the archive ends early: this reports where
        } else {
            output.File().Write(buffer_.data() + from, static_cast<std::size_t>(entry.size));
        }
        output.Finish();
        ++counts_.written;
        written += entry.size;
    }
    progress.Advance(written);
}

void EntryExtractor::WriteLarge(std::size_t row, const Entry& entry, ProgressStage& progress) {
    Output output = CreateOutput(row);
    // A negative listed size (a damaged table) fails the entry once its name is dealt
    // with, so that what is in the way there is reported first; the new file goes again.
    if (entry.size < 0) {
        throw platform::StreamReadError(archive_.Path(), entry.offset, EINVAL);
    }
    std::int64_t written = 0;
    InChunks(entry.size, progress, [&](std::int64_t chunk) {
        CopyEntry(output.File(), {entry.offset + written, chunk});
        written += chunk;
        if (written == entry.size) {
            output.Finish();  // whole: it stays, even when the user stops now
        }
    });
    output.Finish();
    ++counts_.written;
}

void EntryExtractor::CopyEntry(platform::FileStream& output, const Entry& entry) {
    archive_.Seek(entry.offset);
    output.CopyFrom(archive_, entry.size);
}

}  // namespace qrv::ops
