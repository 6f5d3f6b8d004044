#include "operations/entry_extractor.h"

#include <algorithm>
#include <cerrno>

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

}  // namespace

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

platform::FileStream EntryExtractor::CreateOutput(std::size_t row) const {
    return platform::FileStream::Create(folder_ + EntryFileName(row, listing_.Label(row)));
}

void EntryExtractor::WriteGroup(const RowList& rows, std::size_t first, std::size_t last,
                                std::int64_t start, std::int64_t end, ProgressStage& progress) {
    std::size_t got = 0;
    std::int64_t written = 0;
    for (std::size_t i = first; i < last; ++i) {
        platform::FileStream output = CreateOutput(rows[i]);
        if (i == first) {
            // Read once the first file exists, as a copy of that entry alone would.
            buffer_.resize(static_cast<std::size_t>(kGroupSpan));
            got = archive_.ReadAt(start, buffer_.data(), static_cast<std::size_t>(end - start));
        }
        const Entry entry = EntryOf(rows[i]);
        const auto from = static_cast<std::size_t>(entry.offset - start);
        if (from + static_cast<std::size_t>(entry.size) > got) {
            CopyEntry(output, entry);  // the archive ends early: this reports where
        } else {
            output.Write(buffer_.data() + from, static_cast<std::size_t>(entry.size));
        }
        written += entry.size;
    }
    progress.Advance(written);
}

void EntryExtractor::WriteLarge(std::size_t row, const Entry& entry, ProgressStage& progress) {
    platform::FileStream output = CreateOutput(row);
    // A negative listed size (a damaged table) leaves the new file empty.
    if (entry.size < 0) {
        throw platform::StreamReadError(archive_.Path(), entry.offset, EINVAL);
    }
    std::int64_t written = 0;
    try {
        InChunks(entry.size, progress, [&](std::int64_t chunk) {
            CopyEntry(output, {entry.offset + written, chunk});
            written += chunk;
        });
    } catch (const StoppedByUser&) {
        // Stopped inside the entry: its file is not one of those written.
        if (written < entry.size) {
            const std::string path = output.Path();
            output.Close();
            platform::DeleteFile(path);
        }
        throw;
    }
}

void EntryExtractor::CopyEntry(platform::FileStream& output, const Entry& entry) {
    archive_.Seek(entry.offset);
    output.CopyFrom(archive_, entry.size);
}

}  // namespace qrv::ops
