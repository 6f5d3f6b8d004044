#include "core/rollback_record.h"

#include <cstring>

#include "core/archive_format.h"

namespace qrv::core {
namespace {

constexpr char kMagic[8] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '1'};
// magic, device, inode, oldLength, newLength, headerWord, tailOffset, tail length
constexpr std::size_t kHeaderSize = 8 + 8 + 8 + 8 + 8 + 4 + 8 + 8;
constexpr std::size_t kChecksumSize = 8;

std::uint64_t Fnv1a(const unsigned char* bytes, std::size_t count) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}

void Put(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

std::uint64_t Get(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | in[i];
    }
    return value;
}

}  // namespace

void WriteRollbackRecord(platform::FileStream& out, const RollbackRecord& record) {
    std::vector<unsigned char> bytes(kMagic, kMagic + sizeof kMagic);
    bytes.reserve(kHeaderSize + record.tail.size() + kChecksumSize);
    Put(bytes, record.device, 8);
    Put(bytes, record.inode, 8);
    Put(bytes, static_cast<std::uint64_t>(record.oldLength), 8);
    Put(bytes, static_cast<std::uint64_t>(record.newLength), 8);
    Put(bytes, static_cast<std::uint32_t>(record.headerWord), 4);
    Put(bytes, static_cast<std::uint64_t>(record.tailOffset), 8);
    Put(bytes, record.tail.size(), 8);
    bytes.insert(bytes.end(), record.tail.begin(), record.tail.end());
    Put(bytes, Fnv1a(bytes.data(), bytes.size()), 8);
    out.WriteAt(0, bytes.data(), bytes.size());
}

std::optional<RollbackRecord> ReadRollbackRecord(platform::FileStream& in) {
    const std::int64_t length = in.Length();
    if (length < static_cast<std::int64_t>(kHeaderSize + kChecksumSize)) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    in.ReadExactAt(0, bytes.data(), bytes.size());
    const unsigned char* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    const std::uint64_t tailLength = Get(p + 52, 8);
    if (tailLength != bytes.size() - kHeaderSize - kChecksumSize ||
        Get(p + bytes.size() - kChecksumSize, 8) != Fnv1a(p, bytes.size() - kChecksumSize)) {
        return std::nullopt;
    }
    RollbackRecord record;
    record.device = Get(p + 8, 8);
    record.inode = Get(p + 16, 8);
    record.oldLength = static_cast<std::int64_t>(Get(p + 24, 8));
    record.newLength = static_cast<std::int64_t>(Get(p + 32, 8));
    record.headerWord = static_cast<std::int32_t>(Get(p + 40, 4));
    record.tailOffset = static_cast<std::int64_t>(Get(p + 44, 8));
    record.tail.assign(p + kHeaderSize, p + kHeaderSize + tailLength);
    if (record.tailOffset < 4 ||
        record.tailOffset + static_cast<std::int64_t>(tailLength) != record.oldLength) {
        return std::nullopt;
    }
    return record;
}

void ApplyRollback(platform::FileStream& archive, const RollbackRecord& record) {
    unsigned char header[kWordSize];
    EncodeWord(record.headerWord, header);
    archive.WriteAt(0, header, sizeof header);
    archive.WriteAt(record.tailOffset, record.tail.data(), record.tail.size());
    archive.Truncate(record.oldLength);
    archive.Sync();
}

}  // namespace qrv::core
