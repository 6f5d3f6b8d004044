#pragma once

#include <cstdint>
#include <vector>

#include "core/archive_format.h"
#include "platform/file_stream.h"

namespace qrv::ops {

// Collects the words of a new offset table and trailer in memory, to be written in
// one call. Values are computed in 64 bits and stored as the format's 32-bit words;
// callers check the archive's size limit first, so every value fits.
class TableWriter {
  public:
    void Word(std::int64_t value) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + core::kWordSize);
        core::EncodeWord(static_cast<std::int32_t>(value), &bytes_[at]);
    }
    void WriteTo(platform::FileStream& out) const { out.Write(bytes_.data(), bytes_.size()); }

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace qrv::ops
