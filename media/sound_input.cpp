#include "media/sound_input.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace qrv::media {
namespace {

// The block the demuxer reads through; FFmpeg's own default size.
constexpr int kIoBufferSize = 32 * 1024;

}  // namespace

SoundInput::SoundInput(std::span<const unsigned char> bytes) : bytes_(bytes) {}

SoundInput::~SoundInput() {
    avformat_close_input(&format_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int SoundInput::Read(void* opaque, unsigned char* buffer, int size) {
    auto* input = static_cast<SoundInput*>(opaque);
    const std::size_t left = input->bytes_.size() - input->position_;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
    if (count == 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buffer, input->bytes_.data() + input->position_, count);
    input->position_ += count;
    return static_cast<int>(count);
}

std::int64_t SoundInput::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* input = static_cast<SoundInput*>(opaque);
    const auto size = static_cast<std::int64_t>(input->bytes_.size());
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(input->position_);
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // Offsets from damaged headers can be anything: refuse what lies outside the bytes
    // (and what would overflow on the way there).
    if (offset < -base || offset > size - base) {
        return AVERROR(EINVAL);
    }
    input->position_ = static_cast<std::size_t>(base + offset);
    return base + offset;
}

std::variant<std::monostate, NoSound> SoundInput::Open() {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, Read, nullptr, Seek);
    format_ = avformat_alloc_context();
    if (io_ == nullptr || format_ == nullptr) {
        if (io_ == nullptr) {
            av_free(buffer);
        }
        throw std::bad_alloc();
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context and clears the pointer.
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
        return NoSound::NotSound;
    }
    // A failure here still leaves the streams the header named; the search below decides.
    avformat_find_stream_info(format_, nullptr);
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder_, 0);
    if (stream_ == AVERROR_DECODER_NOT_FOUND) {
        return NoSound::Unsupported;
    }
    if (stream_ < 0 || decoder_ == nullptr) {
        return NoSound::NotSound;
    }
    return std::monostate{};
}

AVStream* SoundInput::Stream() const {
    return stream_ >= 0 ? format_->streams[stream_] : nullptr;
}

}  // namespace qrv::media
