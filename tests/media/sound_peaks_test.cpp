#include <gtest/gtest.h>

#include <algorithm>

#include "media/sound.h"
#include "tests/support/sound_files.h"
#include "tests/support/wav_builder.h"

namespace qrv::media {
namespace {

using test::Bytes;

Peaks PeaksOf(const Bytes& bytes, std::size_t columns, const PeaksProgress& progress = {}) {
    auto peaks = ComputePeaks(bytes, columns, progress);
    if (!std::holds_alternative<Peaks>(peaks)) {
        ADD_FAILURE() << "no sound";
        return {};
    }
    return std::get<Peaks>(std::move(peaks));
}

void ExpectInRange(const Peaks& peaks, std::size_t columns) {
    ASSERT_EQ(peaks.low.size(), columns);
    ASSERT_EQ(peaks.high.size(), columns);
    for (std::size_t i = 0; i < columns; ++i) {
        EXPECT_TRUE(-1.0f <= peaks.low[i] && peaks.low[i] <= peaks.high[i] && peaks.high[i] <= 1.0f)
            << "column " << i << ": " << peaks.low[i] << ".." << peaks.high[i];
    }
}

// Three seconds at 8000 Hz: a second of silence, a second at half and a second at
// full amplitude. On a second channel, the middle second is a quarter: a column shows
// the loudest channel.
Bytes Thirds(int bits, int channels) {
    constexpr int kRate = 8000;
    return test::MakeWav(kRate, bits, channels, 3 * kRate, [](std::size_t frame, int channel) {
        const double amplitude[] = {0.0, channel == 0 ? 0.5 : 0.25, 1.0};
        return amplitude[frame / kRate] * test::Sine(440, kRate)(frame, channel);
    });
}

TEST(SoundPeaks, ColumnsFollowTheEnvelope) {
    const struct {
        int bits;
        int channels;
        float tolerance;  // the sine's samples miss its crest by up to 2%, 8 bits by 1/128 more
    } cases[] = {{16, 1, 0.02f}, {8, 2, 0.03f}, {24, 2, 0.02f}, {16, 2, 0.02f}};
    constexpr std::size_t kColumns = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const Peaks peaks = PeaksOf(Thirds(c.bits, c.channels), kColumns);
        ExpectInRange(peaks, kColumns);
        for (std::size_t i = 0; i < kColumns; ++i) {
            const float expected = i < 10 ? 0.0f : (i < 20 ? 0.5f : 1.0f);
            EXPECT_NEAR(peaks.high[i], expected, c.tolerance) << "column " << i;
            EXPECT_NEAR(peaks.low[i], -expected, c.tolerance) << "column " << i;
        }
    }
}

// A column is the lowest and highest sample in it, not a span that takes in 0.
TEST(SoundPeaks, ConstantSoundIsNotStretchedToZero) {
    const Bytes wav = test::MakeWav(8000, 16, 1, 8000, [](std::size_t, int) { return 0.5; });
    const Peaks peaks = PeaksOf(wav, 4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(peaks.low[i], 0.5f, 0.001f);
        EXPECT_NEAR(peaks.high[i], 0.5f, 0.001f);
    }
}

TEST(SoundPeaks, AnyColumnCountIsFilledInRange) {
    const Bytes tiny = test::MakeWav(8000, 16, 1, 5, test::Sine(440, 8000));
    for (const Bytes& sound : {test::SoundFile("tone-1500ms.mp3"),
                               test::SoundFile("tone-500ms-stereo-128k.mp3"), tiny}) {
        for (const std::size_t columns : {0, 1, 7, 1000, 100000}) {
            SCOPED_TRACE(columns);
            ExpectInRange(PeaksOf(sound, columns), columns);
        }
    }
    // The MP3s are a tone all through: every column has sound.
    const Peaks mp3 = PeaksOf(test::SoundFile("tone-500ms-stereo-128k.mp3"), 20);
    for (std::size_t i = 1; i + 1 < 20; ++i) {
        EXPECT_GT(mp3.high[i], 0.3f) << "column " << i;
        EXPECT_LT(mp3.low[i], -0.3f) << "column " << i;
    }
}

// Cut short or overwritten in the middle, a sound decodes as far as it can.
TEST(SoundPeaks, DamagedSoundsDecodeAsFarAsTheyCan) {
    const Bytes wav = Thirds(16, 1);
    const Bytes mp3 = test::SoundFile("tone-500ms-stereo-128k.mp3");
    Bytes scribbled = mp3;
    std::fill(scribbled.begin() + 3000, scribbled.begin() + 5000, 0x5A);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"wav cut in the last third", Bytes(wav.begin(), wav.begin() + wav.size() * 5 / 6)},
        {"wav cut in its header", Bytes(wav.begin(), wav.begin() + 30)},
        {"mp3 cut in half", Bytes(mp3.begin(), mp3.begin() + mp3.size() / 2)},
        {"mp3 scribbled over", scribbled},
    };
    constexpr std::size_t kColumns = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peaks = ComputePeaks(c.bytes, kColumns);
        if (std::holds_alternative<Peaks>(peaks)) {
            ExpectInRange(std::get<Peaks>(peaks), kColumns);
        }
    }
    // The WAV's length is taken from what is there (2.5 s), not from its header: the
    // columns spread over the part that decodes.
    const Peaks cut = PeaksOf(cases[0].bytes, kColumns);
    EXPECT_EQ(cut.high[5], 0.0f);
    EXPECT_NEAR(cut.high[18], 0.5f, 0.02f);
    EXPECT_NEAR(cut.high[29], 1.0f, 0.02f);
    const Peaks half = PeaksOf(cases[2].bytes, kColumns);
    EXPECT_GT(half.high[1], 0.3f);
}

TEST(SoundPeaks, ProgressGrowsToTheEndAndCanStop) {
    const Bytes wav = Thirds(16, 2);
    std::vector<double> shares;
    const Peaks all = PeaksOf(wav, 30, [&](const Peaks& sofar, double done) {
        EXPECT_EQ(sofar.high.size(), 30u);
        shares.push_back(done);
        return true;
    });
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_NEAR(all.high[29], 1.0f, 0.02f);

    // Stopped at the first call: only the start is there.
    int calls = 0;
    const Peaks stopped = PeaksOf(wav, 30, [&](const Peaks&, double done) {
        ++calls;
        EXPECT_LT(done, 1.0);
        return false;
    });
    EXPECT_EQ(calls, 1);
    ExpectInRange(stopped, 30);
    EXPECT_EQ(stopped.high[29], 0.0f);
    EXPECT_EQ(stopped.low[29], 0.0f);
}

}  // namespace
}  // namespace qrv::media
