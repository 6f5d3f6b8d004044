#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "media/sound.h"

struct AVCodec;
struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace qrv::media {

// An entry's bytes opened by FFmpeg's demuxers straight from memory: a custom
// AVIOContext reads and seeks over the span, so no temporary file is written. Finds
// the first audio stream and the decoder for it.
class SoundInput {
  public:
    explicit SoundInput(std::span<const unsigned char> bytes);
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    // Probes the bytes and picks the audio stream: NotSound when no format is
    // recognised or it holds no audio, Unsupported when there is no decoder for it.
    std::variant<std::monostate, NoSound> Open();

    AVFormatContext* Format() const { return format_; }
    AVStream* Stream() const;
    const AVCodec* Decoder() const { return decoder_; }
    std::size_t Size() const { return bytes_.size(); }

  private:
    static int Read(void* opaque, unsigned char* buffer, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    std::span<const unsigned char> bytes_;
    std::size_t position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    int stream_ = -1;
    const AVCodec* decoder_ = nullptr;
};

}  // namespace qrv::media
