/*
 * Writes, reads, checks and applies the records that let an interrupted change to an archive be
 * undone. WriteRollbackRecord saves the old bytes of the ranges to be written and a hash of each
 * new piece under a keyed seal; WriteAppendedBlocks then writes those ranges, and WriteRecordMark
 * sets or clears the committed mark. Later, ReadRollbackRecord parses and verifies a record,
 * ImplausibleRecord, SameArchive and the StateOutside functions judge it against the archive, and
 * ApplyRollback or FinishCommitted ends the work. Writer, reader and checks take their positions
 * from Spans and the piece arithmetic, so these must stay in step.
 */
#include "core/rollback_record.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/archive_format.h"
#include "core/rollback_record_layout.h"
#include "platform/translate.h"

namespace qrv::core {

using namespace rollback_layout;

namespace {

constexpr std::int64_t kChunk = std::int64_t{1} << 20;  // a multiple of the block size
// What a check of the archive reads at once: it holds the bytes there and the old ones.
constexpr std::int64_t kCheckChunk = kChunk / 4;
// How much of the archive before its table IdentifyArchive hashes. The larger limit below is what
// ImplausibleRecord accepts from a stored record, so that SameArchive is not made to hash a range
// of arbitrary length.
constexpr std::int64_t kIdentityBytes = 4096;
constexpr std::int64_t kMaxIdentityBytes = 64 * 1024;
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;  // versions 1 and 2
constexpr std::int64_t kBlock = v3::kBlockSize;
// ForEachChunk adds the chunk size to a block boundary and counts on landing on another one; with
// a chunk that is no multiple of the block, pieces would be split and the stored hashes would no
// longer line up.
static_assert(kChunk % kBlock == 0 && kCheckChunk % kBlock == 0);
static_assert(v3::kBlockHashSize == kBlockHashSize && v3::kSealSize == kSealSize);

// FNV-1a, 64 bits, fed piece by piece: the identity hash, and the checksum of records
// of earlier releases.
class Checksum {
  public:
    // The result depends only on the sequence of bytes, not on how it is split into calls, so a
    // range hashed in chunks gives the same value as one hashed whole. The multiplication wraps
    // modulo 2^64, as the hash intends.
    void Add(const unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
        }
    }
    std::uint64_t Value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Stores the lowest byte first whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
// Higher bytes that do not fit are dropped, and `bytes` may be at most 8, or the shift would pass
// the width of the value.
void Put(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Reverses Put by starting at the last, most significant byte: 02 01 gives 0x01, then 0x01 << 8 |
// 0x02 = 0x0102.
std::uint64_t Get(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | in[i];
    }
    return value;
}

void Put(unsigned char* header, Field field, std::uint64_t value) {
    Put(header + field.at, value, field.size);
}

std::uint64_t Get(const unsigned char* header, Field field) {
    return Get(header + field.at, field.size);
}

// An 8-byte field with its top bit set comes out negative, so a length or offset read this way has
// to be range checked before it is used as a size.
std::int64_t GetSigned(const unsigned char* header, Field field) {
    return static_cast<std::int64_t>(Get(header, field));
}

// Reads `count` bytes of `file` from `offset` a chunk at a time, handing each to
// `feed` and writing it to `out` at `outOffset`, when it is given.
template <typename Feed>
void Stream(const platform::FileStream& file, std::int64_t offset, std::int64_t count, Feed feed,
            platform::FileStream* out = nullptr, std::int64_t outOffset = 0) {
    // `count` must not be negative, since the cast would turn it into a huge buffer size; zero
    // reads nothing. A count of 2.5 MiB takes three rounds of 1, 1 and 0.5 MiB through this one
    // buffer.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
    for (std::int64_t done = 0; done < count;) {
        const auto size = static_cast<std::size_t>(std::min(count - done, kChunk));
        file.ReadExactAt(offset + done, buffer.data(), size);
        // The bytes fed and the bytes written come from the same read, so what WriteRollbackRecord
        // seals is exactly what it stores, even if the source changes in between.
        feed(buffer.data(), size);
        if (out != nullptr) {
            out->WriteAt(outOffset + done, buffer.data(), size);
        }
        done += static_cast<std::int64_t>(size);
    }
}

// For a Stream that only copies.
void Ignore(const unsigned char*, std::size_t) {}

std::uint64_t HashRange(const platform::FileStream& file, std::int64_t offset,
                        std::int64_t length) {
    Checksum hash;
    Stream(file, offset, length, [&](const unsigned char* b, std::size_t n) { hash.Add(b, n); });
    return hash.Value();
}

// a + b <= limit, without overflow, for non-negative a and b.
bool FitsWithin(std::int64_t a, std::int64_t b, std::int64_t limit) {
    // Testing a <= limit first keeps limit - a from going negative. With a = 10, b = 95 and limit
    // = 100, 95 <= 90 fails without the sum ever being formed, so values near the 64-bit maximum
    // are refused rather than wrapped.
    return a >= 0 && b >= 0 && a <= limit && b <= limit - a;
}

// The pieces a change writes: each range cut at multiples of kBlock and at the old
// length. A write cut short stops at a block boundary, and putting the old bytes back
// writes only below the old length: each piece is either all old or all written.

// One range as the record file holds it: its old bytes (those below the old length)
// at `tailAt` of the record file, the hash of its first piece the `firstPiece`th.
struct Span {
    std::int64_t offset;
    std::int64_t end;
    // End of the old bytes kept for this range. It equals `offset` when the range starts at or
    // past the old length, so the range then has no old bytes.
    std::int64_t oldEnd;
    std::int64_t tailAt;
    std::int64_t firstPiece;
};

bool CutAtOldLength(const Span& span, std::int64_t oldLength) {
    // An old length on a block boundary adds no cut, because the pieces are already divided there;
    // only one strictly inside both the range and a block makes an extra piece.
    return span.offset < oldLength && oldLength < span.end && oldLength % kBlock != 0;
}

// How many pieces of `span` start before `offset`, a chunk's start or end.
std::int64_t PiecesBefore(const Span& span, std::int64_t oldLength, std::int64_t offset) {
    if (offset <= span.offset) {
        return 0;
    }
    // Blocks touched up to `offset`, rounded up, less the whole blocks before the range. With
    // block size B, a range from 1.5B and an offset of 3B give 3 - 1 = 2 pieces: [1.5B, 2B) and
    // [2B, 3B). An old length of 2.5B splits the second, making 3. The rounding up is why `offset`
    // must be a chunk boundary: inside a block it would count a piece that is not finished.
    return (offset + kBlock - 1) / kBlock - span.offset / kBlock +
           (CutAtOldLength(span, oldLength) && oldLength < offset ? 1 : 0);
}

// The ranges the record's change writes: version 4's own, or version 3's one.
std::vector<WriteRange> RangesOf(const RollbackRecord& record) {
    if (record.version >= 4) {
        return record.ranges;
    }
    return {{record.tailOffset, record.writeEnd - record.tailOffset}};
}

// Lays the ranges out one after another in the record file by running sums of old bytes and
// pieces. With tailAt 1000, old length 600 and ranges [100, 300) and [500, 900), the first span
// keeps 200 old bytes at 1000 and the second keeps 100 at 1200.
std::vector<Span> Spans(const RollbackRecord& record) {
    std::vector<Span> spans;
    std::int64_t tailAt = record.tailAt;
    std::int64_t piece = 0;
    for (const WriteRange& range : RangesOf(record)) {
        Span span{range.offset, range.End(), std::min(range.End(), record.oldLength), tailAt,
                  piece};
        // Without this, a range past the old length would have a negative count of old bytes: for
        // [700, 800) and old length 600 the minimum is 600, which is raised to 700, giving none.
        span.oldEnd = std::max(span.oldEnd, span.offset);
        if (record.version < 4) {
            // The layout has to follow the length stored in the record, since the hashes and the
            // seal come right after that many bytes. ImplausibleRecord checks separately that this
            // length agrees with the archive's lengths.
            span.oldEnd = record.tailOffset + record.tailLength;  // the tail as stored
        }
        tailAt += span.oldEnd - span.offset;
        piece += PiecesBefore(span, record.oldLength, span.end);
        spans.push_back(span);
    }
    return spans;
}

struct Totals {
    std::int64_t oldBytes = 0;
    std::int64_t pieces = 0;
};

// Works from the first and last span alone, as Spans accumulates both sums in order. For the spans
// at 1000 and 1200 with 200 and 100 old bytes, 1200 + 100 - 1000 = 300.
Totals TotalsOf(const std::vector<Span>& spans, std::int64_t oldLength) {
    if (spans.empty()) {
        return {};
    }
    const Span& last = spans.back();
    return {last.tailAt + (last.oldEnd - last.offset) - spans.front().tailAt,
            last.firstPiece + PiecesBefore(last, oldLength, last.end)};
}

// A buffer for chunks of the bytes written, reserved once at the largest chunk: grown
// chunk by chunk it would double past it.
std::vector<unsigned char> ChunkBuffer(const std::vector<Span>& spans) {
    std::int64_t written = 0;
    for (const Span& span : spans) {
        written += span.end - span.offset;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(kChunk, written)));
    return bytes;
}

// After the header, and the range table of version 4, a sealed record holds the old bytes of its
// ranges, then the piece hashes, then the seal. This is where the hashes start.
std::int64_t HashesAt(const RollbackRecord& record, const std::vector<Span>& spans) {
    return record.tailAt + TotalsOf(spans, record.oldLength).oldBytes;
}

std::int64_t SealAt(const RollbackRecord& record, const std::vector<Span>& spans) {
    return HashesAt(record, spans) +
           TotalsOf(spans, record.oldLength).pieces * static_cast<std::int64_t>(kBlockHashSize);
}

std::int64_t SealAt(const RollbackRecord& record) {
    return SealAt(record, Spans(record));
}

// Calls `visit(from, to)` for each chunk of [begin, end), of at most `chunk` bytes:
// every chunk but the first starts at a block boundary, and every one but the last
// ends at one.
template <typename Visit>
void ForEachChunk(std::int64_t begin, std::int64_t end, Visit visit, std::int64_t chunk = kChunk) {
    for (std::int64_t from = begin; from < end;) {
        // Rounding `from` down to its block before adding the chunk makes just the first chunk
        // shorter. With block size B and a chunk of 4B, a range from 1.5B is cut into [1.5B, 5B),
        // then [5B, 9B), and so on.
        const std::int64_t to = std::min(end, from / kBlock * kBlock + chunk);
        visit(from, to);
        from = to;
    }
}

// Calls `visit(span, from, to)` for each chunk of each range, in order.
template <typename Visit>
void ForEachChunk(const std::vector<Span>& spans, Visit visit, std::int64_t chunk = kChunk) {
    for (const Span& span : spans) {
        ForEachChunk(
            span.offset, span.end,
            [&](std::int64_t from, std::int64_t to) { visit(span, from, to); }, chunk);
    }
}

// Calls `visit(index, from, to)` for each piece of the chunk [from, to), `index`
// counting from the chunk's first piece.
template <typename Visit>
void ForEachBlock(std::int64_t oldLength, std::int64_t from, std::int64_t to, Visit visit) {
    std::size_t index = 0;
    for (std::int64_t start = from; start < to; ++index) {
        // A piece ends at the next block boundary, at the chunk's end or at the old length,
        // whichever comes first. An old length of 0.3B cuts block [0, B) into [0, 0.3B) and [0.3B,
        // B); the second starts at the old length, so it is not cut again. PiecesBefore has to
        // count the same cuts, or hashes would be compared with the wrong pieces.
        std::int64_t end = std::min(to, start / kBlock * kBlock + kBlock);
        if (start < oldLength && oldLength < end) {
            end = oldLength;
        }
        visit(index, start, end);
        start = end;
    }
}

std::size_t BlocksIn(const Span& span, std::int64_t oldLength, std::int64_t from, std::int64_t to) {
    return static_cast<std::size_t>(PiecesBefore(span, oldLength, to) -
                                    PiecesBefore(span, oldLength, from));
}

// The stored hashes of the pieces of the chunk [from, to) of `span`.
std::vector<unsigned char> StoredHashes(const platform::FileStream& recordFile,
                                        const RollbackRecord& record, std::int64_t hashesAt,
                                        const Span& span, std::int64_t from, std::int64_t to) {
    std::vector<unsigned char> hashes(BlocksIn(span, record.oldLength, from, to) * kBlockHashSize);
    // The span's first piece plus the pieces before this chunk gives the hash's index in the whole
    // record, so a chunk's hashes can be found without reading those before it. This works for
    // chunks of kChunk and of kCheckChunk alike, because pieces do not depend on the chunk size.
    recordFile.ReadExactAt(
        hashesAt + (span.firstPiece + PiecesBefore(span, record.oldLength, from)) *
                       static_cast<std::int64_t>(kBlockHashSize),
        hashes.data(), hashes.size());
    return hashes;
}

// Only copies the fields out. EarlierRecordWhole then compares the tail length with the file, and
// ReadRollbackRecord sets the mark.
std::optional<RollbackRecord> ReadVersion1(const unsigned char* header) {
    RollbackRecord record;
    record.version = 1;
    record.device = Get(header, v1::kDevice);
    record.identity.inode = Get(header, v1::kInode);
    record.oldLength = GetSigned(header, v1::kOldLength);
    record.newLength = GetSigned(header, v1::kNewLength);
    record.headerWord = static_cast<std::int32_t>(Get(header, v1::kHeaderWord));
    record.tailOffset = GetSigned(header, v1::kTailOffset);
    record.tailLength = GetSigned(header, v1::kTailLength);
    record.tailAt = v1::kHeaderSize;
    return record;
}

std::optional<RollbackRecord> ReadVersion2(const unsigned char* header) {
    RollbackRecord record;
    record.version = 2;
    record.identity.inode = Get(header, v2::kInode);
    record.oldLength = GetSigned(header, v2::kOldLength);
    record.newLength = GetSigned(header, v2::kNewLength);
    record.headerWord = static_cast<std::int32_t>(Get(header, v2::kHeaderWord));
    record.tailOffset = GetSigned(header, v2::kTailOffset);
    record.tailLength = GetSigned(header, v2::kTailLength);
    record.tailAt = v2::kHeaderSize;
    return record;
}

// Whether a record of an earlier release reads back whole: its checksum matches.
bool EarlierRecordWhole(const platform::FileStream& in, const unsigned char* header,
                        const RollbackRecord& record, std::int64_t length) {
    // The tail must fill exactly the space between header and checksum. If the header took 100
    // bytes and the checksum 8, a file of 1000 bytes would need a tail of 892. This also bounds
    // what is streamed below, and a record cut short fails here before its checksum is computed.
    if (record.tailLength < 0 || record.tailLength != length - record.tailAt - kChecksumSize) {
        return false;
    }
    Checksum checksum;
    auto feed = [&](const unsigned char* b, std::size_t n) { checksum.Add(b, n); };
    if (record.version == 1) {
        Stream(in, 0, record.tailAt + record.tailLength, feed);
    } else {
        // In version 2 the mark is left out of the checksum, so the sum does not depend on the
        // mark's state: the header up to the mark is added first, then everything after it up to
        // the checksum.
        checksum.Add(header, v2::kMark.at);
        Stream(in, v2::kMark.End(), record.tailAt - v2::kMark.End() + record.tailLength, feed);
    }
    unsigned char sum[kChecksumSize];
    in.ReadExactAt(length - kChecksumSize, sum, sizeof sum);
    return Get(sum, kChecksumSize) == checksum.Value();
}

// The identity and lengths that versions 3 and 4 keep at the same places.
bool ReadCommonFields(const unsigned char* header, RollbackRecord& record) {
    record.identity.inode = Get(header, v3::kInode);
    const auto hasBirth = static_cast<std::uint32_t>(Get(header, v3::kHasBirth));
    // Only 0 and 1 are known here; another value means the header cannot be interpreted, so the
    // record is refused rather than read as one without a birth time.
    if (hasBirth > 1) {
        return false;
    }
    if (hasBirth == 1) {
        record.identity.birth =
            platform::Timestamp{GetSigned(header, v3::kBirthSeconds),
                                static_cast<std::uint32_t>(Get(header, v3::kBirthNanoseconds))};
    }
    record.oldLength = GetSigned(header, v3::kOldLength);
    record.newLength = GetSigned(header, v3::kNewLength);
    record.headerWord = static_cast<std::int32_t>(Get(header, v3::kHeaderWord));
    record.newHeaderWord = static_cast<std::int32_t>(Get(header, v3::kNewHeaderWord));
    return true;
}
// Version 4 headers are read, written and marked through the version 3 field names. Moving one of
// these fields in just one of the layouts has to stop the build, or records would be misread.
static_assert(v3::kInode.at == v4::kInode.at && v3::kHasBirth.at == v4::kHasBirth.at &&
              v3::kOldLength.at == v4::kOldLength.at && v3::kNewLength.at == v4::kNewLength.at &&
              v3::kHeaderWord.at == v4::kHeaderWord.at &&
              v3::kNewHeaderWord.at == v4::kNewHeaderWord.at && v3::kMark.at == v4::kMark.at &&
              v3::kMark.size == v4::kMark.size);

// Leaves out version 4's range table, which follows the fixed header and is sealed and streamed as
// part of the rest.
std::int64_t HeaderSize(const RollbackRecord& record) {
    return record.version >= 4 ? v4::kHeaderSize : v3::kHeaderSize;
}

// The seal and the mark of a version 3 or 4 record whose layout fits `length`.
RollbackRecord Unseal(const platform::FileStream& in, const unsigned char* header,
                      RollbackRecord record, const RecordKey* key) {
    // The layout must have been checked against the file length before this call, since the seal's
    // position is derived from the record's own numbers.
    const std::int64_t sealAt = SealAt(record);
    in.ReadExactAt(sealAt, record.seal.data(), record.seal.size());
    // Without a key neither the seal nor the mark can be verified, so the record is returned with
    // its fields and seal bytes but with an unknown mark.
    if (key == nullptr) {
        record.mark = RollbackRecord::Mark::Unknown;
        return record;
    }
    const std::int64_t headerSize = HeaderSize(record);
    Sealer sealer(*key);
    // The pieces go in the order WriteRollbackRecord sealed them: header before the mark, header
    // after it, then table, old bytes and hashes. The mark stays outside, so that it can change
    // later without making a new seal.
    sealer.Add(header, v3::kMark.at);
    sealer.Add(header + v3::kMark.End(), static_cast<std::size_t>(headerSize - v3::kMark.End()));
    Stream(in, headerSize, sealAt - headerSize,
           [&](const unsigned char* b, std::size_t n) { sealer.Add(b, n); });
    const SealBytes expected = sealer.Finish();
    record.sealed = ::sodium_memcmp(expected.data(), record.seal.data(), kSealSize) == 0;
    if (!record.sealed) {
        record.mark = RollbackRecord::Mark::Unknown;
        return record;
    }
    SealBytes mark{};
    std::memcpy(mark.data(), header + v3::kMark.at, mark.size());
    // The tag is made from the key and this record's seal, which ties the mark to the record
    // although the seal does not cover it. All zeros means uncommitted; anything that is neither
    // zeros nor the tag, such as a mark written halfway, stays unknown instead of being taken for
    // either.
    const SealBytes committed = CommitTag(*key, record.seal);
    if (std::all_of(mark.begin(), mark.end(), [](unsigned char b) { return b == 0; })) {
        record.mark = RollbackRecord::Mark::Uncommitted;
    } else if (::sodium_memcmp(mark.data(), committed.data(), kSealSize) == 0) {
        record.mark = RollbackRecord::Mark::Committed;
    } else {
        record.mark = RollbackRecord::Mark::Unknown;
    }
    return record;
}

std::optional<RollbackRecord> ReadVersion3(const platform::FileStream& in,
                                           const unsigned char* header, std::int64_t length,
                                           const RecordKey* key) {
    RollbackRecord record;
    if (!ReadCommonFields(header, record)) {
        return std::nullopt;
    }
    record.tailOffset = GetSigned(header, v3::kTailOffset);
    record.tailLength = GetSigned(header, v3::kTailLength);
    record.writeEnd = GetSigned(header, v3::kWriteEnd);
    record.identity.hashOffset = GetSigned(header, v3::kHashOffset);
    record.identity.hashLength = GetSigned(header, v3::kHashLength);
    record.identity.hash = Get(header, v3::kHash);
    record.tailAt = v3::kHeaderSize;

    // The sizes must describe this very file before a byte past the header is read.
    if (!FitsWithin(record.tailOffset, record.tailLength, kMaxArchiveLength) ||
        record.writeEnd <= record.tailOffset || record.writeEnd > kMaxArchiveLength ||
        SealAt(record) + v3::kSealSize != length) {
        // The length must match exactly, so a record cut short while being written, or one with
        // bytes after its seal, is reported as not whole.
        return std::nullopt;
    }
    return Unseal(in, header, std::move(record), key);
}

std::optional<RollbackRecord> ReadVersion4(const platform::FileStream& in,
                                           const unsigned char* header, std::int64_t length,
                                           const RecordKey* key) {
    RollbackRecord record;
    record.version = 4;
    if (!ReadCommonFields(header, record)) {
        return std::nullopt;
    }
    const auto kind = static_cast<std::uint32_t>(Get(header, v4::kKind));
    const auto count = static_cast<std::uint32_t>(Get(header, v4::kRangeCount));
    // The kind must be one the enum reaches, and the count is bounded before it sizes the table
    // below. The last test makes sure that the table itself lies inside the file.
    if (kind > static_cast<std::uint32_t>(ChangeKind::Delete) || count == 0 ||
        count > v4::kMaxRanges || v4::kHeaderSize + count * v4::kRangeSize > length) {
        return std::nullopt;
    }
    record.kind = static_cast<ChangeKind>(kind);
    record.identity.hashOffset = GetSigned(header, v4::kHashOffset);
    record.identity.hashLength = GetSigned(header, v4::kHashLength);
    record.identity.hash = Get(header, v4::kHash);
    record.tailAt = v4::kHeaderSize + count * v4::kRangeSize;
    // SealAt derives the number of old bytes and of pieces from the old length, so this one is
    // bounded before the layout is computed.
    if (!FitsWithin(record.oldLength, 0, kMaxArchiveLength)) {
        return std::nullopt;
    }

    // The ranges, ascending and apart, must describe this very file before a byte past
    // them is read.
    std::vector<unsigned char> table(count * static_cast<std::size_t>(v4::kRangeSize));
    in.ReadExactAt(v4::kHeaderSize, table.data(), table.size());
    // Starting here refuses a range that would reach in front of the first entry. ApplyRollback
    // restores the header word on its own, not through a range.
    std::int64_t previousEnd = kFirstEntryOffset;
    for (std::size_t i = 0; i < count; ++i) {
        const WriteRange range{static_cast<std::int64_t>(Get(&table[i * v4::kRangeSize], 8)),
                               static_cast<std::int64_t>(Get(&table[i * v4::kRangeSize + 8], 8))};
        // Ranges may touch but not overlap: after [100, 200), one from 200 is accepted and one
        // from 150 is not. The ascending order is also what lets later checks take the last
        // range's end as the furthest byte written.
        if (range.offset < previousEnd || range.length <= 0 ||
            !FitsWithin(range.offset, range.length, kMaxArchiveLength)) {
            return std::nullopt;
        }
        previousEnd = range.End();
        record.ranges.push_back(range);
    }
    if (SealAt(record) + v3::kSealSize != length) {
        return std::nullopt;
    }
    return Unseal(in, header, std::move(record), key);
}

}  // namespace

