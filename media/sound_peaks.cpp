// The waveform: one decoding pass that folds every sample into its column.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "media/sound.h"
#include "media/sound_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace qrv::media {
namespace {

using Clock = std::chrono::steady_clock;
// How much work lies between two calls of the progress function.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// More than any length a sound in memory can have, in samples per channel: columns
// times this still fits in 64 bits for any column count below 2^23.
constexpr std::int64_t kMaxLength = std::int64_t{1} << 40;
// A demuxer that keeps asking to be called again gives up after this many tries.
constexpr int kMaxRetries = 100;

struct FormatDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
template <typename T>
using Owned = std::unique_ptr<T, FormatDeleter>;

// The sound's length in samples per channel: from the stream's or the file's duration,
// else from the bytes and the bit rate, else one sample a byte. Only the spread over
// the columns depends on it: samples past it all go to the last column.
std::int64_t EstimatedLength(const SoundInput& input, const AVCodecContext& codec) {
    const AVStream& stream = *input.Stream();
    const AVFormatContext& format = *input.Format();
    const int rate = codec.sample_rate;
    std::int64_t length = 0;
    if (rate > 0 && stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        length = av_rescale_q(stream.duration, stream.time_base, AVRational{1, rate});
    } else if (rate > 0 && format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        length = av_rescale(format.duration, rate, AV_TIME_BASE);
    } else {
        const std::int64_t bitRate = codec.bit_rate > 0 ? codec.bit_rate : format.bit_rate;
        if (rate > 0 && bitRate > 0) {
            length = av_rescale(static_cast<std::int64_t>(input.Size()) * 8, rate, bitRate);
        }
    }
    if (length <= 0) {
        length = static_cast<std::int64_t>(input.Size());
    }
    return std::clamp<std::int64_t>(length, 1, kMaxLength);
}

float Clamped(float value) {
    if (!(value > -1.0f)) {
        return std::isnan(value) ? 0.0f : -1.0f;
    }
    return std::min(value, 1.0f);
}

// A sample as -1..1, from each of FFmpeg's sample types.
float Scaled(std::uint8_t value) {
    return static_cast<float>(value - 128) / 128.0f;
}
float Scaled(std::int16_t value) {
    return static_cast<float>(value) / 32768.0f;
}
float Scaled(std::int32_t value) {
    return static_cast<float>(value) / 2147483648.0f;
}
float Scaled(std::int64_t value) {
    return static_cast<float>(value) / 9223372036854775808.0f;
}
float Scaled(float value) {
    return Clamped(value);
}
float Scaled(double value) {
    return Clamped(static_cast<float>(value));
}

// Folds decoded frames into the columns.
class Folder {
  public:
    Folder(std::size_t columns, std::int64_t length)
        : columns_(columns), length_(length), reached_(columns, false) {
        peaks_.low.assign(columns, 0.0f);
        peaks_.high.assign(columns, 0.0f);
    }

    void Add(const AVFrame& frame) {
        const int channels = frame.ch_layout.nb_channels;
        if (frame.nb_samples <= 0 || channels <= 0 || columns_ == 0) {
            return;
        }
        const auto format = static_cast<AVSampleFormat>(frame.format);
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8:
                Add<std::uint8_t>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            case AV_SAMPLE_FMT_S16:
                Add<std::int16_t>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            case AV_SAMPLE_FMT_S32:
                Add<std::int32_t>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            case AV_SAMPLE_FMT_S64:
                Add<std::int64_t>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            case AV_SAMPLE_FMT_FLT:
                Add<float>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            case AV_SAMPLE_FMT_DBL:
                Add<double>(frame, channels, av_sample_fmt_is_planar(format));
                break;
            default:
                break;
        }
        position_ += frame.nb_samples;
    }

    const Peaks& Result() const { return peaks_; }
    double Done() const {
        return std::min(static_cast<double>(position_) / static_cast<double>(length_), 1.0);
    }

  private:
    std::size_t Column(std::int64_t sample) const {
        if (sample >= length_) {
            return columns_ - 1;
        }
        return static_cast<std::size_t>(sample * static_cast<std::int64_t>(columns_) / length_);
    }
    // The first sample of the column after `column`; the end of time for the last.
    std::int64_t NextColumnStart(std::size_t column) const {
        if (column + 1 >= columns_) {
            return INT64_MAX;
        }
        const auto next = static_cast<std::int64_t>(column + 1);
        const auto count = static_cast<std::int64_t>(columns_);
        return (next * length_ + count - 1) / count;
    }

