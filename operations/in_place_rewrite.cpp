/*
 * Decides whether a set of row changes can be written into the archive's own bytes, and supplies
 * those bytes. PlanInPlace works out the ranges, the new length and the header word, or returns
 * nothing. RewriteInPlace then builds segments that must fill the same ranges in the same order,
 * and passes them to ApplyInPlace as callbacks on a SegmentStream. The stream is run through
 * twice, for the hashes and for the write, with Restart between. Ranges and segments are computed
 * separately, so a change to the layout in one needs the same change in the other.
 */
#include "operations/in_place_rewrite.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/archive_format.h"
#include "core/rollback_record_layout.h"
#include "operations/in_place_change.h"
#include "operations/progress.h"
#include "operations/replacement_file.h"
#include "operations/table_writer.h"
#include "platform/error.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// Offsets point at an entry's size word, so the span up to this end includes it. The last row has
// no next offset and ends where the table begins.
std::int64_t EntryEnd(const core::ArchiveWords& words, const std::vector<std::int32_t>& table,
                      std::size_t row) {
    return row + 1 < table.size() ? table[row + 1] : words.tableOffset;
}

std::int32_t SizeWordAt(const FileStream& archive, std::int64_t offset) {
    unsigned char word[core::kWordSize];
    archive.ReadExactAt(offset, word, sizeof word);
    return core::DecodeWord(word);
}

// The table and trailer of an archive whose entries start at `offsets`, with its table
// at `tableOffset`.
std::vector<unsigned char> TableBytes(const std::vector<std::int64_t>& offsets,
                                      std::int64_t tableOffset) {
    // The two extra words are the trailer: the entry count, then the table's own offset.
    std::vector<unsigned char> bytes(core::kWordSize * (offsets.size() + 2));
    std::size_t at = 0;
    for (const std::int64_t value : offsets) {
        core::EncodeWord(static_cast<std::int32_t>(value), &bytes[at]);
        at += core::kWordSize;
    }
    core::EncodeWord(static_cast<std::int32_t>(offsets.size()), &bytes[at]);
    core::EncodeWord(static_cast<std::int32_t>(tableOffset), &bytes[at + core::kWordSize]);
    return bytes;
}

// A piece of the bytes written: a new entry's file, or bytes made here (size words,
// the table and trailer).
struct Segment {
    NewEntry* entry = nullptr;
    std::vector<unsigned char> bytes;
    std::int64_t Size() const {
        return entry != nullptr ? entry->size : static_cast<std::int64_t>(bytes.size());
    }
};

// The bytes written, range after range, segment after segment. A new entry's file is
// opened when it is reached (the file given, or the one at its path, exclusively, which
// must still be the file counted) and must have its size as it is read and when it is
// done.
class SegmentStream {
  public:
    SegmentStream(std::vector<Segment> segments, ProgressStage& progress)
        : segments_(std::move(segments)), progress_(progress) {}

    // Dropping the opened file makes the second pass open it by path again, which repeats the
    // identity and size checks. With at_ at zero, Open sets current_ before anything reads through
    // it.
    void Restart() {
        index_ = 0;
        at_ = 0;
        opened_.reset();
    }

    // A call may end inside a segment or cross several; index_ and at_ carry the position to the
    // next call. With segments of 4 and 50 bytes, a count of 10 takes the 4, then 6 from the file,
    // and leaves index_ 1 and at_ 6.
    void Next(unsigned char* out, std::size_t count) {
        progress_.Advance(static_cast<std::int64_t>(count));
        while (count > 0) {
            Segment& segment = segments_.at(index_);
            if (segment.entry != nullptr && at_ == 0) {
                Open(*segment.entry);  // an empty one too: it must still be the file counted
            }
            // For an empty file the piece is zero bytes, and the loop still moves on because at_
            // already equals the size.
            const auto piece = static_cast<std::size_t>(
                std::min(static_cast<std::int64_t>(count), segment.Size() - at_));
            if (segment.entry != nullptr) {
                current_->ReadExactAt(at_, out, piece);
            } else {
                std::memcpy(out, segment.bytes.data() + at_, piece);
            }
            out += piece;
            count -= piece;
            at_ += static_cast<std::int64_t>(piece);
            if (at_ == segment.Size()) {
                if (segment.entry != nullptr) {
                    ExpectSize(*segment.entry);  // grown meanwhile: not the whole file
                }
                // Closing here keeps at most one file opened by path at a time; a file handed over
                // in the entry stays open with it.
                opened_.reset();
                current_ = nullptr;
                ++index_;
                at_ = 0;
            }
        }
    }