// Hashes up to 4096 bytes right before the table: a table at 10000 gives [5904, 10000) if the
// first entry starts no later than 5904. With less in front, the range starts at the first entry;
// with nothing in front, its length is 0 and the hash is that of no bytes.
ArchiveIdentity IdentifyArchive(const platform::FileStream& archive, std::int64_t tableOffset) {
    const platform::FileInfo info = archive.Info();
    ArchiveIdentity identity;
    identity.inode = info.inode;
    identity.birth = info.birth;
    identity.hashOffset = std::max(kFirstEntryOffset, tableOffset - kIdentityBytes);
    identity.hashLength = std::max<std::int64_t>(tableOffset - identity.hashOffset, 0);
    identity.hash = HashRange(archive, identity.hashOffset, identity.hashLength);
    return identity;
}

bool SameArchive(const platform::FileStream& archive, const ArchiveIdentity& identity) {
    const platform::FileInfo info = archive.Info();
    // Where the file system keeps no Unix owners (FAT, exFAT, NTFS), inode numbers are
    // made up at each mount: there the birth time and the hash tell the file.
    if (info.unixPermissions && info.inode != identity.inode) {
        return false;
    }
    // A birth time counts against the archive only when both the record and the file system supply
    // one; if either is missing, the hash still has to match.
    if (info.birth && identity.birth && *info.birth != *identity.birth) {
        return false;
    }
    // The range is tested against the present length first, so a shorter file gives false instead
    // of a read past its end.
    return FitsWithin(identity.hashOffset, identity.hashLength, info.length) &&
           HashRange(archive, identity.hashOffset, identity.hashLength) == identity.hash;
}

