#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace qrv::cli {

// A buffered writer to a stdio stream: listings of a million rows are written in
// large blocks rather than a call per field, each field copied straight into the block.
class Output {
  public:
    explicit Output(std::FILE* stream) : stream_(stream), buffer_(new char[kSize]) {}
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(std::string_view text) {
        if (text.size() > kSize - used_) {
            Flush();
            if (text.size() > kSize) {
                std::fwrite(text.data(), 1, text.size(), stream_);
                return *this;
            }
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    Output& operator<<(char c) { return *this << std::string_view(&c, 1); }
    template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, char>) Output& operator<<(
        Integer value) {
        if (kSize - used_ < kDigits) {
            Flush();
        }
        used_ = static_cast<std::size_t>(
            std::to_chars(buffer_.get() + used_, buffer_.get() + kSize, value).ptr - buffer_.get());
        return *this;
    }

    void Flush() {
        std::fwrite(buffer_.get(), 1, used_, stream_);
        used_ = 0;
        std::fflush(stream_);
    }

  private:
    static constexpr std::size_t kSize = 1 << 20;
    static constexpr std::size_t kDigits = 24;  // room for any integer

    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace qrv::cli
