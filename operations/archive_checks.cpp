/*
 * Guards a change to an archive by testing the file on disk against the state and listing of the
 * last analysis. CheckAgainstAnalysis compares length, header word and trailer;
 * ReadTableMatchingListing then relies on those words to find the offset table, and
 * FindInconsistentEntry on the listing to find the size words. CheckBeforeRewrite runs them in
 * that order and turns a failure into one of the refusals built at the top. Nothing here writes to
 * the archive or alters the state.
 */
#include "operations/archive_checks.h"

#include <algorithm>

#include "core/archive_format.h"
#include "core/nearby_reads.h"
#include "platform/translate.h"

namespace qrv::ops {

using platform::FileStream;

Refusal NotAnalysed() {
    return Notice(Tr("请先分析QRV文件，然后再进行此操作！"));
}

Refusal ChangedSinceAnalysis() {
    return Notice(Tr("QRV文件在上次分析之后已被改动，请重新分析QRV文件后再进行此操作！"));
}

Refusal TooLarge() {
    return ErrorRefusal(
        Fill(Tr("操作后的QRV文件将超过{1}字节，无法进行此操作！"), core::kMaxArchiveLength));
}

// The row shown to the user is the listing's own index, counted from 0.
Refusal InconsistentEntry(std::size_t row) {
    return {Refusal::Kind::Error,
            Fill(Tr("QRV文件已损坏：第{1}个文件的大小与文件偏移表不符，无法进行此操作！"), row),
            Refusal::Remedy::CheckArchive};
}

Refusal DamagedLayout() {
    return {Refusal::Kind::Error,
            Tr("QRV文件已损坏：文件偏移表的位置与文件大小定义不符，无法进行此操作！"),
            Refusal::Remedy::CheckArchive};
}

std::optional<Refusal> CheckAgainstAnalysis(const FileStream& archive,
                                            const core::EditorState& state) {
    if (!state.analysed) {
        return NotAnalysed();
    }
    // No analysis lists a file past kMaxArchiveLength, so a length matching the analysed
    // one is within the format's limit.
    const std::int64_t length = archive.Length();
    // Tested before any read: a file at least as long as an empty archive has room for the header
    // word and a trailer.
    if (length != state.analysedLength || length < core::kEmptyArchiveSize) {
        return ChangedSinceAnalysis();
    }
    unsigned char header[core::kWordSize];
    archive.ReadExactAt(core::kTrailerOffsetPosition, header, sizeof header);
    core::ArchiveWords words;
    words.trailerOffset = core::DecodeWord(header);
    // The offset comes straight from the file, so it is bounded before use: the trailer must fit
    // whole between it and the end of the file.
    if (words.trailerOffset < 0 || words.trailerOffset > length - core::kTrailerSize) {
        return ChangedSinceAnalysis();
    }
    unsigned char trailer[core::kTrailerSize];
    archive.ReadExactAt(words.trailerOffset, trailer, sizeof trailer);
    words.entryCount = core::DecodeWord(trailer);
    words.tableOffset = core::DecodeWord(trailer + core::kWordSize);
    if (words != state.words) {
        return ChangedSinceAnalysis();
    }
    // A change writes after the entries, the table and the trailer as the format lays
    // them out: an archive whose table is elsewhere would be written wrongly.
    if (words.tableOffset < core::kFirstEntryOffset ||
        std::int64_t{words.tableOffset} + core::kWordSize * words.entryCount !=
            words.trailerOffset) {
        // The words equal the analysed ones here, so the layout was already like this at analysis
        // and is reported as damage, not as a change. With 4-byte words, 3 entries and a table at
        // 200, the trailer must be at 212.
        return DamagedLayout();
    }
    return std::nullopt;
}

std::optional<std::vector<std::int32_t>> ReadTableMatchingListing(const FileStream& archive,
                                                                  const core::EditorState& state,
                                                                  const core::Listing& listing) {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    const auto count = static_cast<std::size_t>(std::max(state.words.entryCount, 0));
    if (listing.RowCount() != count) {
        return std::nullopt;
    }
    std::vector<std::int32_t> table(count);
    std::vector<unsigned char> block;
    for (std::size_t row = 0; row < count;) {
        // The last block takes what remains: blocks of 4 words would read 10 rows as 4, 4 and 2.
        // The inner loop advances row, so the outer one has no step.
        const std::size_t words = std::min<std::size_t>(core::kTableBlockWords, count - row);
        block.resize(words * core::kWordSize);
        archive.ReadExactAt(
            state.words.tableOffset + static_cast<std::int64_t>(row) * core::kWordSize,
            block.data(), block.size());
        for (std::size_t i = 0; i < words; ++i, ++row) {
            table[row] = core::DecodeWord(&block[i * core::kWordSize]);
            // The table points at an entry's size word, the listing at the data after it. The sum
            // is made in 64 bits so that a value near the 32-bit limit cannot overflow.
            if (std::int64_t{table[row]} + core::kSizeWordLength != listing.DataOffset(row)) {
                return std::nullopt;
            }
        }
    }
    return table;
}

std::optional<std::size_t> FindInconsistentEntry(const FileStream& archive,
                                                 const core::EditorState& state,
                                                 const core::Listing& listing, std::size_t first,
                                                 std::size_t end) {
    std::optional<std::size_t> found;
    core::ReadNearby(
        archive, first, end, core::kWordSize,
        [&](std::size_t row) { return listing.DataOffset(row) - core::kSizeWordLength; },
        [&](std::size_t row, const unsigned char* word) {
            // The callback cannot stop the reading, so later mismatches are passed over to keep
            // the first one delivered.
            if (!found &&
                core::DecodeWord(word) != core::EntrySize(listing, state.words.tableOffset, row)) {
                found = row;
            }
        });
    return found;
}

std::optional<Refusal> CheckBeforeRewrite(const std::string& archivePath,
                                          const core::EditorState& state,
                                          const core::Listing& listing,
                                          const std::vector<std::size_t>& changed) {
    const FileStream archive =
        FileStream::Open(archivePath, platform::Access::Read, platform::Share::DenyNone);
    if (std::optional<Refusal> refusal = CheckAgainstAnalysis(archive, state)) {
        return refusal;
    }
    const auto table = ReadTableMatchingListing(archive, state, listing);
    if (!table) {
        return ChangedSinceAnalysis();
    }
    // Every size word lies between the header word and the table, in table order, so
    // that the byte ranges a rewrite copies are well-formed.
    std::int64_t previousEnd = core::kFirstEntryOffset;
    for (const std::int32_t value : *table) {
        // Equality is allowed on both sides: with 4-byte size words, one at 100 lets the next
        // start at 104, which is an empty entry, and the last may end right at the table.
        // Duplicate or descending offsets are refused.
        if (value < previousEnd || value + core::kSizeWordLength > state.words.tableOffset) {
            return DamagedLayout();
        }
        previousEnd = std::int64_t{value} + core::kSizeWordLength;
    }
    std::size_t from = 0;
    // Checks the runs between changed rows, with one extra pass for the tail. With 5 rows and
    // changed {2}, the runs are [0, 2) and [3, 5); with nothing changed, the single run is all
    // rows. The ascending order keeps each run's start from passing its end.
    for (std::size_t i = 0; i <= changed.size(); ++i) {
        const std::size_t to = i < changed.size() ? changed[i] : listing.RowCount();
        if (const auto row = FindInconsistentEntry(archive, state, listing, from, to)) {
            return InconsistentEntry(*row);
        }
        from = i < changed.size() ? changed[i] + 1 : from;
    }
    return std::nullopt;
}

}  // namespace qrv::ops
