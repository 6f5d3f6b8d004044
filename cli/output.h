#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qrv::cli {

// A buffered writer to a stdio stream: listings of a million rows are written in
// large blocks rather than a call per field.
class Output {
  public:
    explicit Output(std::FILE* stream) : stream_(stream) { buffer_.reserve(kFlushAt + 256); }
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(std::string_view text) {
        buffer_.append(text);
        return MaybeFlush();
    }
    Output& operator<<(char c) {
        buffer_.push_back(c);
        return MaybeFlush();
    }
    template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, char>) Output& operator<<(
        Integer value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        buffer_.append(digits, end);
        return MaybeFlush();
    }

    void Flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
        buffer_.clear();
        std::fflush(stream_);
    }

  private:
    static constexpr std::size_t kFlushAt = 1 << 20;

    Output& MaybeFlush() {
        if (buffer_.size() >= kFlushAt) {
            Flush();
        }
        return *this;
    }

    std::FILE* stream_;
    std::string buffer_;
};

}  // namespace qrv::cli
