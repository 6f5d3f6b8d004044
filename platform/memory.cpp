#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace qrv::platform {
namespace {

std::size_t PageSize() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t WholePages(std::size_t bytes) {
    return (bytes + PageSize() - 1) / PageSize() * PageSize();
}

// Committed ahead of the bytes in use, so that bytes added a few at a time do not cost a
// system call each: a constant, whatever a count read from a file promises.
constexpr std::size_t kCommitStep = 64 * 1024;

}  // namespace

void PrepareForWriting(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: the partial ones at either end may hold other data.
    const auto page = static_cast<std::uintptr_t>(PageSize());
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (start < end) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

GrowingBlock::GrowingBlock(GrowingBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      committed_(std::exchange(other.committed_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

GrowingBlock& GrowingBlock::operator=(GrowingBlock&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        committed_ = std::exchange(other.committed_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

void GrowingBlock::Reserve(std::size_t bytes) {
    if (bytes <= reserved_) {
        return;
    }
    try {
        Move(bytes);
    } catch (const std::bad_alloc&) {
        // Extend() takes the address space it needs as it goes.
    }
}

unsigned char* GrowingBlock::Extend(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - size_) {
        throw std::bad_alloc();
    }
    const std::size_t end = size_ + bytes;
    if (end > reserved_) {
        Move(std::max({end, 2 * reserved_, kCommitStep}));
    }
    if (end > committed_) {
        const std::size_t target =
            std::min(reserved_, WholePages(std::max(end, committed_ + kCommitStep)));
        // Accessible from now on: the kernel charges these pages, and backs them at once.
        if (::mprotect(data_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0) {
            throw std::bad_alloc();
        }
        PrepareForWriting(data_ + committed_, target - committed_);
        committed_ = target;
    }
    unsigned char* const start = data_ + size_;
    size_ = end;
    return start;
}

void GrowingBlock::Release() {
    if (data_ != nullptr) {
        ::munmap(data_, reserved_);
    }
    data_ = nullptr;
    size_ = committed_ = reserved_ = 0;
}

void GrowingBlock::Move(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - PageSize()) {
        throw std::bad_alloc();
    }
    // Inaccessible pages are address space only: no memory, no commit charge.
    const std::size_t length = WholePages(bytes);
    void* const fresh = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) {
        throw std::bad_alloc();
    }
    GrowingBlock moved;
    moved.data_ = static_cast<unsigned char*>(fresh);
    moved.reserved_ = length;
    if (size_ > 0) {
        std::memcpy(moved.Extend(size_), data_, size_);
    }
    *this = std::move(moved);
}

}  // namespace qrv::platform
