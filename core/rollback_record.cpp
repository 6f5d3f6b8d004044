#include "core/rollback_record.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/archive_format.h"
#include "core/rollback_record_layout.h"

namespace qrv::core {

using namespace rollback_layout;

namespace {

constexpr std::int64_t kChunk = std::int64_t{1} << 20;  // a multiple of the block size
// What a check of the archive reads at once: it holds the bytes there and the old ones.
constexpr std::int64_t kCheckChunk = kChunk / 4;
constexpr std::int64_t kIdentityBytes = 4096;
constexpr std::int64_t kMaxIdentityBytes = 64 * 1024;
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;  // versions 1 and 2
constexpr std::int64_t kBlock = v3::kBlockSize;
static_assert(kChunk % kBlock == 0 && kCheckChunk % kBlock == 0);
static_assert(v3::kBlockHashSize == kBlockHashSize && v3::kSealSize == kSealSize);

// FNV-1a, 64 bits, fed piece by piece: the identity hash, and the checksum of records
// of earlier releases.
class Checksum {
  public:
    void Add(const unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
        }
    }
    std::uint64_t Value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

void Put(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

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

std::int64_t GetSigned(const unsigned char* header, Field field) {
    return static_cast<std::int64_t>(Get(header, field));
}

// Reads `count` bytes of `file` from `offset` a chunk at a time, handing each to
// `feed` and writing it to `out` at `outOffset`, when it is given.
template <typename Feed>
void Stream(const platform::FileStream& file, std::int64_t offset, std::int64_t count, Feed feed,
            platform::FileStream* out = nullptr, std::int64_t outOffset = 0) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
    for (std::int64_t done = 0; done < count;) {
        const auto size = static_cast<std::size_t>(std::min(count - done, kChunk));
        file.ReadExactAt(offset + done, buffer.data(), size);
        feed(buffer.data(), size);
        if (out != nullptr) {
            out->WriteAt(outOffset + done, buffer.data(), size);
        }
        done += static_cast<std::int64_t>(size);
    }
}

void Ignore(const unsigned char*, std::size_t) {}

std::uint64_t HashRange(const platform::FileStream& file, std::int64_t offset,
                        std::int64_t length) {
    Checksum hash;
    Stream(file, offset, length, [&](const unsigned char* b, std::size_t n) { hash.Add(b, n); });
    return hash.Value();
}

// a + b <= limit, without overflow, for non-negative a and b.
bool FitsWithin(std::int64_t a, std::int64_t b, std::int64_t limit) {
    return a >= 0 && b >= 0 && a <= limit && b <= limit - a;
}

// The pieces the append writes: [tailOffset, writeEnd) cut at multiples of kBlock and
// at the old length. A write cut short stops at a block boundary, and putting the old
// bytes back writes only below the old length: each piece is either all old or all
// written.
std::int64_t FirstBlock(const RollbackRecord& record) {
    return record.tailOffset / kBlock;
}

bool CutAtOldLength(const RollbackRecord& record) {
    return record.tailOffset < record.oldLength && record.oldLength < record.writeEnd &&
           record.oldLength % kBlock != 0;
}

// How many pieces start before `offset`, a chunk's start or end.
std::int64_t PiecesBefore(const RollbackRecord& record, std::int64_t offset) {
    if (offset <= record.tailOffset) {
        return 0;
    }
    return (offset + kBlock - 1) / kBlock - FirstBlock(record) +
           (CutAtOldLength(record) && record.oldLength < offset ? 1 : 0);
}

std::int64_t BlockCount(const RollbackRecord& record) {
    return PiecesBefore(record, record.writeEnd);
}

std::int64_t HashesAt(const RollbackRecord& record) {
    return record.tailAt + record.tailLength;
}

std::int64_t SealAt(const RollbackRecord& record) {
    return HashesAt(record) + BlockCount(record) * v3::kBlockHashSize;
}

// Calls `visit(from, to)` for each chunk of [begin, end), of at most `chunk` bytes:
// every chunk but the first starts at a block boundary, and every one but the last
// ends at one.
template <typename Visit>
void ForEachChunk(std::int64_t begin, std::int64_t end, Visit visit, std::int64_t chunk = kChunk) {
    for (std::int64_t from = begin; from < end;) {
        const std::int64_t to = std::min(end, from / kBlock * kBlock + chunk);
        visit(from, to);
        from = to;
    }
}

template <typename Visit>
void ForEachChunk(const RollbackRecord& record, Visit visit, std::int64_t chunk = kChunk) {
    ForEachChunk(record.tailOffset, record.writeEnd, visit, chunk);
}

// Calls `visit(index, from, to)` for each piece of the chunk [from, to), `index`
// counting from the chunk's first piece.
template <typename Visit>
void ForEachBlock(const RollbackRecord& record, std::int64_t from, std::int64_t to, Visit visit) {
    std::size_t index = 0;
    for (std::int64_t start = from; start < to; ++index) {
        std::int64_t end = std::min(to, start / kBlock * kBlock + kBlock);
        if (start < record.oldLength && record.oldLength < end) {
            end = record.oldLength;
        }
        visit(index, start, end);
        start = end;
    }
}

std::size_t BlocksIn(const RollbackRecord& record, std::int64_t from, std::int64_t to) {
    return static_cast<std::size_t>(PiecesBefore(record, to) - PiecesBefore(record, from));
}

// The stored hashes of the pieces of the chunk [from, to).
std::vector<unsigned char> StoredHashes(const platform::FileStream& recordFile,
                                        const RollbackRecord& record, std::int64_t from,
                                        std::int64_t to) {
    std::vector<unsigned char> hashes(BlocksIn(record, from, to) * kBlockHashSize);
    recordFile.ReadExactAt(HashesAt(record) + PiecesBefore(record, from) * v3::kBlockHashSize,
                           hashes.data(), hashes.size());
    return hashes;
}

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
    if (record.tailLength < 0 || record.tailLength != length - record.tailAt - kChecksumSize) {
        return false;
    }
    Checksum checksum;
    auto feed = [&](const unsigned char* b, std::size_t n) { checksum.Add(b, n); };
    if (record.version == 1) {
        Stream(in, 0, record.tailAt + record.tailLength, feed);
    } else {
        checksum.Add(header, v2::kMark.at);
        Stream(in, v2::kMark.End(), record.tailAt - v2::kMark.End() + record.tailLength, feed);
    }
    unsigned char sum[kChecksumSize];
    in.ReadExactAt(length - kChecksumSize, sum, sizeof sum);
    return Get(sum, kChecksumSize) == checksum.Value();
}

std::optional<RollbackRecord> ReadVersion3(const platform::FileStream& in,
                                           const unsigned char* header, std::int64_t length,
                                           const RecordKey* key) {
    RollbackRecord record;
    record.identity.inode = Get(header, v3::kInode);
    const auto hasBirth = static_cast<std::uint32_t>(Get(header, v3::kHasBirth));
    if (hasBirth > 1) {
        return std::nullopt;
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
        return std::nullopt;
    }
    in.ReadExactAt(SealAt(record), record.seal.data(), record.seal.size());
    if (key == nullptr) {
        record.mark = RollbackRecord::Mark::Unknown;
        return record;
    }
    Sealer sealer(*key);
    sealer.Add(header, v3::kMark.at);
    sealer.Add(header + v3::kMark.End(), v3::kHeaderSize - v3::kMark.End());
    Stream(in, v3::kHeaderSize, SealAt(record) - v3::kHeaderSize,
           [&](const unsigned char* b, std::size_t n) { sealer.Add(b, n); });
    const SealBytes expected = sealer.Finish();
    record.sealed = ::sodium_memcmp(expected.data(), record.seal.data(), kSealSize) == 0;
    if (!record.sealed) {
        record.mark = RollbackRecord::Mark::Unknown;
        return record;
    }
    SealBytes mark{};
    std::memcpy(mark.data(), header + v3::kMark.at, mark.size());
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

}  // namespace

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
    if (info.birth && identity.birth && *info.birth != *identity.birth) {
        return false;
    }
    return FitsWithin(identity.hashOffset, identity.hashLength, info.length) &&
           HashRange(archive, identity.hashOffset, identity.hashLength) == identity.hash;
}

