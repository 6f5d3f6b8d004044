#include "operations/entry_extractor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "operations/extract.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

// Entries below kSmallEntry are gathered into reads of at most kGroupSpan bytes,
// skipping gaps of at most kGroupGap; larger ones are copied by the kernel.
constexpr std::int64_t kSmallEntry = 64 * 1024;
constexpr std::int64_t kGroupSpan = 1024 * 1024;
constexpr std::int64_t kGroupGap = 4096;

// A work file is "<name>.~qrv-extract-<8 hex digits>"; a name taken by chance is
// followed by another, up to kWorkAttempts.
constexpr const char* kWorkMarker = ".~qrv-extract-";
constexpr int kWorkAttempts = 16;

}  // namespace

// The file one entry is being written to. Under a free name it is the entry's file from
// the start. A work file takes the name in Finish(), and is removed when dropped before
// that (a failure or a stop), so that the earlier file under the name stays as it was.
class EntryExtractor::Output {
  public:
    explicit Output(platform::FileStream file) : file_(std::move(file)) {}
    // A work file that is to take `name`; with `mode`, the permission bits it then gets.
    Output(platform::FileStream work, std::string name, std::optional<unsigned> mode)
        : file_(std::move(work)), name_(std::move(name)), mode_(mode) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (!done_ && !name_.empty()) {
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

    // The user stopped inside the entry: the part written goes, whichever file holds it.
    void Drop() {
        if (!done_) {
            done_ = true;
            Remove();
        }
    }

  private:
    void Remove() {
        const std::string path = file_.Path();
        file_.Close();
        platform::DeleteFile(path);
    }

    platform::FileStream file_;
    std::string name_;  // empty when `file_` is written under its own name
    std::optional<unsigned> mode_;
    bool done_ = false;
};

EntryExtractor::EntryExtractor(const std::string& archivePath, const core::Listing& listing,
                               std::int32_t tableOffset, const std::string& folder)
    : archive_(platform::FileStream::Open(archivePath, platform::Access::Read,
                                          platform::Share::DenyNone)),
      listing_(listing),
      tableOffset_(tableOffset),
      folder_(platform::ExpandFileName(folder)) {
    if (folder_.empty() || folder_.back() != '/') {
        folder_ += '/';
    }
}

std::int64_t EntryExtractor::Bytes(const RowList& rows) const {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < rows.Size(); ++i) {
        if (rows[i] < listing_.RowCount()) {
            total += std::max<std::int64_t>(EntryOf(rows[i]).size, 0);
        }
    }
    return total;
}

void EntryExtractor::Extract(const RowList& rows, ProgressStage& progress) {
    std::size_t i = 0;
    while (i < rows.Size()) {
        if (rows[i] >= listing_.RowCount()) {
            ++i;  // a selection older than the listing
            continue;
        }
        const Entry first = EntryOf(rows[i]);
        if (first.size < 0 || first.size >= kSmallEntry) {
            WriteLarge(rows[i], first, progress);
            ++i;
            continue;
        }
        std::size_t last = i + 1;
        std::int64_t end = first.offset + first.size;
        while (last < rows.Size() && rows[last] < listing_.RowCount()) {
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
        if (error.SystemError() != EEXIST) {
            throw;
        }
    }
    // Something is there. Nothing (it has gone since) and a link are simply replaced.
    const std::optional<platform::FileInfo> there = platform::InfoOfName(name);
    std::optional<unsigned> mode;
    if (there) {
        const unsigned type = there->mode & S_IFMT;
        if (type == S_IFREG) {
            // The archive being read, under this name: replacing the name would lose it.
            if (std::pair{there->device, there->inode} == archive_.Identity()) {
                throw platform::CannotCreate(name, platform::kSharingViolation);
            }
            // Only the permission bits carry over: a set-user-ID file planted (or linked)
            // here must not turn the entry's bytes into a program run as its new owner.
            mode = there->mode & 0777;
        } else if (type == S_IFDIR) {
            throw platform::CannotCreate(name, EISDIR);
        } else if (type != S_IFLNK) {
            // A FIFO, a device or a socket: the errors that opening them for writing gave.
            throw platform::CannotCreate(name, type == S_IFSOCK ? ENXIO : EINVAL);
        }
    }
    // A work file that replaces a file is private until it is whole and takes that
    // file's mode; with no file to take it from, the umask applies as to a new file.
    return Output(CreateWorkFile(name, mode ? 0600 : 0666), name, mode);
}

platform::FileStream EntryExtractor::CreateWorkFile(const std::string& name, unsigned mode) {
    if (!workNamesSeeded_) {
        workNames_.seed(std::random_device{}());
        workNamesSeeded_ = true;
    }
    for (int attempt = 1;; ++attempt) {
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(workNames_()));
        try {
            return platform::FileStream::CreateNew(name + kWorkMarker + suffix, mode);
        } catch (const platform::Error& error) {
            if (error.SystemError() != EEXIST || attempt == kWorkAttempts) {
                throw;
            }
        }
    }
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
        written += entry.size;
    }
    progress.Advance(written);
}

void EntryExtractor::WriteLarge(std::size_t row, const Entry& entry, ProgressStage& progress) {
    Output output = CreateOutput(row);
    // A negative listed size (a damaged table) leaves a new file empty.
    if (entry.size < 0) {
        throw platform::StreamReadError(archive_.Path(), entry.offset, EINVAL);
    }
    std::int64_t written = 0;
    try {
        InChunks(entry.size, progress, [&](std::int64_t chunk) {
            CopyEntry(output.File(), {entry.offset + written, chunk});
            written += chunk;
            if (written == entry.size) {
                output.Finish();  // whole: it stays, even when the user stops now
            }
        });
    } catch (const StoppedByUser&) {
        output.Drop();  // stopped inside the entry: its file is not one of those written
        throw;
    }
    output.Finish();
}

void EntryExtractor::CopyEntry(platform::FileStream& output, const Entry& entry) {
    archive_.Seek(entry.offset);
    output.CopyFrom(archive_, entry.size);
}

}  // namespace qrv::ops