// The caller fills in the identity, the lengths, the header words and either `ranges` or the tail
// fields; version, tailAt, seal, sealed and mark are set here. `appended` is asked for the new
// bytes chunk by chunk in ascending order, and WriteAppendedBlocks asks for the same sequence
// again, so the source has to be able to deliver it twice.
void WriteRollbackRecord(platform::FileStream& out, RollbackRecord& record,
                         const platform::FileStream& archive, const RecordKey& key,
                         const AppendedBytes& appended) {
    record.version = record.ranges.empty() ? 3 : 4;
    const std::int64_t headerSize = HeaderSize(record);
    record.tailAt = headerSize;
    // Zero filled, so the mark starts out as uncommitted and a missing birth time leaves hasBirth
    // at 0.
    std::vector<unsigned char> header(static_cast<std::size_t>(headerSize), 0);
    const ArchiveIdentity& identity = record.identity;
    Put(header.data(), v3::kInode, identity.inode);
    if (identity.birth) {
        Put(header.data(), v3::kBirthSeconds, static_cast<std::uint64_t>(identity.birth->seconds));
        Put(header.data(), v3::kBirthNanoseconds, identity.birth->nanoseconds);
        Put(header.data(), v3::kHasBirth, 1);
    }
    Put(header.data(), v3::kOldLength, static_cast<std::uint64_t>(record.oldLength));
    Put(header.data(), v3::kNewLength, static_cast<std::uint64_t>(record.newLength));
    Put(header.data(), v3::kHeaderWord, static_cast<std::uint32_t>(record.headerWord));
    Put(header.data(), v3::kNewHeaderWord, static_cast<std::uint32_t>(record.newHeaderWord));
    std::vector<unsigned char> table;
    if (record.version == 3) {
        std::memcpy(header.data(), kMagic3, sizeof kMagic3);
        Put(header.data(), v3::kTailOffset, static_cast<std::uint64_t>(record.tailOffset));
        Put(header.data(), v3::kTailLength, static_cast<std::uint64_t>(record.tailLength));
        Put(header.data(), v3::kWriteEnd, static_cast<std::uint64_t>(record.writeEnd));
        Put(header.data(), v3::kHashOffset, static_cast<std::uint64_t>(identity.hashOffset));
        Put(header.data(), v3::kHashLength, static_cast<std::uint64_t>(identity.hashLength));
        Put(header.data(), v3::kHash, identity.hash);
    } else {
        std::memcpy(header.data(), kMagic4, sizeof kMagic4);
        Put(header.data(), v4::kKind, static_cast<std::uint32_t>(record.kind));
        Put(header.data(), v4::kRangeCount, record.ranges.size());
        Put(header.data(), v4::kHashOffset, static_cast<std::uint64_t>(identity.hashOffset));
        Put(header.data(), v4::kHashLength, static_cast<std::uint64_t>(identity.hashLength));
        Put(header.data(), v4::kHash, identity.hash);
        table.resize(record.ranges.size() * static_cast<std::size_t>(v4::kRangeSize));
        for (std::size_t i = 0; i < record.ranges.size(); ++i) {
            Put(&table[i * v4::kRangeSize], static_cast<std::uint64_t>(record.ranges[i].offset), 8);
            Put(&table[i * v4::kRangeSize + 8], static_cast<std::uint64_t>(record.ranges[i].length),
                8);
        }
        // The old bytes start after the table, so this must be added before Spans and HashesAt are
        // computed.
        record.tailAt += static_cast<std::int64_t>(table.size());
    }

    Sealer sealer(key);
    auto seal = [&](const unsigned char* b, std::size_t n) { sealer.Add(b, n); };
    // Sealing follows the order of the file with the mark skipped; Unseal reads the bytes back in
    // that same order, and a change to one needs the same change in the other.
    seal(header.data(), v3::kMark.at);
    seal(header.data() + v3::kMark.End(), static_cast<std::size_t>(headerSize - v3::kMark.End()));
    out.WriteAt(0, header.data(), header.size());
    if (!table.empty()) {
        seal(table.data(), table.size());
        out.WriteAt(headerSize, table.data(), table.size());
    }
    const std::vector<Span> spans = Spans(record);
    for (const Span& span : spans) {
        // Copies and seals the old bytes in one pass. A range wholly past the old length has a
        // count of zero here and adds nothing.
        Stream(archive, span.offset, span.oldEnd - span.offset, seal, &out, span.tailAt);
    }

    std::vector<unsigned char> bytes = ChunkBuffer(spans);
    std::int64_t hashAt = HashesAt(record, spans);
    ForEachChunk(spans, [&](const Span& span, std::int64_t from, std::int64_t to) {
        bytes.resize(static_cast<std::size_t>(to - from));
        appended(bytes.data(), bytes.size());
        std::vector<unsigned char> hashes(BlocksIn(span, record.oldLength, from, to) *
                                          kBlockHashSize);
        ForEachBlock(
            record.oldLength, from, to, [&](std::size_t i, std::int64_t start, std::int64_t end) {
                const BlockHash hash = HashBlock(&bytes[static_cast<std::size_t>(start - from)],
                                                 static_cast<std::size_t>(end - start));
                std::memcpy(&hashes[i * kBlockHashSize], hash.data(), hash.size());
            });
        seal(hashes.data(), hashes.size());
        out.WriteAt(hashAt, hashes.data(), hashes.size());
        // Chunks come in order, so advancing by each chunk's hashes puts every piece where
        // StoredHashes looks for it. After the last chunk hashAt is the position of the seal, the
        // same that SealAt computes.
        hashAt += static_cast<std::int64_t>(hashes.size());
    });
    record.seal = sealer.Finish();
    out.WriteAt(hashAt, record.seal.data(), record.seal.size());
    record.sealed = true;
    record.mark = RollbackRecord::Mark::Uncommitted;
}