void WriteRollbackRecord(platform::FileStream& out, RollbackRecord& record,
                         const platform::FileStream& archive, const RecordKey& key,
                         const AppendedBytes& appended) {
    record.version = 3;
    record.tailAt = v3::kHeaderSize;
    unsigned char header[v3::kHeaderSize] = {};
    std::memcpy(header, kMagic3, sizeof kMagic3);
    const ArchiveIdentity& identity = record.identity;
    Put(header, v3::kInode, identity.inode);
    if (identity.birth) {
        Put(header, v3::kBirthSeconds, static_cast<std::uint64_t>(identity.birth->seconds));
        Put(header, v3::kBirthNanoseconds, identity.birth->nanoseconds);
        Put(header, v3::kHasBirth, 1);
    }
    Put(header, v3::kOldLength, static_cast<std::uint64_t>(record.oldLength));
    Put(header, v3::kNewLength, static_cast<std::uint64_t>(record.newLength));
    Put(header, v3::kHeaderWord, static_cast<std::uint32_t>(record.headerWord));
    Put(header, v3::kNewHeaderWord, static_cast<std::uint32_t>(record.newHeaderWord));
    Put(header, v3::kTailOffset, static_cast<std::uint64_t>(record.tailOffset));
    Put(header, v3::kTailLength, static_cast<std::uint64_t>(record.tailLength));
    Put(header, v3::kWriteEnd, static_cast<std::uint64_t>(record.writeEnd));
    Put(header, v3::kHashOffset, static_cast<std::uint64_t>(identity.hashOffset));
    Put(header, v3::kHashLength, static_cast<std::uint64_t>(identity.hashLength));
    Put(header, v3::kHash, identity.hash);

    Sealer sealer(key);
    auto seal = [&](const unsigned char* b, std::size_t n) { sealer.Add(b, n); };
    seal(header, v3::kMark.at);
    seal(header + v3::kMark.End(), v3::kHeaderSize - v3::kMark.End());
    out.WriteAt(0, header, sizeof header);
    Stream(archive, record.tailOffset, record.tailLength, seal, &out, record.tailAt);

    std::vector<unsigned char> bytes;
    std::int64_t hashAt = HashesAt(record);
    ForEachChunk(record, [&](std::int64_t from, std::int64_t to) {
        bytes.resize(static_cast<std::size_t>(to - from));
        appended(bytes.data(), bytes.size());
        std::vector<unsigned char> hashes(BlocksIn(record, from, to) * kBlockHashSize);
        ForEachBlock(record, from, to, [&](std::size_t i, std::int64_t start, std::int64_t end) {
            const BlockHash hash = HashBlock(&bytes[static_cast<std::size_t>(start - from)],
                                             static_cast<std::size_t>(end - start));
            std::memcpy(&hashes[i * kBlockHashSize], hash.data(), hash.size());
        });
        seal(hashes.data(), hashes.size());
        out.WriteAt(hashAt, hashes.data(), hashes.size());
        hashAt += static_cast<std::int64_t>(hashes.size());
    });
    record.seal = sealer.Finish();
    out.WriteAt(hashAt, record.seal.data(), record.seal.size());
    record.sealed = true;
    record.mark = RollbackRecord::Mark::Uncommitted;
}

