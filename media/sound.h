#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qrv::media {

// Why an entry's bytes give no sound, as the preview names it.
enum class NoSound {
    NotSound,     // no sound found in the bytes ("不是声音文件")
    Unsupported,  // a sound, but not one that can be decoded ("不支持的格式")
};

// What a sound is, as FFmpeg reads it from the bytes.
struct SoundFacts {
    std::string container;  // FFmpeg's short name of the format: "wav", "mp3"
    std::string codec;      // FFmpeg's codec name: "pcm_s16le", "mp3"
    int sampleRate = 0;     // Hz
    int channels = 0;
    int bitsPerSample = 0;        // 0 where the codec has none (compressed sound)
    std::int64_t bitRate = 0;     // bits per second; 0 when unknown
    std::int64_t durationMs = 0;  // 0 when unknown

    bool operator==(const SoundFacts&) const = default;
};

// The facts of the first audio stream of an entry's bytes in memory.
std::variant<SoundFacts, NoSound> ReadFacts(std::span<const unsigned char> bytes);

// The facts in one line for people: "WAV，PCM 16位，22050 Hz，单声道",
// "MP3，128 kbps，44100 Hz，立体声".
std::string FactsLine(const SoundFacts& facts);

// A waveform: for each column, the lowest and the highest sample (all channels, as
// -1..1) of the stretch of the sound the column stands for.
struct Peaks {
    std::vector<float> low;
    std::vector<float> high;
};

// Called now and then while peaks are computed: the peaks so far (columns not reached
// yet are 0) and the share of the sound decoded (0..1). Returning false stops the
// decoding; the peaks then hold what was reached.
using PeaksProgress = std::function<bool(const Peaks& sofar, double done)>;

// Decodes the bytes once and folds every sample into `columns` columns spread evenly
// over the sound's length. Damaged data is decoded as far as it can be, never crashing.
std::variant<Peaks, NoSound> ComputePeaks(std::span<const unsigned char> bytes, std::size_t columns,
                                          const PeaksProgress& progress = {});

}  // namespace qrv::media
