/*
 * Maps an entry's first data byte to a type label, and labels to their display and script texts.
 */
#include "core/archive_format.h"

namespace qrv::core {

std::string_view LabelText(TypeLabel label) {
    switch (label) {
        case TypeLabel::Wav:
            return "WAV";
        case TypeLabel::Mp3:
            return "MP3";
        case TypeLabel::Unknown:
            return "未知";
        case TypeLabel::NotAnalysed:
            // Shares the final return with any value outside the enumeration.
            break;
    }
    return "N/A";
}

std::string_view LabelKind(TypeLabel label) {
    // In the order of TypeLabel.
    constexpr std::string_view kKinds[] = {"wav", "mp3", "unknown", "not_read"};
    // The label is the index, so a new enumerator needs its text at the same place.
    return kKinds[static_cast<std::size_t>(label)];
}

TypeLabel TypeDetection(unsigned char firstDataByte) {
    if (firstDataByte == 0x52) {
        return TypeLabel::Wav;
    }
    // Above 253 means 0xFE and 0xFF.
    if (firstDataByte == 0x49 || firstDataByte > 253) {
        return TypeLabel::Mp3;
    }
    return TypeLabel::Unknown;
}

}  // namespace qrv::core
