#include "core/rollback_record.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/archive_format.h"
#include "core/rollback_record_layout.h"

namespace qrv::core {

using namespace rollback_layout;

namespace {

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

void Put(unsigned char* header, Field field, std::uint64_t value) {
    Put(header + field.at, value, field.size);
}

std::uint64_t Get(const unsigned char* header, Field field) {
    return Get(header + field.at, field.size);
}

std::int64_t GetSigned(const unsigned char* header, Field field) {
    return static_cast<std::int64_t>(Get(header, field));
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
    record.identity.inode = Get(header, v2::kInode);
    const std::uint32_t hasBirth = static_cast<std::uint32_t>(Get(header, v2::kHasBirth));
    if (hasBirth > 1) {
        return std::nullopt;
    }
    if (hasBirth == 1) {
        record.identity.birth =
            platform::Timestamp{GetSigned(header, v2::kBirthSeconds),
                                static_cast<std::uint32_t>(Get(header, v2::kBirthNanoseconds))};
    }
    record.oldLength = GetSigned(header, v2::kOldLength);
    record.newLength = GetSigned(header, v2::kNewLength);
    record.headerWord = static_cast<std::int32_t>(Get(header, v2::kHeaderWord));
    record.tailOffset = GetSigned(header, v2::kTailOffset);
    record.tailLength = GetSigned(header, v2::kTailLength);
    record.identity.hashOffset = GetSigned(header, v2::kHashOffset);
    record.identity.hashLength = GetSigned(header, v2::kHashLength);
    record.identity.hash = Get(header, v2::kHash);
    record.tailAt = v2::kHeaderSize;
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
    unsigned char header[v2::kHeaderSize] = {};
    std::memcpy(header, kMagic2, sizeof kMagic2);
    const ArchiveIdentity& identity = record.identity;
    Put(header, v2::kInode, identity.inode);
    if (identity.birth) {
        Put(header, v2::kBirthSeconds, static_cast<std::uint64_t>(identity.birth->seconds));
        Put(header, v2::kBirthNanoseconds, identity.birth->nanoseconds);
        Put(header, v2::kHasBirth, 1);
    }
    Put(header, v2::kOldLength, static_cast<std::uint64_t>(record.oldLength));
    Put(header, v2::kNewLength, static_cast<std::uint64_t>(record.newLength));
    Put(header, v2::kHeaderWord, static_cast<std::uint32_t>(record.headerWord));
    Put(header, v2::kTailOffset, static_cast<std::uint64_t>(record.tailOffset));
    Put(header, v2::kTailLength, static_cast<std::uint64_t>(record.tailLength));
    Put(header, v2::kHashOffset, static_cast<std::uint64_t>(identity.hashOffset));
    Put(header, v2::kHashLength, static_cast<std::uint64_t>(identity.hashLength));
    Put(header, v2::kHash, identity.hash);

    Checksum checksum;
    checksum.Add(header, v2::kMark.at);
    checksum.Add(header + v2::kMark.End(), v2::kHeaderSize - v2::kMark.End());
    out.WriteAt(0, header, sizeof header);
    Stream(archive, record.tailOffset, record.tailLength, &checksum, &out, v2::kHeaderSize);
    unsigned char sum[kChecksumSize];
    Put(sum, checksum.Value(), kChecksumSize);
    out.WriteAt(v2::kHeaderSize + record.tailLength, sum, sizeof sum);
    record.version = 2;
    record.tailAt = v2::kHeaderSize;
    record.checksum = checksum.Value();
    record.mark = RollbackRecord::Mark::Uncommitted;
}

void MarkRollbackRecord(platform::FileStream& out, const RollbackRecord& record, bool committed) {
    unsigned char mark[v2::kMark.size];
    Put(mark, committed ? CommitMark(record.checksum) : 0, v2::kMark.size);
    out.WriteAt(v2::kMark.at, mark, sizeof mark);
    out.DataSync();
}

std::optional<RollbackRecord> ReadRollbackRecord(const platform::FileStream& in) {
    const std::int64_t length = in.Length();
    if (length < v1::kHeaderSize + kChecksumSize) {
        return std::nullopt;
    }
    unsigned char header[v2::kHeaderSize] = {};
    in.ReadExactAt(0, header, static_cast<std::size_t>(std::min(length, v2::kHeaderSize)));
    std::optional<RollbackRecord> record;
    if (std::memcmp(header, kMagic1, sizeof kMagic1) == 0) {
        record = ReadVersion1(header);
    } else if (std::memcmp(header, kMagic2, sizeof kMagic2) == 0 &&
               length >= v2::kHeaderSize + kChecksumSize) {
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
        checksum.Add(header, v2::kMark.at);
        mark = Get(header, v2::kMark);
        Stream(in, v2::kMark.End(), record->tailAt - v2::kMark.End() + record->tailLength,
               &checksum);
    }
    unsigned char sum[kChecksumSize];
    in.ReadExactAt(length - kChecksumSize, sum, sizeof sum);
    if (Get(sum, kChecksumSize) != checksum.Value()) {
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
