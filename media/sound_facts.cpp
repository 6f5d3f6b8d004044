// The facts of a sound and their one line for people.
#include <algorithm>
#include <cctype>

#include "media/sound.h"
#include "media/sound_input.h"
#include "media/sound_texts.h"
#include "platform/translate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace qrv::media {
namespace {

// The result is for ASCII names such as FFmpeg's: toupper works on one byte at a time. The lambda
// takes unsigned char because toupper is undefined for negative values.
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Prefers the audio stream's own duration, counted in its time base: 88200 ticks of 1/44100 s give
// 2000 ms. The container's duration, which may cover other streams too, is only the fallback.
std::int64_t DurationMs(const AVFormatContext& format, const AVStream& stream) {
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        return av_rescale_q(stream.duration, stream.time_base, AVRational{1, 1000});
    }
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        // The container counts in AV_TIME_BASE units, microseconds: 2500000 becomes 2500 ms.
        return av_rescale(format.duration, 1000, AV_TIME_BASE);
    }
    return 0;
}

}  // namespace

std::variant<SoundFacts, NoSound> ReadFacts(std::span<const unsigned char> bytes) {
    SoundInput input(bytes);
    if (const auto failed = input.Open(); std::holds_alternative<NoSound>(failed)) {
        return std::get<NoSound>(failed);
    }
    // Open succeeded, so both pointers are set. They belong to `input`, so the facts copy the
    // names out before it is destroyed.
    const AVFormatContext& format = *input.Format();
    const AVStream& stream = *input.Stream();
    const AVCodecParameters& codec = *stream.codecpar;
    SoundFacts facts;
    // Demuxers that read several related formats are named by all of them
    // ("mov,mp4,m4a,…"): the first one stands for them.
    facts.container = format.iformat->name;
    // Without a comma, find gives npos, which erase would reject by throwing; min turns it into
    // the length, so nothing is erased.
    facts.container.erase(std::min(facts.container.find(','), facts.container.size()));
    facts.codec = avcodec_get_name(codec.codec_id);
    facts.sampleRate = std::max(codec.sample_rate, 0);
    facts.channels = std::max(codec.ch_layout.nb_channels, 0);
    facts.bitsPerSample = av_get_bits_per_sample(codec.codec_id);
    // The stream's own rate comes first; the container's total stands in when the codec parameters
    // carry none.
    facts.bitRate =
        codec.bit_rate > 0 ? codec.bit_rate : std::max<std::int64_t>(format.bit_rate, 0);
    facts.durationMs = std::max<std::int64_t>(DurationMs(format, stream), 0);
    return facts;
}

std::string FactsLine(const SoundFacts& facts) {
    const std::string separator = Tr("，");
    const std::string container = UpperCase(facts.container);
    std::string line = container;
    // Every PCM variant, such as pcm_s16le, reads as plain PCM with its sample width; its bit rate
    // is left out, since it follows from width, rate and channels.
    if (facts.codec.rfind("pcm_", 0) == 0) {
        line += separator + "PCM";
        if (facts.bitsPerSample > 0) {
            line += " " + Fill(Tr("{1}位"), facts.bitsPerSample);
        }
    } else {
        // A codec named like its container (MP3 in MP3) is said once.
        if (UpperCase(facts.codec) != container) {
            line += separator + UpperCase(facts.codec);
        }
        if (facts.bitRate > 0) {
            // Adding 500 rounds to the nearest thousand: 127600 bits per second shows as 128 kbps,
            // where plain division would give 127.
            line += separator + std::to_string((facts.bitRate + 500) / 1000) + " kbps";
        }
    }
    if (facts.sampleRate > 0) {
        line += separator + std::to_string(facts.sampleRate) + " Hz";
    }
    if (facts.channels == 1) {
        line += separator + Tr("单声道");
    } else if (facts.channels == 2) {
        line += separator + Tr("立体声");
    } else if (facts.channels > 2) {
        line += separator + Fill(Tr("{1}声道"), facts.channels);
    }
    return line;
}

std::string NoSoundText(NoSound reason) {
    return Tr(reason == NoSound::Unsupported ? TrNoop("不支持的格式") : TrNoop("不是声音文件"));
}

void QuietFfmpeg() {
    // The level is global to the process, so it covers every later use of FFmpeg.
    av_log_set_level(AV_LOG_FATAL);
}

}  // namespace qrv::media