// Copies everything up to the end of the seal and then clears the mark in the copy. The seal stays
// valid, as it does not cover the mark.
void CopyRecordUncommitted(platform::FileStream& out, const platform::FileStream& recordFile,
                           const RollbackRecord& record) {
    Stream(recordFile, 0, SealAt(record) + v3::kSealSize, Ignore, &out);
    const SealBytes cleared{};
    out.WriteAt(v3::kMark.at, cleared.data(), cleared.size());
}

// Produces the new bytes a second time and compares each piece with the hash in the record before
// its chunk is written. This matters because later checks recognise written pieces only by those
// hashes: bytes that differ would look like neither old nor new. `changed` prevents the chunk's
// write only by throwing; chunks written before it stay in the archive for a rollback to undo.
void WriteAppendedBlocks(platform::FileStream& archive, const platform::FileStream& recordFile,
                         const RollbackRecord& record, const AppendedBytes& appended,
                         const std::function<void()>& changed) {
    const std::vector<Span> spans = Spans(record);
    const std::int64_t hashesAt = HashesAt(record, spans);
    std::vector<unsigned char> bytes = ChunkBuffer(spans);
    ForEachChunk(spans, [&](const Span& span, std::int64_t from, std::int64_t to) {
        bytes.resize(static_cast<std::size_t>(to - from));
        appended(bytes.data(), bytes.size());
        const std::vector<unsigned char> stored =
            StoredHashes(recordFile, record, hashesAt, span, from, to);
        ForEachBlock(
            record.oldLength, from, to, [&](std::size_t i, std::int64_t start, std::int64_t end) {
                const BlockHash hash = HashBlock(&bytes[static_cast<std::size_t>(start - from)],
                                                 static_cast<std::size_t>(end - start));
                if (std::memcmp(hash.data(), &stored[i * kBlockHashSize], hash.size()) != 0) {
                    changed();
                }
            });
        // Writing whole chunks from block boundaries is what lets a write that stops early be
        // judged piece by piece later. The header word and a shortening of the file are not
        // handled here.
        archive.WriteAt(from, bytes.data(), bytes.size());
    });
}

