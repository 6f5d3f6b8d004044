// Reads any bytes as an entry's sound: its facts, and its waveform at a few widths.
// Input: the entry's bytes.
#include <span>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "media/sound.h"
#include "media/sound_texts.h"

namespace {

using namespace qrv;

// What any waveform must be: one value a column, each column's low no higher than its
// high, all within -1..1.
void CheckPeaks(const media::Peaks& peaks, std::size_t columns) {
    fuzz::Check(peaks.low.size() == columns && peaks.high.size() == columns,
                "the peaks do not have one value a column");
    for (std::size_t i = 0; i < columns; ++i) {
        fuzz::Check(-1.0f <= peaks.low[i] && peaks.low[i] <= peaks.high[i] && peaks.high[i] <= 1.0f,
                    "a column's peaks lie outside -1..1 or the wrong way round");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (media::QuietFfmpeg(), true);
    (void)quiet;
    const std::span<const unsigned char> bytes(data, size);
    const auto facts = media::ReadFacts(bytes);
    if (const auto* sound = std::get_if<media::SoundFacts>(&facts)) {
        fuzz::Check(sound->sampleRate >= 0 && sound->channels >= 0 && sound->bitRate >= 0 &&
                        sound->durationMs >= 0 && !media::FactsLine(*sound).empty(),
                    "the facts hold a negative number or make no line");
    }
    for (const std::size_t columns :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{640}}) {
        int calls = 0;
        const auto peaks =
            media::ComputePeaks(bytes, columns, [&](const media::Peaks& sofar, double done) {
                CheckPeaks(sofar, columns);
                fuzz::Check(done >= 0.0 && done <= 1.0, "the share done lies outside 0..1");
                // Stopping partway must hold too: the widest run stops at its second call.
                return columns != 640 || ++calls < 2;
            });
        if (const auto* reason = std::get_if<media::NoSound>(&facts)) {
            fuzz::Check(std::holds_alternative<media::NoSound>(peaks) &&
                            std::get<media::NoSound>(peaks) == *reason,
                        "the peaks find a sound where the facts found none, or another reason");
        } else if (const auto* computed = std::get_if<media::Peaks>(&peaks)) {
            CheckPeaks(*computed, columns);
        }
    }
    return 0;
}
