#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_stream.h"

namespace qrv::core {

// Reads of small fields at many offsets (type bytes, size words) are grouped: offsets
// in ascending order, each in the page after the previous field's at the latest, and
// within one span of kNearbySpan bytes are read by one positioned read. Many small
// entries then cost few reads, and no page is read that a read per field would not
// touch anyway.
inline constexpr std::int64_t kNearbySpan = 64 * 1024;
inline constexpr std::int64_t kNearbyPage = 4096;

// Calls use(i, bytes) with the `width` bytes at offsetAt(i), for i from first to end - 1
// in order. Every field must lie inside the file ("Stream read error" otherwise).
template <typename OffsetAt, typename Use>
void ReadNearby(const platform::FileStream& file, std::size_t first, std::size_t end,
                std::size_t width, OffsetAt offsetAt, Use use) {
    std::vector<unsigned char> span(static_cast<std::size_t>(kNearbySpan) + width);
    while (first < end) {
        const std::int64_t start = offsetAt(first);
        std::int64_t last = start;
        std::size_t next = first + 1;
        for (; next < end; ++next) {
            const std::int64_t offset = offsetAt(next);
            const std::int64_t lastPage =
                (last + static_cast<std::int64_t>(width) - 1) / kNearbyPage;
            if (offset < last || offset / kNearbyPage > lastPage + 1 ||
                offset - start >= kNearbySpan) {
                break;
            }
            last = offset;
        }
        file.ReadExactAt(start, span.data(), static_cast<std::size_t>(last - start) + width);
        for (; first < next; ++first) {
            use(first, span.data() + (offsetAt(first) - start));
        }
    }
}

}  // namespace qrv::core
