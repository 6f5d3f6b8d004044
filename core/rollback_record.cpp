#include "core/rollback_record.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/archive_format.h"

namespace qrv::core {
namespace {

constexpr char kMagic1[8] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '1'};
constexpr char kMagic2[8] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '2'};

// Version 2: magic, commit mark, inode, birth seconds, birth nanoseconds, whether there
// is a birth time, old length, new length, header word, tail offset, tail length, hash
// offset, hash length, hash; then the tail and a checksum of all but the commit mark.
constexpr std::int64_t kMarkAt = 8;
constexpr std::int64_t kHeaderSize2 = 100;
// Version 1: magic, device, inode, old length, new length, header word, tail offset,
// tail length; then the tail and a checksum of everything before it.
constexpr std::int64_t kHeaderSize1 = 60;
constexpr std::int64_t kChecksumSize = 8;

constexpr std::int64_t kChunk = std::int64_t{1} << 20;
constexpr std::int64_t kIdentityBytes = 4096;
constexpr std::int64_t kMaxIdentityBytes = 64 * 1024;
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;  // mixed into the checksum

// FNV-1a, 64 bits, fed piece by piece.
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

std::uint64_t CommitMark(std::uint64_t checksum) {
    return checksum ^ kCommitted;
}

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

std::int64_t GetSigned(const unsigned char* in) {
    return static_cast<std::int64_t>(Get(in, 8));
}

// Reads `count` bytes of `file` from `offset` a chunk at a time, feeding each to
// `checksum` and writing it to `out` at `outOffset`, when they are given.
void Stream(const platform::FileStream& file, std::int64_t offset, std::int64_t count,
            Checksum* checksum, platform::FileStream* out = nullptr, std::int64_t outOffset = 0) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
    for (std::int64_t done = 0; done < count;) {
        const auto size = static_cast<std::size_t>(std::min(count - done, kChunk));
        file.ReadExactAt(offset + done, buffer.data(), size);
        if (checksum != nullptr) {
            checksum->Add(buffer.data(), size);
        }
        if (out != nullptr) {
            out->WriteAt(outOffset + done, buffer.data(), size);
        }
        done += static_cast<std::int64_t>(size);
    }
}

std::uint64_t HashRange(const platform::FileStream& file, std::int64_t offset,
                        std::int64_t length) {
    Checksum hash;
    Stream(file, offset, length, &hash);
    return hash.Value();
}

// a + b <= limit, without overflow, for non-negative a and b.
bool FitsWithin(std::int64_t a, std::int64_t b, std::int64_t limit) {
    return a >= 0 && b >= 0 && a <= limit && b <= limit - a;
}

std::optional<RollbackRecord> ReadVersion1(const unsigned char* header) {
    RollbackRecord record;
    record.version = 1;
    record.device = Get(header + 8, 8);
    record.identity.inode = Get(header + 16, 8);
    record.oldLength = GetSigned(header + 24);
    record.newLength = GetSigned(header + 32);
    record.headerWord = static_cast<std::int32_t>(Get(header + 40, 4));
    record.tailOffset = GetSigned(header + 44);
    record.tailLength = GetSigned(header + 52);
    record.tailAt = kHeaderSize1;
    return record;
}

std::optional<RollbackRecord> ReadVersion2(const unsigned char* header) {
    RollbackRecord record;
    record.identity.inode = Get(header + 16, 8);
    const std::uint32_t hasBirth = static_cast<std::uint32_t>(Get(header + 36, 4));
    if (hasBirth > 1) {
        return std::nullopt;
    }
    if (hasBirth == 1) {
        record.identity.birth = platform::Timestamp{GetSigned(header + 24),
                                                    static_cast<std::uint32_t>(Get(header + 32, 4))};
    }
    record.oldLength = GetSigned(header + 40);
    record.newLength = GetSigned(header + 48);
    record.headerWord = static_cast<std::int32_t>(Get(header + 56, 4));
    record.tailOffset = GetSigned(header + 60);
    record.tailLength = GetSigned(header + 68);
    record.identity.hashOffset = GetSigned(header + 76);
    record.identity.hashLength = GetSigned(header + 84);
    record.identity.hash = Get(header + 92, 8);
    record.tailAt = kHeaderSize2;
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
                         const platform::FileStream& archive) {
    unsigned char header[kHeaderSize2] = {};
    std::memcpy(header, kMagic2, sizeof kMagic2);
    const ArchiveIdentity& identity = record.identity;
    Put(header + 16, identity.inode, 8);
    if (identity.birth) {
        Put(header + 24, static_cast<std::uint64_t>(identity.birth->seconds), 8);
        Put(header + 32, identity.birth->nanoseconds, 4);
        Put(header + 36, 1, 4);
    }
    Put(header + 40, static_cast<std::uint64_t>(record.oldLength), 8);
    Put(header + 48, static_cast<std::uint64_t>(record.newLength), 8);
    Put(header + 56, static_cast<std::uint32_t>(record.headerWord), 4);
    Put(header + 60, static_cast<std::uint64_t>(record.tailOffset), 8);
    Put(header + 68, static_cast<std::uint64_t>(record.tailLength), 8);
    Put(header + 76, static_cast<std::uint64_t>(identity.hashOffset), 8);
    Put(header + 84, static_cast<std::uint64_t>(identity.hashLength), 8);
    Put(header + 92, identity.hash, 8);

    Checksum checksum;
    checksum.Add(header, kMarkAt);
    checksum.Add(header + kMarkAt + 8, kHeaderSize2 - kMarkAt - 8);
    out.WriteAt(0, header, sizeof header);
    Stream(archive, record.tailOffset, record.tailLength, &checksum, &out, kHeaderSize2);
    unsigned char sum[kChecksumSize];
    Put(sum, checksum.Value(), 8);
    out.WriteAt(kHeaderSize2 + record.tailLength, sum, sizeof sum);
    record.version = 2;
    record.tailAt = kHeaderSize2;
    record.checksum = checksum.Value();
    record.mark = RollbackRecord::Mark::Uncommitted;
}

