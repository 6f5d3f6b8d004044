#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrv::preview {

// Why an entry cannot be listened to.
enum class PreviewFailure {
    NotSound,       // the player finds no sound in the bytes
    Unsupported,    // a sound, but one the player cannot decode
    NoAudioOutput,  // the system has no sound device to play it on
    TooLarge,       // over the size read into memory
};

// A length in milliseconds as minutes and seconds, "M:SS", rounded to the nearest
// second but never below 0:01 for a sound that has any length.
std::string DurationText(std::int64_t milliseconds);

// "开始试听第N个文件（时长 M:SS）", or "（时长未知）" when the player does not know it.
std::string StartedLine(std::size_t row, std::int64_t milliseconds);
// "第N个文件无法试听：<reason>".
std::string FailedLine(std::size_t row, PreviewFailure reason);

}  // namespace qrv::preview
