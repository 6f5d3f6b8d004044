/*
 * Builds PCM WAV files in memory, so tests can choose the exact format and samples. The header is
 * written first, with sizes computed up front, then the samples, interleaved by channel. The sine
 * generator returns a function that fits the builder's sample parameter.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tests/support/temp_dir.h"

namespace qrv::test {

// A PCM WAV file of `frames` frames, each channel's sample given by `sample(frame,
// channel)` as -1..1 and stored with `bits` bits (8 unsigned, 16, 24 or 32 signed).
inline Bytes MakeWav(int sampleRate, int bits, int channels, std::size_t frames,
                     const std::function<double(std::size_t, int)>& sample) {
    const auto bytesPer = static_cast<std::uint32_t>(bits / 8);
    // For example, 8000 frames of 2 channels at 16 bits take 8000 * 2 * 2 = 32000 bytes.
    const auto dataSize = static_cast<std::uint32_t>(frames * channels * bytesPer);
    Bytes wav;
    wav.reserve(44 + dataSize);
    auto put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // Lowest byte first, as WAV requires: 0x0102 in 2 bytes becomes 02 01.
            wav.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    auto tag = [&wav](const char* text) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(static_cast<unsigned char>(text[i]));
        }
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8.
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(sampleRate), 4);
    put(static_cast<std::uint32_t>(sampleRate) * channels * bytesPer, 4);
    put(static_cast<std::uint32_t>(channels) * bytesPer, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    tag("data");
    put(dataSize, 4);
    // The largest positive sample, 32767 for 16 bits. An input of -1 gives -32767, so the scale is
    // symmetric.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const auto value =
                static_cast<std::int64_t>(std::lround(sample(frame, channel) * full));
            // 8-bit samples are shifted to unsigned: -1, 0 and 1 become 1, 128 and 255. Wider
            // negative values wrap to two's complement, whose low bytes `put` keeps.
            put(static_cast<std::uint32_t>(bits == 8 ? value + 128 : value),
                static_cast<int>(bytesPer));
        }
    }
    return wav;
}

// A sine of `hertz` at `amplitude` (0..1), the same on every channel.
inline std::function<double(std::size_t, int)> Sine(double hertz, int sampleRate,
                                                    double amplitude = 1.0) {
    // Captures by value, since the returned function outlives the parameters.
    return [=](std::size_t frame, int) {
        return amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(frame) / sampleRate);
    };
}

}  // namespace qrv::test