void CopyRecordUncommitted(platform::FileStream& out, const platform::FileStream& recordFile,
                           const RollbackRecord& record) {
    Stream(recordFile, 0, SealAt(record) + v3::kSealSize, Ignore, &out);
    const SealBytes cleared{};
    out.WriteAt(v3::kMark.at, cleared.data(), cleared.size());
}

void WriteAppendedBlocks(platform::FileStream& archive, const platform::FileStream& recordFile,
                         const RollbackRecord& record, const AppendedBytes& appended,
                         const std::function<void()>& changed) {
    std::vector<unsigned char> bytes;
    ForEachChunk(record, [&](std::int64_t from, std::int64_t to) {
        bytes.resize(static_cast<std::size_t>(to - from));
        appended(bytes.data(), bytes.size());
        const std::vector<unsigned char> stored = StoredHashes(recordFile, record, from, to);
        ForEachBlock(record, from, to, [&](std::size_t i, std::int64_t start, std::int64_t end) {
            const BlockHash hash = HashBlock(&bytes[static_cast<std::size_t>(start - from)],
                                             static_cast<std::size_t>(end - start));
            if (std::memcmp(hash.data(), &stored[i * kBlockHashSize], hash.size()) != 0) {
                changed();
            }
        });
        archive.WriteAt(from, bytes.data(), bytes.size());
    });
}

void WriteRecordMark(platform::FileStream& out, const RollbackRecord& record, const RecordKey& key,
                     bool committed) {
    const SealBytes mark = committed ? CommitTag(key, record.seal) : SealBytes{};
    out.WriteAt(v3::kMark.at, mark.data(), mark.size());
}

