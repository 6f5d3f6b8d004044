#pragma once

#include <cstddef>

namespace qrv::platform {

// Has the kernel back [data, data + bytes) with memory at once, in one call, rather
// than by a page fault at the first write to each page (costly in some virtual
// machines). For a large block about to be filled; a hint: failures are ignored.
void PrepareForWriting(void* data, std::size_t bytes);

// Bytes that grow at their end, with memory committed only as they grow. Address space
// can be reserved at once for as much as a count read from a file promises: it costs
// no memory (not even in the kernel's commit charge), and growth up to it moves
// nothing. Memory is then committed, and backed at once, for each piece as it is added.
// New bytes read as zero.
class GrowingBlock {
  public:
    GrowingBlock() = default;
    ~GrowingBlock() { Release(); }
    GrowingBlock(GrowingBlock&& other) noexcept;
    GrowingBlock& operator=(GrowingBlock&& other) noexcept;
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;

    unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Reserves address space for `bytes` in all. A hint: where that much address space
    // cannot be had, growth takes it later piece by piece.
    void Reserve(std::size_t bytes);
    // Adds `bytes` zero bytes at the end and returns where they start; throws
    // std::bad_alloc when the memory cannot be had.
    unsigned char* Extend(std::size_t bytes);
    // Gives back the memory and the address space: Size() is 0 again.
    void Release();

  private:
    // Moves the contents into a fresh reservation of `bytes`.
    void Move(std::size_t bytes);

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;       // bytes in use
    std::size_t committed_ = 0;  // whole pages from data_, readable and writable
    std::size_t reserved_ = 0;   // whole pages from data_, the rest inaccessible
};

}  // namespace qrv::platform
