#include "core/archive_format.h"

namespace qrv::core {

std::int32_t DecodeWord(const unsigned char* bytes) {
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

void EncodeWord(std::int32_t value, unsigned char* bytes) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

std::string_view LabelText(TypeLabel label) {
    switch (label) {
        case TypeLabel::Wav:
            return "WAV";
        case TypeLabel::Mp3:
            return "MP3";
        case TypeLabel::Unknown:
            return "未知";
        case TypeLabel::NotAnalysed:
            break;
    }
    return "N/A";
}

TypeLabel TypeDetection(unsigned char firstDataByte) {
    if (firstDataByte == 0x52) {
        return TypeLabel::Wav;
    }
    if (firstDataByte == 0x49 || firstDataByte > 253) {
        return TypeLabel::Mp3;
    }
    return TypeLabel::Unknown;
}

}  // namespace qrv::core
