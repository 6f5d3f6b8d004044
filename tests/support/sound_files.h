#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace qrv::test {

// A committed sound from tests/data. Both made with sox and lame:
// "tone-1500ms.wav", a 440 Hz tone of 1.5 s (8 kHz, mono, 16 bits), and
// "tone-1500ms.mp3", that tone encoded at 8 kbit/s. "tone-500ms-stereo-128k.mp3",
// made with lame at 128 kbit/s: 440 Hz on the left, 660 Hz on the right, 44.1 kHz.
inline Bytes SoundFile(const std::string& name) {
    return ReadFile(std::string(QRV_TEST_DATA) + "/" + name);
}

}  // namespace qrv::test