void MarkRollbackRecord(platform::FileStream& out, const RollbackRecord& record, bool committed) {
    unsigned char mark[8];
    Put(mark, committed ? CommitMark(record.checksum) : 0, 8);
    out.WriteAt(kMarkAt, mark, sizeof mark);
    out.DataSync();
}

std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in) {
    const std::int64_t length = in.Length();
    if (length < kHeaderSize1 + kChecksumSize) {
        return std::nullopt;
    }
    unsigned char header[kHeaderSize2] = {};
    in.ReadExactAt(0, header, static_cast<std::size_t>(std::min(length, kHeaderSize2)));
    std::optional<RollbackRecord> record;
    if (std::memcmp(header, kMagic1, sizeof kMagic1) == 0) {
        record = ReadVersion1(header);
    } else if (std::memcmp(header, kMagic2, sizeof kMagic2) == 0 &&
               length >= kHeaderSize2 + kChecksumSize) {
        record = ReadVersion2(header);
    }
    // The sizes must describe this very file before a byte of the tail is read.
    if (!record || record->tailLength < 0 ||
        record->tailLength != length - record->tailAt - kChecksumSize) {
        return std::nullopt;
    }

    Checksum checksum;
    std::uint64_t mark = 0;
    if (record->version == 1) {
        Stream(in, 0, record->tailAt + record->tailLength, &checksum);
    } else {
        checksum.Add(header, kMarkAt);
        mark = Get(header + kMarkAt, 8);
        Stream(in, kMarkAt + 8, record->tailAt - kMarkAt - 8 + record->tailLength, &checksum);
    }
    unsigned char sum[kChecksumSize];
    in.ReadExactAt(length - kChecksumSize, sum, sizeof sum);
    if (Get(sum, 8) != checksum.Value()) {
        return std::nullopt;
    }
    record->checksum = checksum.Value();
    if (mark == 0) {
        record->mark = RollbackRecord::Mark::Uncommitted;
    } else if (mark == CommitMark(record->checksum)) {
        record->mark = RollbackRecord::Mark::Committed;
    } else {
        record->mark = RollbackRecord::Mark::Unknown;
    }
    return record;
}

std::optional<std::string> ImplausibleRecord(const RollbackRecord& record) {
    const ArchiveIdentity& identity = record.identity;
    if (record.oldLength < kEmptyArchiveSize || record.newLength < record.oldLength ||
        record.tailOffset < kFirstEntryOffset ||
        !FitsWithin(record.tailOffset, record.tailLength, record.oldLength) ||
        (record.version == 1 && record.tailOffset + record.tailLength != record.oldLength)) {
        return "记录中的文件长度与偏移不符";
    }
    if (record.version == 2 &&
        (identity.hashLength > kMaxIdentityBytes ||
         !FitsWithin(identity.hashOffset, identity.hashLength, record.tailOffset))) {
        return "记录中的校验范围无效";
    }
    return std::nullopt;
}

void ApplyRollback(platform::FileStream& archive, const platform::FileStream& recordFile,
                   const RollbackRecord& record) {
    unsigned char header[kWordSize];
    EncodeWord(record.headerWord, header);
    archive.WriteAt(kTrailerOffsetPosition, header, sizeof header);
    Stream(recordFile, record.tailAt, record.tailLength, nullptr, &archive, record.tailOffset);
    archive.Truncate(record.oldLength);
    archive.Sync();
}

}  // namespace qrv::core
