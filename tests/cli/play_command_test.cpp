#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"

namespace qrv::test {
namespace {

std::string Text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A mono 16-bit WAV at 8 kHz of a 440 Hz tone lasting `seconds`.
Bytes ToneWav(int seconds) {
    constexpr int kRate = 8000;
    const std::int32_t dataSize = kRate * seconds * 2;
    Bytes wav{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutWord(wav, 4, 36 + dataSize);
    const std::int32_t format[] = {16, 1 | 1 << 16, kRate, kRate * 2, 2 | 16 << 16};
    for (const std::int32_t word : format) {
        PutWord(wav, wav.size(), word);
    }
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutWord(wav, wav.size(), dataSize);
    for (int i = 0; i < kRate * seconds; ++i) {
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
        wav.push_back(static_cast<unsigned char>(sample & 0xFF));
        wav.push_back(static_cast<unsigned char>((sample >> 8) & 0xFF));
    }
    return wav;
}

class PlayCommandTest : public ::testing::Test {
  protected:
    PlayCommandTest() {
        WriteFile(archive_, BuildArchive({SoundFile("tone-1500ms.wav"),
                                          SoundFile("tone-1500ms.mp3"), Bytes(300, 0x01)}));
    }

    TempDir dir_;
    std::string archive_ = dir_.File("sound.qrv");
};

// The test's environment names no sound server (PULSE_SERVER), so nothing can play.
TEST_F(PlayCommandTest, WithoutASoundDeviceOrASoundOneLineSaysWhy) {
    const struct {
        const char* number;
        int exitCode;
        std::string line;
    } cases[] = {
        {"0", 1, "第0个文件无法试听：没有可用的音频输出设备\n"},
        {"1", 1, "第1个文件无法试听：没有可用的音频输出设备\n"},
        {"2", 1, "第2个文件无法试听：不是声音文件\n"},
        {"3", 1, "错误：没有第3个文件（共3个文件）\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const ProcessResult result = RunQrv({"play", archive_, c.number});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, "");
        // The line alone: the media libraries' own notes wait for -v.
        EXPECT_EQ(result.err, c.line);
    }
}

// With -v the analysis is logged and FFmpeg and Qt Multimedia's backend speak for
// themselves ("[mp3 @ 0x…] …", ">>>> listing codecs"); the line still comes last.
TEST_F(PlayCommandTest, VerboseLetsTheMediaLibrariesSpeak) {
    const ProcessResult result = RunQrv({"play", "-v", archive_, "1"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string line = "第1个文件无法试听：没有可用的音频输出设备\n";
    ASSERT_GE(result.err.size(), line.size());
    EXPECT_EQ(result.err.substr(result.err.size() - line.size()), line) << result.err;
    EXPECT_TRUE(result.err.find(" @ 0x") != std::string::npos ||
                result.err.find(">>>>") != std::string::npos)
        << result.err;
}

TEST_F(PlayCommandTest, UsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"play", archive_},
                                                 {"play", archive_, "x"},
                                                 {"play", archive_, "-1"}}) {
        EXPECT_EQ(RunQrv(args).exitCode, 2) << args.back();
    }
    const ProcessResult missing = RunQrv({"play", dir_.File("none.qrv"), "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "错误：文件不存在！！！\n\"" + dir_.File("none.qrv") + "\"不存在\n");
}

// A PulseAudio server of this test's own with a null sink, whose monitor is recorded
// while qrv plays: the sound really comes out, the command ends with it, and Ctrl-C
// stops a longer one.
class NullSinkTest : public PlayCommandTest {
  protected:
    void SetUp() override {
        if (system("command -v pulseaudio >/dev/null && command -v parec >/dev/null") != 0) {
            GTEST_SKIP() << "pulseaudio and parec are not installed";
        }
        const std::string runtime = dir_.File("runtime");
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        // The server, its clients and qrv find each other through these.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", runtime.c_str(), 1);
        server_ = runtime + "/pulse/native";
        setenv("PULSE_SERVER", ("unix:" + server_).c_str(), 1);
        pulse_ = StartProcess(
            {"pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=qrv_null"},
            dir_.File("pulse.out"), dir_.File("pulse.err"));
        for (int i = 0; i < 100 && access(server_.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(access(server_.c_str(), F_OK), 0) << Text(ReadFile(dir_.File("pulse.err")));
    }
    void TearDown() override {
        if (pulse_ > 0) {
            kill(pulse_, SIGTERM);
            WaitProcess(pulse_);
        }
        setenv("PULSE_SERVER", "unix:/nonexistent/qrv-no-sound-server", 1);
    }

    // The loudest sample recorded from the null sink's monitor while `run` runs.
    template <typename Run>
    int LoudestWhile(Run run) {
        const std::string recording = dir_.File("recording.raw");
        const pid_t recorder = StartProcess({"parec", "-d", "qrv_null.monitor", "--raw",
                                             "--format=s16le", "--rate=8000", "--channels=1"},
                                            recording, dir_.File("parec.err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run();
        kill(recorder, SIGTERM);
        WaitProcess(recorder);
        const Bytes raw = ReadFile(recording);
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(raw[i] | raw[i + 1] << 8);
            loudest = std::max(loudest, std::abs(int{sample}));
        }
        return loudest;
    }

    std::string server_;
    pid_t pulse_ = -1;
};

TEST_F(NullSinkTest, TheSoundComesOutAndTheCommandEndsWithIt) {
    for (const char* number : {"0", "1"}) {
        SCOPED_TRACE(number);
        ProcessResult result;
        const int loudest = LoudestWhile([&] { result = RunQrv({"play", archive_, number}); });
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(std::string("开始试听第") + number + "个文件（时长 0:02）"),
                  std::string::npos)
            << result.err;
        EXPECT_GT(loudest, 4000);  // the tone is at half of full scale
    }
    // Nothing comes out for what is not a sound.
    EXPECT_LT(LoudestWhile([&] { RunQrv({"play", archive_, "2"}); }), 100);
}

// Also the end of a program that has played: it once crashed now and then on the way out.
TEST_F(NullSinkTest, CtrlCStopsTheSound) {
    WriteFile(archive_, BuildArchive({ToneWav(30)}));
    const std::string err = dir_.File("play.err");
    for (const int playedMs : {0, 0, 0, 100, 300, 600}) {
        SCOPED_TRACE(playedMs);
        const pid_t qrv =
            StartProcess({QRV_BINARY, "play", archive_, "0"}, dir_.File("play.out"), err);
        for (int i = 0; i < 2000 && Text(ReadFile(err)).find("开始试听") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(Text(ReadFile(err)).find("开始试听第0个文件（时长 0:30）"), std::string::npos)
            << Text(ReadFile(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(playedMs));
        const auto interrupted = std::chrono::steady_clock::now();
        kill(qrv, SIGINT);
        EXPECT_EQ(WaitProcess(qrv), 130) << Text(ReadFile(err));
        EXPECT_LT(std::chrono::steady_clock::now() - interrupted,
                  std::chrono::seconds(15));  // of a 30 s sound
    }
}

}  // namespace
}  // namespace qrv::test