    // Also called when a block read for the write does not match its hash. By then current_ may be
    // null, so the name comes from lastPath_.
    [[noreturn]] void Changed() const {
        throw platform::Error("File \"" + lastPath_ + "\" changed while it was read", lastPath_);
    }

  private:
    void Open(NewEntry& entry) {
        // A file handed over open has only its size checked, and current_ points into the entry,
        // which must outlive the stream.
        if (entry.file) {
            current_ = &*entry.file;
            lastPath_ = current_->Path();
        } else {
            opened_.emplace(FileStream::Open(entry.path, Access::Read, Share::Exclusive));
            current_ = &*opened_;
            lastPath_ = current_->Path();
            if (entry.identity && current_->Identity() != *entry.identity) {
                Changed();  // another file took the name since it was counted
            }
        }
        ExpectSize(entry);
    }

    void ExpectSize(const NewEntry& entry) const {
        if (current_->Length() != entry.size) {
            Changed();
        }
    }

    std::vector<Segment> segments_;
    ProgressStage& progress_;
    std::size_t index_ = 0;
    std::int64_t at_ = 0;
    std::optional<FileStream> opened_;
    FileStream* current_ = nullptr;
    std::string lastPath_;  // of the last file read: a hash that differs is its chunk's
};

std::optional<InPlacePlan> PlanDrop(const std::vector<std::int32_t>& table,
                                    const std::vector<RowChange>& changes) {
    const std::size_t first = changes.front().row;
    // Relies on rows being ascending and unique. In a table of 5, rows 3 and 4 pass (2 changes, 5
    // - 3), while rows 2 and 4 fail (2 changes, 5 - 2).
    if (changes.back().row + 1 != table.size() || changes.size() != table.size() - first) {
        return std::nullopt;  // not the last entries
    }
    // The new table starts where the first dropped entry did. With four-byte words, offsets 8, 108
    // and 308 and the last two rows dropped, the table goes to 108, the length becomes 120 and the
    // header word 112.
    const std::int64_t tableOffset = table[first];
    const std::int64_t tableBytes =
        core::kWordSize * static_cast<std::int64_t>(first) + core::kTrailerSize;
    InPlacePlan plan;
    plan.kind = core::ChangeKind::Delete;
    plan.ranges = {{tableOffset, tableBytes}};
    plan.newLength = tableOffset + tableBytes;
    plan.newHeaderWord = static_cast<std::int32_t>(plan.newLength - core::kTrailerSize);
    plan.bytes = tableBytes;
    return plan;
}

}  // namespace

std::optional<InPlacePlan> PlanInPlace(const FileStream& archive, const core::ArchiveWords& words,
                                       const std::vector<std::int32_t>& table,
                                       const std::vector<RowChange>& changes,
                                       core::ChangeKind kind) {
    // PlanDrop reads the first change, so an empty list must stop here.
    if (changes.empty() || archive.Length() != words.trailerOffset + core::kTrailerSize) {
        return std::nullopt;
    }
    const bool drops = std::any_of(changes.begin(), changes.end(),
                                   [](const RowChange& change) { return !change.data; });
    if (drops) {
        if (std::any_of(changes.begin(), changes.end(),
                        [](const RowChange& change) { return change.data.has_value(); })) {
            return std::nullopt;
        }
        return PlanDrop(table, changes);
    }
    InPlacePlan plan;
    plan.kind = kind;
    plan.newLength = archive.Length();
    // A replacement alone keeps this word, and ApplyInPlace then leaves the header untouched.
    plan.newHeaderWord = words.trailerOffset;
    std::int64_t appendedBytes = 0;
    std::size_t appended = 0;
    for (const RowChange& change : changes) {
        const std::int64_t size = change.data->size;
        if (change.row >= table.size()) {
            appendedBytes += core::kSizeWordLength + size;
            ++appended;
            continue;
        }
        const std::int64_t start = table[change.row];
        // The size word is not rewritten, so both the room between offsets and the stored word
        // must equal the new size.
        if (EntryEnd(words, table, change.row) - start - core::kSizeWordLength != size ||
            SizeWordAt(archive, start) != size) {
            return std::nullopt;  // another size, or a size word that disagrees
        }
        // An empty entry gets no range, and RewriteInPlace gives it no segment either; the two
        // must agree.
        if (size > 0) {
            plan.ranges.push_back({start + core::kSizeWordLength, size});
            plan.bytes += size;
        }
        if (plan.ranges.size() > core::rollback_layout::v4::kMaxRanges) {
            return std::nullopt;  // more than a record holds: no need to read further
        }
    }
    // All appended entries, the table and the trailer form one range over the old table. With
    // four-byte words, a table of 3 rows at 400 and one new entry of 50 bytes, the range is 54 +
    // 16 + 8 = 78 bytes, the new length 478 and the header word 470.
    if (appended > 0) {
        const auto entries = static_cast<std::int64_t>(table.size() + appended);
        const std::int64_t tableOffset = words.tableOffset + appendedBytes;
        const std::int64_t length = appendedBytes + core::kWordSize * entries + core::kTrailerSize;
        plan.ranges.push_back({words.tableOffset, length});
        plan.bytes += length;
        plan.newLength = words.tableOffset + length;
        plan.newHeaderWord = static_cast<std::int32_t>(tableOffset + core::kWordSize * entries);
    }
    // Ranges are empty when only empty entries were replaced by empty files. The count is tested
    // again because the appended range came after the loop's own test.
    if (plan.ranges.empty() || plan.ranges.size() > core::rollback_layout::v4::kMaxRanges ||
        plan.newLength > core::kMaxArchiveLength) {
        return std::nullopt;
    }
    return plan;
}

