#pragma once

#include <cstdint>
#include <string_view>

namespace qrv::core {

// Byte layout of a .qrv archive. All words are 32-bit little-endian, held as signed.
//
//   0                TrailerOffset (where the trailer starts)
//   4                entries back to back: a size word, then that many data bytes
//   TableOffset      one word per entry: the offset of its size word (its table value)
//   TrailerOffset    EntryCount
//   TrailerOffset+4  TableOffset
//
// The file ends right after the trailer.
inline constexpr std::int64_t kWordSize = 4;
inline constexpr std::int64_t kTrailerOffsetPosition = 0;
inline constexpr std::int64_t kFirstEntryOffset = 4;
inline constexpr std::int64_t kTrailerSize = 8;  // EntryCount, TableOffset
inline constexpr std::int64_t kEmptyArchiveSize = 12;
// An entry's data starts after its size word: DataOffset = table value + 4.
inline constexpr std::int64_t kSizeWordLength = 4;
// The largest archive the 32-bit offsets can address.
inline constexpr std::int64_t kMaxArchiveLength = 2'147'483'647;
// The offset table is read in blocks of this many words, not a word per call.
inline constexpr std::int64_t kTableBlockWords = 64 * 1024;

// Inline, so that loops over a whole offset table can be vectorised.
inline std::int32_t DecodeWord(const unsigned char* bytes) {
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

inline void EncodeWord(std::int32_t value, unsigned char* bytes) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// The type label of an entry, chosen from its first data byte.
enum class TypeLabel : std::uint8_t { Wav, Mp3, Unknown, NotAnalysed };

// The label as the program writes it: "WAV", "MP3", "未知" or "N/A".
std::string_view LabelText(TypeLabel label);

// The label for scripts, ASCII and the same in every language: "wav", "mp3", "unknown"
// or "not_read" (type analysis off).
std::string_view LabelKind(TypeLabel label);

// 'R' (a RIFF header) is WAV; 'I' (an ID3 tag), 0xFE and 0xFF (an MPEG frame sync) are MP3.
TypeLabel TypeDetection(unsigned char firstDataByte);

}  // namespace qrv::core
