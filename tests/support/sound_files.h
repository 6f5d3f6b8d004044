#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace qrv::test {

// A committed sound from tests/data. Both made with sox and lame:
// "tone-1500ms.wav", a 440 Hz tone of 1.5 s (8 kHz, mono, 16 bits), and
// "tone-1500ms.mp3", that tone encoded at 8 kbit/s.
inline Bytes SoundFile(const std::string& name) {
    return ReadFile(std::string(QRV_TEST_DATA) + "/" + name);
}

}  // namespace qrv::test