// Changes only the mark's bytes, so the seal remains valid. The record's seal must already be
// filled in, by writing or reading the record, because the tag is computed from it.
void WriteRecordMark(platform::FileStream& out, const RollbackRecord& record, const RecordKey& key,
                     bool committed) {
    const SealBytes mark = committed ? CommitTag(key, record.seal) : SealBytes{};
    out.WriteAt(v3::kMark.at, mark.data(), mark.size());
}

// Returns nothing for a file that is too short, has no known magic or does not read back whole. A
// record whose seal fails or cannot be checked is still returned, with an unknown mark, so callers
// have to look at `sealed` and `mark` before acting on it.
std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in,
                                                 const RecordKey* key) {
    const std::int64_t length = in.Length();
    if (length < v1::kHeaderSize + kChecksumSize) {
        return std::nullopt;
    }
    constexpr std::int64_t kLongestHeader = std::max(v3::kHeaderSize, v4::kHeaderSize);
    // Large enough for the longest fixed header and zero filled, since a shorter file fills only
    // part of it. The length tests for each version below make sure that its header was really
    // read in full.
    unsigned char header[kLongestHeader] = {};
    in.ReadExactAt(0, header, static_cast<std::size_t>(std::min(length, kLongestHeader)));
    if (std::memcmp(header, kMagic4, sizeof kMagic4) == 0) {
        if (length < v4::kHeaderSize + v3::kSealSize) {
            return std::nullopt;
        }
        return ReadVersion4(in, header, length, key);
    }
    if (std::memcmp(header, kMagic3, sizeof kMagic3) == 0) {
        if (length < v3::kHeaderSize + v3::kSealSize) {
            return std::nullopt;
        }
        return ReadVersion3(in, header, length, key);
    }
    std::optional<RollbackRecord> record;
    if (std::memcmp(header, kMagic1, sizeof kMagic1) == 0) {
        record = ReadVersion1(header);
    } else if (std::memcmp(header, kMagic2, sizeof kMagic2) == 0 &&
               length >= v2::kHeaderSize + kChecksumSize) {
        record = ReadVersion2(header);
    }
    if (!record || !EarlierRecordWhole(in, header, *record, length)) {
        return std::nullopt;
    }
    // Earlier releases' records are never applied: they carry no seal.
    record->mark = RollbackRecord::Mark::Unknown;
    return record;
}

