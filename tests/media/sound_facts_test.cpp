/*
 * Checks what is told about a sound from its bytes alone, and the one-line text made from those
 * facts. The WAVs are generated here, so their facts are known exactly and compared as a whole.
 * The MP3s are ready files whose length is an estimate, so it is compared within a margin. The
 * text is also made from facts filled in by hand, with no decoding. Bytes that give no usable
 * sound yield a reason instead, and reading facts and computing peaks must give the same one.
 */
#include <gtest/gtest.h>

#include "media/sound.h"
#include "media/sound_texts.h"
#include "tests/support/sound_files.h"
#include "tests/support/wav_builder.h"

namespace qrv::media {
namespace {

using test::Bytes;

// FFmpeg's notes on damaged and estimated input would fill the test output.
const bool quiet = (QuietFfmpeg(), true);

// Reports a missing sound as a failure and returns empty facts, so the caller's loop goes on to
// its next case. Calling std::get without the check would throw and end the test.
SoundFacts FactsOf(const Bytes& bytes) {
    const auto facts = ReadFacts(bytes);
    if (!std::holds_alternative<SoundFacts>(facts)) {
        ADD_FAILURE() << "no sound: " << NoSoundText(std::get<NoSound>(facts));
        return {};
    }
    return std::get<SoundFacts>(facts);
}

TEST(SoundFacts, WavFilesAreReadFromTheirHeaders) {
    const struct {
        int rate;
        int bits;
        int channels;
        // WAV keeps 8-bit samples unsigned and wider ones signed, low byte first, hence u8 beside
        // s16le and s24le.
        const char* codec;
        const char* line;
    } cases[] = {
        {8000, 8, 1, "pcm_u8", "WAV，PCM 8位，8000 Hz，单声道"},
        {22050, 16, 1, "pcm_s16le", "WAV，PCM 16位，22050 Hz，单声道"},
        {44100, 16, 2, "pcm_s16le", "WAV，PCM 16位，44100 Hz，立体声"},
        {44100, 24, 2, "pcm_s24le", "WAV，PCM 24位，44100 Hz，立体声"},
        {8000, 24, 1, "pcm_s24le", "WAV，PCM 24位，8000 Hz，单声道"},
        {22050, 8, 2, "pcm_u8", "WAV，PCM 8位，22050 Hz，立体声"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Two seconds of a tone.
        const Bytes wav =
            test::MakeWav(c.rate, c.bits, c.channels, 2 * c.rate, test::Sine(440, c.rate, 0.5));
        const SoundFacts facts = FactsOf(wav);
        // The bit rate of PCM is exact: 44100 Hz * 16 bits * 2 channels = 1411200 bits a second.
        // The length is exact too, as 2 * rate frames last 2000 ms at any rate.
        const SoundFacts expected{
            .container = "wav",
            .codec = c.codec,
            .sampleRate = c.rate,
            .channels = c.channels,
            .bitsPerSample = c.bits,
            .bitRate = std::int64_t{c.rate} * c.bits * c.channels,
            .durationMs = 2000,
        };
        EXPECT_EQ(facts, expected);
        // For PCM the line gives the bits per sample and leaves out the bit rate, although the
        // facts hold it.
        EXPECT_EQ(FactsLine(facts), c.line);
    }
}

TEST(SoundFacts, Mp3FilesGiveTheirBitRateAndLength) {
    const struct {
        const char* file;
        int rate;
        int channels;
        std::int64_t bitRate;
        // The check allows 15% either way: 225 ms for the 1500 ms tone, 75 ms for the 500 ms one.
        // At 44100 Hz a single frame of 1152 samples already lasts about 26 ms.
        std::int64_t durationMs;
        const char* line;
    } cases[] = {
        {"tone-1500ms.mp3", 8000, 1, 8000, 1500, "MP3，8 kbps，8000 Hz，单声道"},
        {"tone-500ms-stereo-128k.mp3", 44100, 2, 128000, 500, "MP3，128 kbps，44100 Hz，立体声"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const SoundFacts facts = FactsOf(test::SoundFile(c.file));
        EXPECT_EQ(facts.container, "mp3");
        EXPECT_EQ(facts.codec, "mp3");
        EXPECT_EQ(facts.sampleRate, c.rate);
        EXPECT_EQ(facts.channels, c.channels);
        // MP3 has no fixed sample width, so 0 stands for not known and the line names no bits.
        EXPECT_EQ(facts.bitsPerSample, 0);
        EXPECT_EQ(facts.bitRate, c.bitRate);
        // Estimated from the bit rate, of a sound padded to whole frames.
        EXPECT_NEAR(static_cast<double>(facts.durationMs), static_cast<double>(c.durationMs),
                    0.15 * static_cast<double>(c.durationMs));
        EXPECT_EQ(FactsLine(facts), c.line);
    }
}

TEST(SoundFacts, LineNamesWhatIsKnownOnly) {
    // Fields left at their defaults drop out of the line. A codec named like its container is
    // written once, as in "MP3", and six channels are given as a number where one and two have
    // words of their own. Float samples read as plain PCM with their 32 bits.
    const struct {
        SoundFacts facts;
        const char* line;
    } cases[] = {
        {{.container = "ogg",
          .codec = "vorbis",
          .sampleRate = 48000,
          .channels = 6,
          .bitRate = 192000},
         "OGG，VORBIS，192 kbps，48000 Hz，6声道"},
        {{.container = "mp3", .codec = "mp3"}, "MP3"},
        {{.container = "wav",
          .codec = "pcm_f32le",
          .sampleRate = 8000,
          .channels = 1,
          .bitsPerSample = 32},
         "WAV，PCM 32位，8000 Hz，单声道"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FactsLine(c.facts), c.line);
    }
}

// What the bytes hold decides, not a name: junk is no sound, and a WAV of a coding
// nothing decodes is a sound that is not supported.
TEST(SoundFacts, JunkIsNotSoundAndAnUnknownCodingIsUnsupported) {
    const std::string text = "这不是声音，只是一段文字。This is not a sound.\n";
    Bytes unknownCoding = test::MakeWav(8000, 16, 1, 800, test::Sine(440, 8000));
    // The tag follows the 12 bytes of the RIFF header and the 8 of the chunk's name and size, so
    // it lies at 12 + 8 = 20. The rest of the header stays valid, which is why the file still
    // counts as a sound.
    unknownCoding[20] = 0x77;  // the format tag
    unknownCoding[21] = 0x77;
    const struct {
        const char* name;
        Bytes bytes;
        NoSound reason;
    } cases[] = {
        {"empty", {}, NoSound::NotSound},
        {"text", Bytes(text.begin(), text.end()), NoSound::NotSound},
        {"ones", Bytes(300, 0x01), NoSound::NotSound},
        {"unknown coding", unknownCoding, NoSound::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = ReadFacts(c.bytes);
        // Checked with ASSERT because std::get would throw on the other alternative. A miss
        // therefore ends the test, and the cases after it do not run.
        ASSERT_TRUE(std::holds_alternative<NoSound>(facts));
        EXPECT_EQ(std::get<NoSound>(facts), c.reason);
        const auto peaks = ComputePeaks(c.bytes, 10);
        ASSERT_TRUE(std::holds_alternative<NoSound>(peaks));
        EXPECT_EQ(std::get<NoSound>(peaks), c.reason);
    }
    EXPECT_EQ(NoSoundText(NoSound::NotSound), "不是声音文件");
    EXPECT_EQ(NoSoundText(NoSound::Unsupported), "不支持的格式");
}

}  // namespace
}  // namespace qrv::media
