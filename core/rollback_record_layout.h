#pragma once

#include <cstdint>

// Where the fields of a rollback record lie: little-endian, after the magic, in a
// header of fixed size; then the tail (the archive's old bytes), and in version 3 the
// hash of each block the append writes and the seal; in earlier versions a checksum.
// The record's reader and writer use these, and so do the tests and fuzz targets that
// build records by hand.
namespace qrv::core::rollback_layout {

struct Field {
    std::int64_t at;
    int size;
    constexpr std::int64_t End() const { return at + size; }
};

inline constexpr std::int64_t kMagicSize = 8;
inline constexpr char kMagic1[kMagicSize] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '1'};
inline constexpr char kMagic2[kMagicSize] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '2'};
inline constexpr char kMagic3[kMagicSize] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '3'};
inline constexpr char kMagic4[kMagicSize] = {'Q', 'R', 'V', 'R', 'B', 'K', '0', '4'};
inline constexpr std::int64_t kChecksumSize = 8;  // after the tail, versions 1 and 2

// Version 3: the commit mark (zero, or a tag only the key's holder can make; outside
// the seal), the archive's identity, its lengths and header words before and after,
// where the tail lies and where the append's writes end, the hashed range before the
// table and its hash. After the header: the tail, one hash per piece of the bytes the
// append writes (the archive's blocks of kBlockSize, cut at the old length too), and
// the seal, over everything but the mark.
namespace v3 {
inline constexpr Field kMark{8, 32};
inline constexpr Field kInode{40, 8}, kBirthSeconds{48, 8}, kBirthNanoseconds{56, 4};
inline constexpr Field kHasBirth{60, 4};
inline constexpr Field kOldLength{64, 8}, kNewLength{72, 8};
inline constexpr Field kHeaderWord{80, 4}, kNewHeaderWord{84, 4};
inline constexpr Field kTailOffset{88, 8}, kTailLength{96, 8}, kWriteEnd{104, 8};
inline constexpr Field kHashOffset{112, 8}, kHashLength{120, 8}, kHash{128, 8};
inline constexpr std::int64_t kHeaderSize = 136;
inline constexpr std::int64_t kBlockSize = 4096;
inline constexpr std::int64_t kBlockHashSize = 16;
inline constexpr std::int64_t kSealSize = 32;
}  // namespace v3

// Version 4, of any change made in place: as version 3, with the change's kind and,
// instead of one range, a table of the ranges it writes (offset and length, 8 bytes
// each, ascending and apart) right after the header; the old bytes of each range below
// the old length follow in the ranges' order, then the hashes of every range's pieces
// in the same order, then the seal. The new length may be below the old one: the
// change then cuts the archive once it is committed.
namespace v4 {
inline constexpr Field kMark{8, 32};
inline constexpr Field kInode{40, 8}, kBirthSeconds{48, 8}, kBirthNanoseconds{56, 4};
inline constexpr Field kHasBirth{60, 4};
inline constexpr Field kOldLength{64, 8}, kNewLength{72, 8};
inline constexpr Field kHeaderWord{80, 4}, kNewHeaderWord{84, 4};
inline constexpr Field kKind{88, 4}, kRangeCount{92, 4};
inline constexpr Field kHashOffset{96, 8}, kHashLength{104, 8}, kHash{112, 8};
inline constexpr std::int64_t kHeaderSize = 120;
inline constexpr std::int64_t kRangeSize = 16;
inline constexpr std::uint32_t kMaxRanges = 16384;
}  // namespace v4

// Version 2: the commit mark (outside the checksum), the archive's identity, the
// lengths and the header word, where the tail lies, the hashed range and its hash.
namespace v2 {
inline constexpr Field kMark{8, 8};
inline constexpr Field kInode{16, 8}, kBirthSeconds{24, 8}, kBirthNanoseconds{32, 4};
inline constexpr Field kHasBirth{36, 4};  // 1 when the two before hold a birth time
inline constexpr Field kOldLength{40, 8}, kNewLength{48, 8}, kHeaderWord{56, 4};
inline constexpr Field kTailOffset{60, 8}, kTailLength{68, 8};
inline constexpr Field kHashOffset{76, 8}, kHashLength{84, 8}, kHash{92, 8};
inline constexpr std::int64_t kHeaderSize = 100;
}  // namespace v2

// Version 1, written by earlier releases; its checksum covers everything before it.
namespace v1 {
inline constexpr Field kDevice{8, 8}, kInode{16, 8};
inline constexpr Field kOldLength{24, 8}, kNewLength{32, 8}, kHeaderWord{40, 4};
inline constexpr Field kTailOffset{44, 8}, kTailLength{52, 8};
inline constexpr std::int64_t kHeaderSize = 60;
}  // namespace v1

}  // namespace qrv::core::rollback_layout
