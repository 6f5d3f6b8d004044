/*
 * Lists an archive by following its offsets with positioned reads. The word at offset 0 locates
 * the trailer, whose two words give the entry count and the table's offset. The table must be in
 * memory before the first bytes are read, because DataOffset looks each position up in it. A
 * failed open or read throws, and the descriptor is closed on the way out.
 */
#include "bench/minimal_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace qrv::bench {
namespace {

// Owns the descriptor. Copying is deleted because two owners would close the same number twice.
class Fd {
  public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    // pread may return fewer bytes than asked, so it repeats until the count is met. End of file
    // before then is an error, while a count of 0 reads nothing, as for an empty table.
    void ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
        auto* bytes = static_cast<unsigned char*>(buffer);
        while (count > 0) {
            const ssize_t got = ::pread(fd_, bytes, count, offset);
            if (got <= 0) {
                throw std::runtime_error("read outside the file");
            }
            bytes += got;
            offset += got;
            count -= static_cast<std::size_t>(got);
        }
    }

  private:
    int fd_;
};

// The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more gives a
// negative result without a signed shift.
std::int32_t Word(const unsigned char* bytes) {
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

}  // namespace

MinimalListing ReadMinimal(const std::string& path, bool types) {
    const Fd file(path);
    MinimalListing listing;
    unsigned char word[8];
    file.ReadAt(0, word, 4);
    listing.trailerOffset = Word(word);
    file.ReadAt(listing.trailerOffset, word, 8);
    listing.entryCount = Word(word);
    listing.tableOffset = Word(word + 4);
    // Must come before the cast to size_t, which would turn -1 into an enormous count.
    if (listing.entryCount < 0) {
        throw std::runtime_error("negative entry count");
    }

    const auto count = static_cast<std::size_t>(listing.entryCount);
    listing.table.reset(new std::int32_t[count]);
    file.ReadAt(listing.tableOffset, listing.table.get(), count * 4);
    if (types) {
        listing.firstBytes.reset(new unsigned char[count]);
        for (std::size_t i = 0; i < count; ++i) {
            file.ReadAt(listing.DataOffset(i), &listing.firstBytes[i], 1);
        }
    }
    return listing;
}

}  // namespace qrv::bench
