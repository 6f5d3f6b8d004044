#pragma once

#include <cstdint>

// Where the fields of a rollback record lie: little-endian, after the magic, in a
// header of fixed size; then the tail (the archive's old bytes) and a checksum. The
// record's reader and writer use these, and so do the tests and fuzz targets that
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
inline constexpr std::int64_t kChecksumSize = 8;  // after the tail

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
