// Writes a well-formed archive of COUNT entries of SIZE bytes each, for benchmarks.
// Entries alternate between a WAV-like and an MP3-like first byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01,
// which is the order Word in the minimal reader expects.
void PutWord(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_archive OUTPUT COUNT SIZE\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
    // One leading word, then a size word and SIZE bytes per entry. COUNT 2 and SIZE 10 put the
    // table at 4 + 2 * 14 = 32 and the trailer at 40, for a file of 48 bytes.
    const std::uint64_t tableOffset = 4 + count * (4 + size);
    // The minimal reader takes offsets as signed 32-bit words, so the end of the file must stay
    // within that range.
    if (tableOffset + 4 * count + 8 > 0x7fffffffULL) {
        std::fprintf(stderr, "make_archive: archive would pass 2 GiB\n");
        return 2;
    }
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::perror(output.c_str());
        return 1;
    }
    std::vector<unsigned char> block;
    PutWord(block, static_cast<std::uint32_t>(tableOffset + 4 * count));
    std::vector<unsigned char> data(size, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        PutWord(block, static_cast<std::uint32_t>(size));
        // With SIZE 0 the vector is empty and has no first byte to set.
        if (size > 0) {
            data[0] = i % 2 ? 'R' : 'I';
        }
        block.insert(block.end(), data.begin(), data.end());
        if (block.size() > (1 << 20)) {
            std::fwrite(block.data(), 1, block.size(), file);
            block.clear();
        }
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each table word points at an entry's size word, not its data: 4 and 18 in the example
        // above.
        PutWord(block, static_cast<std::uint32_t>(4 + i * (4 + size)));
    }
    PutWord(block, static_cast<std::uint32_t>(count));
    PutWord(block, static_cast<std::uint32_t>(tableOffset));
    std::fwrite(block.data(), 1, block.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