    template <typename T>
    void Add(const AVFrame& frame, int channels, bool planar) {
        const std::int64_t count = frame.nb_samples;
        std::int64_t done = 0;
        while (done < count) {
            const std::size_t column = Column(position_ + done);
            const std::int64_t end = std::min(count, NextColumnStart(column) - position_);
            T low{};
            T high{};
            bool first = true;
            auto fold = [&](const T* samples, std::int64_t n) {
                if (first) {
                    low = high = samples[0];
                    first = false;
                }
                for (std::int64_t i = 0; i < n; ++i) {
                    low = std::min(low, samples[i]);
                    high = std::max(high, samples[i]);
                }
            };
            if (planar) {
                for (int channel = 0; channel < channels; ++channel) {
                    fold(reinterpret_cast<const T*>(frame.extended_data[channel]) + done,
                         end - done);
                }
            } else {
                fold(reinterpret_cast<const T*>(frame.extended_data[0]) + done * channels,
                     (end - done) * channels);
            }
            Put(column, Scaled(low), Scaled(high));
            done = end;
        }
    }

    void Put(std::size_t column, float low, float high) {
        if (!reached_[column]) {
            reached_[column] = true;
            peaks_.low[column] = low;
            peaks_.high[column] = high;
            return;
        }
        peaks_.low[column] = std::min(peaks_.low[column], low);
        peaks_.high[column] = std::max(peaks_.high[column], high);
    }

    std::size_t columns_;
    std::int64_t length_;
    std::int64_t position_ = 0;
    std::vector<bool> reached_;
    Peaks peaks_;
};

// Calls the progress function after the first frame, then every kProgressInterval;
// false once it has asked to stop.
class Reporter {
  public:
    Reporter(const PeaksProgress& progress) : progress_(progress) {}
    bool Report(const Folder& folder) {
        if (!progress_ || (called_ && Clock::now() - last_ < kProgressInterval)) {
            return true;
        }
        called_ = true;
        last_ = Clock::now();
        return progress_(folder.Result(), folder.Done());
    }

  private:
    const PeaksProgress& progress_;
    bool called_ = false;
    Clock::time_point last_;
};

}  // namespace

std::variant<Peaks, NoSound> ComputePeaks(std::span<const unsigned char> bytes, std::size_t columns,
                                          const PeaksProgress& progress) {
    SoundInput input(bytes);
    if (const auto failed = input.Open(); std::holds_alternative<NoSound>(failed)) {
        return std::get<NoSound>(failed);
    }
    const Owned<AVCodecContext> codec(avcodec_alloc_context3(input.Decoder()));
    const Owned<AVPacket> packet(av_packet_alloc());
    const Owned<AVFrame> frame(av_frame_alloc());
    if (!codec || !packet || !frame) {
        throw std::bad_alloc();
    }
    const AVStream& stream = *input.Stream();
    if (avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
        return NoSound::Unsupported;
    }
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), input.Decoder(), nullptr) < 0) {
        return NoSound::Unsupported;
    }

    Folder folder(columns, EstimatedLength(input, *codec));
    Reporter reporter(progress);
    // Takes every frame the decoder has ready; false when the caller stopped it.
    auto receive = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            folder.Add(*frame);
            av_frame_unref(frame.get());
            if (!reporter.Report(folder)) {
                return false;
            }
        }
        return true;
    };
    // Every packet takes at least a byte of the input, or the demuxer is asked again a
    // bounded number of times: the loop ends on any bytes.
    int retries = 0;
    for (std::size_t packets = 0; packets <= bytes.size(); ++packets) {
        const int read = av_read_frame(input.Format(), packet.get());
        if (read == AVERROR(EAGAIN) && ++retries < kMaxRetries) {
            continue;
        }
        if (read < 0) {
            break;
        }
        const bool ours = packet->stream_index == stream.index;
        // A packet the decoder refuses (damaged data) is skipped; the next may decode.
        const bool sent = ours && avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && !receive()) {
            return folder.Result();
        }
    }
    avcodec_send_packet(codec.get(), nullptr);
    if (!receive()) {
        return folder.Result();
    }
    if (progress) {
        progress(folder.Result(), 1.0);
    }
    return folder.Result();
}

}  // namespace qrv::media
