/*
 * Runs the info command of qrv on one archive and compares the exit code, stdout and stderr. The
 * fixture writes the archive anew before each test, and the order of its entries gives the numbers
 * the tests ask for: 0 and 1 can be described, 2 and 3 cannot. Facts are expected on stdout, as
 * text or JSON, and the reason for a refusal on stderr with stdout left empty.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"
#include "tests/support/wav_builder.h"

namespace qrv::test {
namespace {

// Entries: a WAV of two seconds (22050 Hz, 16 bits, mono), an MP3, text, and a WAV of
// a coding nothing decodes.
class InfoCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 44100 frames at 22050 Hz last 2000 ms, and 22050 * 16 bits * 1 channel is the 352800 bps
        // expected below.
        wav_ = MakeWav(22050, 16, 1, 2 * 22050, Sine(440, 22050, 0.5));
        // Only the tag is changed, after the file is built, so the entry is still laid out as a
        // WAV and is refused for its coding rather than as no sound file.
        Bytes unknownCoding = MakeWav(8000, 16, 1, 800, Sine(440, 8000));
        unknownCoding[20] = 0x77;  // the format tag
        unknownCoding[21] = 0x77;
        const std::string text = "not a sound at all, just words\n";
        WriteFile(archive_, BuildArchive({wav_, SoundFile("tone-500ms-stereo-128k.mp3"),
                                          Bytes(text.begin(), text.end()), unknownCoding}));
    }
    TempDir dir_;
    std::string archive_ = dir_.File("voice.qrv");
    Bytes wav_;
};

TEST_F(InfoCommandTest, TextGivesOneFactALine) {
    const ProcessResult wav = RunQrv({"info", archive_, "0"});
    ASSERT_EQ(wav.exitCode, 0) << wav.err;
    EXPECT_EQ(wav.out,
              "容器：wav\n编码：pcm_s16le\n采样率：22050 Hz\n声道：1\n位深：16\n"
              "码率：352800 bps\n时长：0:02 (2000 ms)\n");
    EXPECT_EQ(wav.err, "");

    // A compressed sound has no bits per sample: that line is left out.
    const ProcessResult mp3 = RunQrv({"info", archive_, "1"});
    ASSERT_EQ(mp3.exitCode, 0) << mp3.err;
    EXPECT_EQ(mp3.out.substr(0, mp3.out.find("时长")),
              "容器：mp3\n编码：mp3\n采样率：44100 Hz\n声道：2\n码率：128000 bps\n");
    EXPECT_EQ(mp3.err, "");
}

TEST_F(InfoCommandTest, JsonGivesOneObjectWithTheEntrysPlace) {
    const ProcessResult result = RunQrv({"info", archive_, "0", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    const nlohmann::json expected{
        {"number", 0},          {"offset", 8},  // after the header word and the entry's size word
        {"size", wav_.size()},  {"container", "wav"},  {"codec", "pcm_s16le"},
        {"sample_rate", 22050}, {"channels", 1},       {"bits_per_sample", 16},
        {"bit_rate", 352800},   {"duration_ms", 2000},
    };
    // Parsed objects compare equal whatever the order of their keys, so that number comes first
    // has to be checked in the raw text.
    EXPECT_EQ(json, expected);
    EXPECT_EQ(result.out.find("{\"number\":"), 0u) << "number first, as documented";
}

TEST_F(InfoCommandTest, WhatIsNoSoundExitsOne) {
    const struct {
        const char* number;
        int exitCode;
        const char* err;
    } cases[] = {
        {"2", 1, "第2个文件不是声音：不是声音文件\n"},
        {"3", 1, "第3个文件不是声音：不支持的格式\n"},
        {"4", 1, "错误：没有第4个文件（共4个文件）\n"},
    };
    // --json changes nothing about a refusal: same exit code and message, and no JSON on stdout.
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.number) + (json ? " --json" : ""));
            std::vector<std::string> args{"info", archive_, c.number};
            if (json) {
                args.push_back("--json");
            }
            const ProcessResult result = RunQrv(args);
            EXPECT_EQ(result.exitCode, c.exitCode);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
        }
    }
    // A number with a sign is a usage error, exit 2, while 4 is well formed but past the last
    // entry, exit 1.
    const ProcessResult sign = RunQrv({"info", archive_, "-1"});
    EXPECT_EQ(sign.exitCode, 2);
}

}  // namespace
}  // namespace qrv::test
