// The reference for `qrv list --json`: the minimal reader, then the same JSON text
// written through one buffer. Usage: min_list ARCHIVE [--no-types]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "bench/minimal_reader.h"

namespace {

// A null firstBytes means the types were not read, so it has to be tested before a row is looked
// up.
std::string_view Label(const qrv::bench::MinimalListing& listing, std::size_t row) {
    if (!listing.firstBytes) {
        return "N/A";
    }
    switch (listing.firstBytes[row]) {
        case 'R':
            return "WAV";
        case 'I':
        case 0xFE:
        case 0xFF:
            return "MP3";
        default:
            return "未知";
    }
}

// The ASCII word printed beside each label.
std::string_view Kind(std::string_view label) {
    // Works from the text that Label returns, so a label changed there must be changed here too,
    // or its kind falls through to "unknown".
    return label == "WAV"   ? "wav"
           : label == "MP3" ? "mp3"
           : label == "N/A" ? "not_read"
                            : "unknown";
}

// Collects the output and writes it in pieces of about 1 MiB. The destructor writes what is left,
// so a Printer must be destroyed normally for the end of the text to appear.
class Printer {
  public:
    ~Printer() { Flush(); }
    Printer& operator<<(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= (1 << 20)) {
            Flush();
        }
        return *this;
    }
    Printer& operator<<(std::int64_t value) {
        // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out
        // of room and its result needs no check.
        char digits[24];
        return *this << std::string_view(digits, std::to_chars(digits, digits + 24, value).ptr);
    }
    void Flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

  private:
    std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--no-types") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: min_list ARCHIVE [--no-types]\n");
        return 2;
    }
    try {
        const auto listing = qrv::bench::ReadMinimal(argv[1], argc == 2);
        // Made only after the read has succeeded, so an archive that cannot be read leaves stdout
        // empty.
        Printer out;
        out << "{\"trailer_offset\": " << listing.trailerOffset
            << ", \"entry_count\": " << listing.entryCount
            << ", \"table_offset\": " << listing.tableOffset << ", \"entries\": [";
        const auto count = static_cast<std::size_t>(listing.entryCount);
        for (std::size_t row = 0; row < count; ++row) {
            const std::int64_t offset = listing.DataOffset(row);
            // An entry ends where the next one's size word starts, and the last ends at the table.
            // The printed size comes from this distance, not from the stored size word. With table
            // {4, 18} and the table offset 32, row 0 has offset 8 and size 18 - 8 = 10, and row 1
            // has 22 and 32 - 22 = 10.
            const std::int64_t next =
                row + 1 < count ? listing.table[row + 1] : std::int64_t{listing.tableOffset};
            out << (row == 0 ? "{\"number\": " : ", {\"number\": ")
                << static_cast<std::int64_t>(row) << ", \"offset\": " << offset
                << ", \"size\": " << next - offset << ", \"type\": \"" << Label(listing, row)
                << "\", \"kind\": \"" << Kind(Label(listing, row)) << "\"}";
        }
        out << "]}\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "min_list: %s\n", error.what());
        return 1;
    }
    return 0;
}