namespace {

std::optional<std::string> ImplausibleVersion4(const RollbackRecord& record) {
    // There must be at least one range; ReadVersion4 refuses a count of zero, which makes back()
    // valid here.
    const std::int64_t lastEnd = record.ranges.back().End();
    // Only a delete may shorten the archive, and its last range must end exactly at the new
    // length: going from 1000 to 800 bytes needs a last range ending at 800. The new header word
    // plus the trailer must give the new length too, added in 64 bits so that a word near the
    // 32-bit maximum does not overflow.
    const bool shortens = record.newLength < record.oldLength;
    if (record.oldLength < kEmptyArchiveSize || record.newLength < kEmptyArchiveSize ||
        record.oldLength > kMaxArchiveLength || record.newLength > kMaxArchiveLength ||
        lastEnd > std::max(record.oldLength, record.newLength) ||
        (shortens && (record.kind != ChangeKind::Delete || lastEnd != record.newLength)) ||
        std::int64_t{record.newHeaderWord} + kTrailerSize != record.newLength) {
        return Tr("记录中的文件长度与偏移不符");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ImplausibleRecord(const RollbackRecord& record) {
    const ArchiveIdentity& identity = record.identity;
    // Returns nothing when the numbers agree. For a version 3 record the saved tail must end where
    // the write ends or at the old length, whichever comes first, so that it covers just what was
    // overwritten. With old length 1000 and a write of [900, 1200), the tail must be the 100 bytes
    // from 900.
    if (record.version >= 4) {
        if (auto reason = ImplausibleVersion4(record)) {
            return reason;
        }
    } else if (record.oldLength < kEmptyArchiveSize || record.newLength < record.oldLength ||
               record.newLength > kMaxArchiveLength || record.tailOffset < kFirstEntryOffset ||
               !FitsWithin(record.tailOffset, record.tailLength, record.oldLength) ||
               record.writeEnd > record.newLength ||
               record.tailOffset + record.tailLength !=
                   std::min(record.writeEnd, record.oldLength) ||
               std::int64_t{record.newHeaderWord} + kTrailerSize != record.writeEnd) {
        return Tr("记录中的文件长度与偏移不符");
    }
    // The identity range must end at or before the first byte the change writes. Its hash is then
    // the same before, during and after the change, and SameArchive can compare it in any of those
    // states.
    const std::int64_t firstWrite =
        record.version >= 4 ? record.ranges.front().offset : record.tailOffset;
    if (identity.hashLength > kMaxIdentityBytes ||
        !FitsWithin(identity.hashOffset, identity.hashLength, firstWrite)) {
        return Tr("记录中的校验范围无效");
    }
    return std::nullopt;
}

namespace {

// OldOrNew suits a change that may have stopped anywhere; New suits a committed one, whose written
// pieces must all be in place.
enum class Expect { OldOrNew, New };

// Why a range's present bytes are not what `expect` allows, or nothing.
std::optional<std::string> CheckBlocks(const platform::FileStream& archive,
                                       const platform::FileStream& recordFile,
                                       const RollbackRecord& record, Expect expect,
                                       std::int64_t length) {
    // Compares the archive piece by piece with the saved old bytes and the stored hashes of the
    // new ones, and keeps the first mismatch. Bytes a range covers past `length` are passed over,
    // so callers have to judge the length themselves first.
    const std::vector<Span> spans = Spans(record);
    const std::int64_t hashesAt = HashesAt(record, spans);
    std::optional<std::string> mismatch;
    std::vector<unsigned char> now;
    std::vector<unsigned char> old;
    now.reserve(static_cast<std::size_t>(kCheckChunk));
    old.reserve(static_cast<std::size_t>(kCheckChunk));
    ForEachChunk(
        spans,
        [&](const Span& span, std::int64_t from, std::int64_t to) {
            const std::int64_t present = std::min(to, length);
            // The walk over chunks cannot be stopped from inside, so after a mismatch the
            // remaining chunks return at once without reading.
            if (mismatch || present <= from) {
                return;
            }
            now.resize(static_cast<std::size_t>(present - from));
            archive.ReadExactAt(from, now.data(), now.size());
            old.assign(now.size(), 0);  // nothing was there past the old end: zeros once reserved
            const std::int64_t oldEnd = std::min(present, span.oldEnd);
            if (oldEnd > from) {
                recordFile.ReadExactAt(span.tailAt + (from - span.offset), old.data(),
                                       static_cast<std::size_t>(oldEnd - from));
            }
            // Fetched for the whole chunk, even where the archive ends inside it, because
            // ForEachBlock's index counts from the chunk's first piece.
            const std::vector<unsigned char> stored =
                StoredHashes(recordFile, record, hashesAt, span, from, to);
            ForEachBlock(record.oldLength, from, to,
                         [&](std::size_t i, std::int64_t start, std::int64_t end) {
                             const std::int64_t presentEnd = std::min(end, present);
                             if (presentEnd <= start || mismatch) {
                                 return;
                             }
                             const auto at = static_cast<std::size_t>(start - from);
                             const auto count = static_cast<std::size_t>(presentEnd - start);
                             const bool isOld = expect == Expect::OldOrNew &&
                                                std::memcmp(&now[at], &old[at], count) == 0;
                             // A stored hash covers a whole piece, so a piece cut off by the end
                             // of the archive cannot be recognised as new. With piece [B, 2B) and
                             // a file ending at 1.5B, the half present passes only if it equals
                             // the old bytes, or zeros where there were none.
                             const bool isNew =
                                 presentEnd == end &&
                                 std::memcmp(HashBlock(&now[at], count).data(),
                                             &stored[i * kBlockHashSize], kBlockHashSize) == 0;
                             if (!isOld && !isNew) {
                                 mismatch = expect == Expect::New
                                                ? Tr("QRV文件中有不是这次改动写入的内容")
                                                : Tr("QRV文件中有既不是改动前也不是改动写入的内容");
                             }
                         });
        },
        kCheckChunk);
    return mismatch;
}

std::int32_t HeaderWordOf(const platform::FileStream& archive) {
    unsigned char word[kWordSize];
    archive.ReadExactAt(kTrailerOffsetPosition, word, sizeof word);
    return DecodeWord(word);
}

}  // namespace

std::optional<std::string> StateOutsideChange(const platform::FileStream& archive,
                                              const platform::FileStream& recordFile,
                                              const RollbackRecord& record) {
    const bool append = record.version < 4;
    const std::int64_t length = archive.Length();
    // A version 4 change may write ranges that end below the old length, so the limit is the
    // larger of the two. A delete from 1000 to 800 bytes may leave 1000 here, while growth from
    // 1000 to 1200 allows 1000 to 1200. Less than the old length is refused in both.
    const std::int64_t longest =
        append ? record.newLength : std::max(record.oldLength, record.ranges.back().End());
    if (length < record.oldLength || length > longest) {
        return Tr(append ? TrNoop("QRV文件长度不在追加前后的长度之间")
                         : TrNoop("QRV文件长度不在改动前后的长度之间"));
    }
    const std::int32_t header = HeaderWordOf(archive);
    // The word is judged apart from the blocks, so an old word beside new blocks passes, and so
    // does a new word beside old ones: the change may have stopped between the two writes.
    if (header != record.headerWord && header != record.newHeaderWord) {
        return Tr(append ? TrNoop("QRV文件的文件大小定义既不是追加前的也不是追加后的")
                         : TrNoop("QRV文件的文件大小定义既不是改动前的也不是改动后的"));
    }
    // Each block is whole either way: the change writes in chunks from block
    // boundaries, and a write cut short stops at one.
    std::optional<std::string> mismatch =
        CheckBlocks(archive, recordFile, record, Expect::OldOrNew, length);
    // Only the wording differs for an append; the check itself is the same.
    if (mismatch && append) {
        mismatch = Tr("QRV文件中有既不是追加前也不是追加写入的内容");
    }
    return mismatch;
}

std::optional<std::string> StateOutsideCommitted(const platform::FileStream& archive,
                                                 const platform::FileStream& recordFile,
                                                 const RollbackRecord& record) {
    const std::int64_t length = archive.Length();
    // The file may still be longer than the new length, because cutting it is left to
    // FinishCommitted. For a committed delete from 1000 to 800 bytes, any length from 800 to 1000
    // is accepted.
    if (length < record.newLength || length > std::max(record.oldLength, record.newLength)) {
        return Tr("QRV文件长度不在改动前后的长度之间");
    }
    if (HeaderWordOf(archive) != record.newHeaderWord) {
        return Tr("QRV文件的文件大小定义不是改动后的");
    }
    return CheckBlocks(archive, recordFile, record, Expect::New, length);
}

// Makes no checks of its own, so the record must have been found sealed, uncommitted and
// plausible, and the archive within the change's states, before this is called. Stopping partway
// leaves an old header word, pieces that are old or written and a length not below the old one.
// StateOutsideChange still accepts that, and since the record itself is not altered, the rollback
// can be run again from the start.
void ApplyRollback(platform::FileStream& archive, const platform::FileStream& recordFile,
                   const RollbackRecord& record) {
    unsigned char header[kWordSize];
    EncodeWord(record.headerWord, header);
    archive.WriteAt(kTrailerOffsetPosition, header, sizeof header);
    // In chunks from block boundaries, as the change wrote: cut short, each piece is
    // still all old or all written.
    const std::vector<Span> spans = Spans(record);
    std::vector<unsigned char> bytes;
    // Reserved once: a vector grown chunk by chunk would double past the chunk.
    bytes.reserve(
        static_cast<std::size_t>(std::min(kChunk, TotalsOf(spans, record.oldLength).oldBytes)));
    for (const Span& span : spans) {
        // Goes only as far as the old bytes reach. What the change wrote past the old length is
        // not overwritten but removed by the truncation below, and a range wholly past it does
        // nothing here.
        ForEachChunk(span.offset, span.oldEnd, [&](std::int64_t from, std::int64_t to) {
            bytes.resize(static_cast<std::size_t>(to - from));
            recordFile.ReadExactAt(span.tailAt + (from - span.offset), bytes.data(), bytes.size());
            archive.WriteAt(from, bytes.data(), bytes.size());
        });
    }
    // Cut only after the old bytes are back, then synced, so that when this returns without an
    // error the caller may drop the record.
    archive.Truncate(record.oldLength);
    archive.Sync();
}

// Only shortens, and does nothing to a file already at its new length, so it can be repeated after
// an interruption. The sync runs even when there is nothing to cut, since the writes or a cut from
// an interrupted run may not have reached the disk.
void FinishCommitted(platform::FileStream& archive, const RollbackRecord& record) {
    if (archive.Length() > record.newLength) {
        archive.Truncate(record.newLength);
    }
    archive.Sync();
}

}  // namespace qrv::core
