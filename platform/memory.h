#pragma once

#include <cstddef>

namespace qrv::platform {

// Has the kernel back [data, data + bytes) with memory at once, in one call, rather
// than by a page fault at the first write to each page (costly in some virtual
// machines). For a large block about to be filled; a hint: failures are ignored.
void PrepareForWriting(void* data, std::size_t bytes);

}  // namespace qrv::platform
