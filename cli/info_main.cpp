// qrv-info: what one entry is as a sound, read by FFmpeg's libraries from its bytes.
// A program of its own, started by `qrv info`, so that the other commands do not load
// the media libraries.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/helper_options.h"
#include "cli/parse_and_run.h"
#include "media/sound.h"
#include "media/sound_texts.h"
#include "operations/entry_bytes.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

// "M:SS (N ms)": the length rounded to the nearest second, a sound of any length
// at least 0:01, as the preview's start line gives it.
std::string LengthText(std::int64_t milliseconds) {
    const std::int64_t seconds = std::max<std::int64_t>((milliseconds + 500) / 1000, 1);
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld (%lld ms)", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(milliseconds));
    return text;
}

// One fact a line; what the sound does not say (the bits of a compressed sound, an
// unknown bit rate) is left out.
void PrintText(const media::SoundFacts& facts) {
    std::printf(Tr("容器：%s\n编码：%s\n"), facts.container.c_str(), facts.codec.c_str());
    std::printf(Tr("采样率：%d Hz\n声道：%d\n"), facts.sampleRate, facts.channels);
    if (facts.bitsPerSample > 0) {
        std::printf(Tr("位深：%d\n"), facts.bitsPerSample);
    }
    if (facts.bitRate > 0) {
        std::printf(Tr("码率：%lld bps\n"), static_cast<long long>(facts.bitRate));
    }
    const std::string length =
        facts.durationMs > 0 ? LengthText(facts.durationMs) : std::string(Tr("未知"));
    std::printf(Tr("时长：%s\n"), length.c_str());
}

void PrintJson(const InfoOptions& options, std::int64_t offset, std::int64_t size,
               const media::SoundFacts& facts) {
    const nlohmann::ordered_json json{
        {"number", options.number},
        {"offset", offset},
        {"size", size},
        {"container", facts.container},
        {"codec", facts.codec},
        {"sample_rate", facts.sampleRate},
        {"channels", facts.channels},
        {"bits_per_sample", facts.bitsPerSample},
        {"bit_rate", facts.bitRate},
        {"duration_ms", facts.durationMs},
    };
    std::printf("%s\n", json.dump().c_str());
}

int RunInfo(const InfoOptions& options) {
    CliSession session(false);
    if (!session.Analyse(options.archive, {.types = false}) ||
        !RowExists(session.Listing(), options.number)) {
        return kExitFailed;
    }
    const std::int32_t tableOffset = session.State().words.tableOffset;
    const std::optional<std::vector<unsigned char>> bytes =
        ops::ReadEntryBytes(options.archive, session.Listing(), tableOffset, options.number);

    if (!bytes) {
        std::fprintf(stderr, "%s\n",
                     Fill(Tr("第{1}个文件大于{2}MB，无法读取"), options.number,
                          ops::kMaxEntryInMemory / (1024 * 1024))
                         .c_str());
        return kExitFailed;
    }
    media::QuietFfmpeg();
    const auto facts = media::ReadFacts(*bytes);
    if (const auto* reason = std::get_if<media::NoSound>(&facts)) {
        std::fprintf(
            stderr, "%s\n",
            Fill(Tr("第{1}个文件不是声音：{2}"), options.number, media::NoSoundText(*reason))
                .c_str());
        return kExitFailed;
    }
    const auto& sound = std::get<media::SoundFacts>(facts);
    if (options.json) {
        PrintJson(options, session.Listing().DataOffset(options.number),
                  core::EntrySize(session.Listing(), tableOffset, options.number), sound);
    } else {
        PrintText(sound);
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace qrv::cli

int main(int argc, char** argv) {
    using namespace qrv::cli;
    qrv::platform::ChooseLanguage();
    CLI::App app{"qrv-info: what one entry of an archive is as a sound (started by qrv info)."};
    InfoOptions options;
    AddInfoOptions(app, options);
    return ParseAndRun(app, argc, argv, "qrv info", [&options] { return RunInfo(options); });
}
