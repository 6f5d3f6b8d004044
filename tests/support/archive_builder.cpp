/*
 * Builds archives in memory for tests and writes sparse files to disk. An archive starts with a
 * word holding the trailer's offset, followed by the length-prefixed entries, the table of entry
 * offsets, and a trailer with the entry count and the table's offset. The words in both kinds of
 * output are encoded by PutWord.
 */
#include "tests/support/archive_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace qrv::test {

// Grows the buffer when the word runs past its end, so an offset equal to bytes.size() appends;
// BuildArchive relies on that.
void PutWord(Bytes& bytes, std::size_t offset, std::int32_t value) {
    if (bytes.size() < offset + 4) {
        bytes.resize(offset + 4);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// at() throws std::out_of_range when the word isn't wholly inside the buffer.
std::int32_t GetWord(const Bytes& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = bits << 8 | bytes.at(offset + i);
    }
    return static_cast<std::int32_t>(bits);
}

Bytes BuildArchive(const std::vector<Bytes>& entries) {
    // Holds the place of the trailer offset, which is known only once the entries and table are
    // laid out.
    Bytes bytes(4);
    std::vector<std::int32_t> table;
    for (const Bytes& entry : entries) {
        table.push_back(static_cast<std::int32_t>(bytes.size()));
        PutWord(bytes, bytes.size(), static_cast<std::int32_t>(entry.size()));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    const auto tableOffset = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t value : table) {
        PutWord(bytes, bytes.size(), value);
    }
    const auto trailerOffset = static_cast<std::int32_t>(bytes.size());
    PutWord(bytes, bytes.size(), static_cast<std::int32_t>(entries.size()));
    PutWord(bytes, bytes.size(), tableOffset);
    PutWord(bytes, 0, trailerOffset);
    return bytes;
}

Bytes WorkedExample() {
    return BuildArchive({{'R', 'I', 'F'}, {'I', 'D'}});
}

void WriteSparseFile(const std::string& path, std::int64_t length,
                     const std::vector<WordAt>& words) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failure is carried in this flag, so the descriptor is closed before the throw below.
    bool written = fd >= 0 && ::ftruncate(fd, length) == 0;
    for (const WordAt& word : words) {
        Bytes bytes;
        PutWord(bytes, 0, word.value);
        written = written && ::pwrite(fd, bytes.data(), bytes.size(), word.offset) == 4;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        throw std::runtime_error("cannot write the sparse file " + path);
    }
}

}  // namespace qrv::test