std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in,
                                                 const RecordKey* key) {
    const std::int64_t length = in.Length();
    if (length < v1::kHeaderSize + kChecksumSize) {
        return std::nullopt;
    }
    unsigned char header[v3::kHeaderSize] = {};
    in.ReadExactAt(0, header, static_cast<std::size_t>(std::min(length, v3::kHeaderSize)));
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

std::optional<std::string> ImplausibleRecord(const RollbackRecord& record) {
    const ArchiveIdentity& identity = record.identity;
    if (record.oldLength < kEmptyArchiveSize || record.newLength < record.oldLength ||
        record.newLength > kMaxArchiveLength || record.tailOffset < kFirstEntryOffset ||
        !FitsWithin(record.tailOffset, record.tailLength, record.oldLength) ||
        record.writeEnd > record.newLength ||
        record.tailOffset + record.tailLength != std::min(record.writeEnd, record.oldLength) ||
        std::int64_t{record.newHeaderWord} + kTrailerSize != record.writeEnd) {
        return "记录中的文件长度与偏移不符";
    }
    if (identity.hashLength > kMaxIdentityBytes ||
        !FitsWithin(identity.hashOffset, identity.hashLength, record.tailOffset)) {
        return "记录中的校验范围无效";
    }
    return std::nullopt;
}

std::optional<std::string> StateOutsideAppend(const platform::FileStream& archive,
                                              const platform::FileStream& recordFile,
                                              const RollbackRecord& record) {
    const std::int64_t length = archive.Length();
    if (length < record.oldLength || length > record.newLength) {
        return "QRV文件长度不在追加前后的长度之间";
    }
    unsigned char word[kWordSize];
    archive.ReadExactAt(kTrailerOffsetPosition, word, sizeof word);
    const std::int32_t header = DecodeWord(word);
    if (header != record.headerWord && header != record.newHeaderWord) {
        return "QRV文件的文件大小定义既不是追加前的也不是追加后的";
    }
    // Each block is whole either way: the append writes in chunks from block
    // boundaries, and a write cut short stops at one.
    std::optional<std::string> mismatch;
    std::vector<unsigned char> now;
    std::vector<unsigned char> old;
    now.reserve(static_cast<std::size_t>(kCheckChunk));
    old.reserve(static_cast<std::size_t>(kCheckChunk));
    ForEachChunk(
        record,
        [&](std::int64_t from, std::int64_t to) {
            const std::int64_t present = std::min(to, length);
            if (mismatch || present <= from) {
                return;
            }
            now.resize(static_cast<std::size_t>(present - from));
            archive.ReadExactAt(from, now.data(), now.size());
            old.assign(now.size(), 0);  // nothing was there past the old end: zeros once reserved
            const std::int64_t oldEnd = std::min(present, record.oldLength);
            if (oldEnd > from) {
                recordFile.ReadExactAt(record.tailAt + (from - record.tailOffset), old.data(),
                                       static_cast<std::size_t>(oldEnd - from));
            }
            const std::vector<unsigned char> stored = StoredHashes(recordFile, record, from, to);
            ForEachBlock(record, from, to,
                         [&](std::size_t i, std::int64_t start, std::int64_t end) {
                             const std::int64_t presentEnd = std::min(end, present);
                             if (presentEnd <= start || mismatch) {
                                 return;
                             }
                             const auto at = static_cast<std::size_t>(start - from);
                             const auto count = static_cast<std::size_t>(presentEnd - start);
                             const bool isOld = std::memcmp(&now[at], &old[at], count) == 0;
                             const bool isNew =
                                 presentEnd == end &&
                                 std::memcmp(HashBlock(&now[at], count).data(),
                                             &stored[i * kBlockHashSize], kBlockHashSize) == 0;
                             if (!isOld && !isNew) {
                                 mismatch = "QRV文件中有既不是追加前也不是追加写入的内容";
                             }
                         });
        },
        kCheckChunk);
    return mismatch;
}

void ApplyRollback(platform::FileStream& archive, const platform::FileStream& recordFile,
                   const RollbackRecord& record) {
    unsigned char header[kWordSize];
    EncodeWord(record.headerWord, header);
    archive.WriteAt(kTrailerOffsetPosition, header, sizeof header);
    // In chunks from block boundaries, as the append wrote: cut short, each piece is
    // still all old or all written.
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(kChunk, record.tailLength)));
    ForEachChunk(record.tailOffset, record.tailOffset + record.tailLength,
                 [&](std::int64_t from, std::int64_t to) {
                     bytes.resize(static_cast<std::size_t>(to - from));
                     recordFile.ReadExactAt(record.tailAt + (from - record.tailOffset),
                                            bytes.data(), bytes.size());
                     archive.WriteAt(from, bytes.data(), bytes.size());
                 });
    archive.Truncate(record.oldLength);
    archive.Sync();
}

}  // namespace qrv::core