void RewriteInPlace(Session& session, const std::string& archivePath, FileStream& archive,
                    const core::ArchiveWords& words, const std::vector<std::int32_t>& table,
                    std::vector<RowChange>& changes, const InPlacePlan& plan,
                    const core::RecordKey& key) {
    // Segments point at the entries inside `changes`, which must not be resized or moved until
    // ApplyInPlace returns.
    std::vector<Segment> segments;
    if (plan.kind == core::ChangeKind::Delete) {
        const std::vector<std::int64_t> kept(
            table.begin(), table.begin() + static_cast<std::ptrdiff_t>(changes.front().row));
        segments.push_back({nullptr, TableBytes(kept, plan.ranges.front().offset)});
    } else {
        std::vector<std::int64_t> offsets(table.begin(), table.end());
        std::int64_t at = words.tableOffset;
        std::vector<Segment> appended;
        for (RowChange& change : changes) {
            NewEntry& entry = *change.data;
            if (change.row < table.size()) {
                if (entry.size > 0) {
                    segments.push_back({&entry, {}});
                }
                continue;
            }
            // The offset is that of the size word. With the old table at 400 and new entries of 50
            // and 10 bytes, the offsets are 400 and 454, and the table lands at 468.
            offsets.push_back(at);
            std::vector<unsigned char> sizeWord(core::kWordSize);
            core::EncodeWord(static_cast<std::int32_t>(entry.size), sizeWord.data());
            appended.push_back({nullptr, std::move(sizeWord)});
            appended.push_back({&entry, {}});
            at += core::kSizeWordLength + entry.size;
        }
        // Without appended entries the old table and trailer still hold, so no segment is made for
        // them.
        if (!appended.empty()) {
            std::move(appended.begin(), appended.end(), std::back_inserter(segments));
            segments.push_back({nullptr, TableBytes(offsets, at)});
        }
    }

    // Read twice: hashed into the record, then written.
    ProgressStage progress(session, kWritingStage, 2 * plan.bytes);
    SegmentStream stream(std::move(segments), progress);
    InPlaceChange change;
    core::RollbackRecord& record = change.record;
    record.kind = plan.kind;
    record.ranges = plan.ranges;
    record.identity = core::IdentifyArchive(archive, plan.ranges.front().offset);
    record.oldLength = archive.Length();
    record.newLength = plan.newLength;
    record.headerWord = words.trailerOffset;
    record.newHeaderWord = plan.newHeaderWord;
    change.bytes = [&](unsigned char* out, std::size_t count) { stream.Next(out, count); };
    change.restart = [&] { stream.Restart(); };
    change.changed = [&] { stream.Changed(); };
    // checkSources keeps its empty default, since the stream compares each file's length on
    // opening and on finishing it.
    ApplyInPlace(session, archivePath, archive, key, change);
}

}  // namespace qrv::ops
