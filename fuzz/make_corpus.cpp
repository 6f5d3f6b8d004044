// Writes the seed corpus: fuzz_make_corpus fuzz/corpus. Each target's inputs are its
// control bytes followed by an archive: well-formed ones, and ones damaged in each
// way the analysis and the changes must cope with.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using qrv::test::BuildArchive;
using qrv::test::Bytes;
using qrv::test::GetWord;
using qrv::test::PutWord;

// The worked example with four bytes between the header word and the first entry.
Bytes FirstEntryNotAtFour() {
    Bytes bytes = qrv::test::WorkedExample();
    bytes.insert(bytes.begin() + 4, {0, 0, 0, 0});
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{21}, std::size_t{25}, std::size_t{33}}) {
        PutWord(bytes, at, GetWord(bytes, at) + 4);
    }
    return bytes;
}

std::map<std::string, Bytes> Archives() {
    std::map<std::string, Bytes> archives;
    const Bytes worked = qrv::test::WorkedExample();  // table at 17, trailer at 25
    archives["worked-example"] = worked;
    archives["empty"] = BuildArchive({});
    archives["sample-entries"] = BuildArchive(
        {Bytes{'R', 'I', 'F', 'F'}, Bytes{}, Bytes(300, 0xFF), Bytes{'I', 'D', '3'}, Bytes{}});
    std::vector<Bytes> small;
    for (int i = 0; i < 40; ++i) {
        const unsigned char first[] = {'R', 'I', 0xFE, 'x'};
        small.push_back(Bytes(static_cast<std::size_t>(i % 4), first[i % 4]));
    }
    archives["many-small-entries"] = BuildArchive(small);

    Bytes damaged = worked;
    PutWord(damaged, 0, 1000);
    archives["damaged-trailer-offset"] = damaged;
    damaged = worked;
    PutWord(damaged, 4, 5);
    archives["damaged-size-word"] = damaged;
    damaged = worked;
    damaged.insert(damaged.end(), {0, 0, 0});
    archives["damaged-trailing-bytes"] = damaged;
    damaged = worked;
    PutWord(damaged, 21, 40);
    archives["damaged-table-value"] = damaged;
    damaged = worked;
    PutWord(damaged, 25, -1);
    archives["damaged-negative-count"] = damaged;
    archives["damaged-first-entry"] = FirstEntryNotAtFour();
    archives["too-short"] = Bytes{4, 0, 0, 0, 0};
    return archives;
}

Bytes Control(std::initializer_list<unsigned char> control, const Bytes& rest) {
    Bytes bytes(control);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Control bytes for an additional file: its length (2 bytes) then its bytes.
Bytes WithFile(const Bytes& file, const Bytes& archive) {
    Bytes bytes;
    PutWord(bytes, 0, static_cast<std::int32_t>(file.size()));
    bytes.resize(2);
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return bytes;
}

// Failure choices (fuzz_support.h ChooseFault): low nibble the kind of call + 1.
constexpr unsigned char kNoFault = 0x00;
constexpr unsigned char kFirstWriteFails = 0x04;
constexpr unsigned char kFirstSyncFails = 0x05;
constexpr unsigned char kFirstRenameFails = 0x06;
constexpr unsigned char kSecondWriteFails = 0x14;
constexpr unsigned char kFirstAllocateFails = 0x09;
constexpr unsigned char kFirstUnlinkFails = 0x0A;

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    qrv::test::WriteFile((folder / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    const std::map<std::string, Bytes> a = Archives();

    // The changes read the archive after a shape byte (fuzz_support.h ReadArchive):
    // these as they stand, and one built from entries.
    std::map<std::string, Bytes> r;
    for (const auto& [name, bytes] : a) {
        Write(corpus / "fuzz_analysis", name, bytes);
        r[name] = Bytes{0};
        r[name].insert(r[name].end(), bytes.begin(), bytes.end());
    }
    r["built"] = Bytes{1, 3, 'R', 'I', 'F', 0, 5, 'I', 'D', '3', 0, 0, 1, 0xFF, 0};

    // Delete: first row (2 bytes), run (count in bits 0-2, bit 7 a gap), failure.
    const auto deletion = corpus / "fuzz_delete";
    Write(deletion, "worked-example-row-0", Control({0, 0, 1, kNoFault}, r.at("worked-example")));
    Write(deletion, "worked-example-all", Control({0, 0, 2, kNoFault}, r.at("worked-example")));
    Write(deletion, "sample-rows-1-3", Control({1, 0, 3, kNoFault}, r.at("sample-entries")));
    Write(deletion, "sample-last-row", Control({4, 0, 1, kNoFault}, r.at("sample-entries")));
    Write(deletion, "sample-gap", Control({1, 0, 0x83, kNoFault}, r.at("sample-entries")));
    Write(deletion, "many-rows-10-16", Control({10, 0, 7, kNoFault}, r.at("many-small-entries")));
    Write(deletion, "built-rows-1-2", Control({1, 0, 2, kNoFault}, r.at("built")));
    Write(deletion, "empty-row-0", Control({0, 0, 1, kNoFault}, r.at("empty")));
    Write(deletion, "sample-write-fails",
          Control({1, 0, 2, kFirstWriteFails}, r.at("sample-entries")));
    Write(deletion, "sample-rename-fails",
          Control({1, 0, 2, kFirstRenameFails}, r.at("sample-entries")));
    Write(deletion, "damaged-size-word-row-1",
          Control({1, 0, 1, kNoFault}, r.at("damaged-size-word")));
    Write(deletion, "damaged-trailing-bytes",
          Control({0, 0, 1, kNoFault}, r.at("damaged-trailing-bytes")));
    Write(deletion, "damaged-first-entry",
          Control({0, 0, 1, kNoFault}, r.at("damaged-first-entry")));

    // Replace: row (2 bytes, bit 15 also the next row), failure, additional file.
    const auto replace = corpus / "fuzz_replace";
    const Bytes riff{'R', 'I', 'F', 'F', 1, 2, 3, 4};
    Write(replace, "worked-example-row-0",
          Control({0, 0, kNoFault}, WithFile(riff, r.at("worked-example"))));
    Write(replace, "worked-example-row-1-empty",
          Control({1, 0, kNoFault}, WithFile({}, r.at("worked-example"))));
    Write(replace, "sample-row-2",
          Control({2, 0, kNoFault}, WithFile(Bytes(10, 0xFE), r.at("sample-entries"))));
    Write(replace, "sample-two-rows",
          Control({1, 0x80, kNoFault}, WithFile(riff, r.at("sample-entries"))));
    Write(replace, "built-row-3", Control({3, 0, kNoFault}, WithFile(riff, r.at("built"))));
    Write(replace, "empty-row-0", Control({0, 0, kNoFault}, WithFile(riff, r.at("empty"))));
    Write(replace, "sample-sync-fails",
          Control({3, 0, kFirstSyncFails}, WithFile(riff, r.at("sample-entries"))));
    Write(replace, "sample-write-fails",
          Control({0, 0, kSecondWriteFails}, WithFile(riff, r.at("sample-entries"))));
    Write(replace, "damaged-size-word-row-1",
          Control({1, 0, kNoFault}, WithFile(riff, r.at("damaged-size-word"))));
    Write(replace, "damaged-trailing-bytes",
          Control({0, 0, kNoFault}, WithFile(riff, r.at("damaged-trailing-bytes"))));
    Write(replace, "damaged-first-entry",
          Control({1, 0, kNoFault}, WithFile(riff, r.at("damaged-first-entry"))));

    // Append: failure, additional file.
    const auto append = corpus / "fuzz_append";
    Write(append, "worked-example",
          Control({kNoFault}, WithFile({'I', 'D', '3', 0}, r.at("worked-example"))));
    Write(append, "empty", Control({kNoFault}, WithFile(riff, r.at("empty"))));
    Write(append, "built", Control({kNoFault}, WithFile(riff, r.at("built"))));
    Write(append, "sample-empty-file", Control({kNoFault}, WithFile({}, r.at("sample-entries"))));
    Write(append, "many-small-entries",
          Control({kNoFault}, WithFile(Bytes(100, 'x'), r.at("many-small-entries"))));
    Write(append, "sample-allocate-fails",
          Control({kFirstAllocateFails}, WithFile(riff, r.at("sample-entries"))));
    Write(append, "sample-write-fails",
          Control({kSecondWriteFails}, WithFile(riff, r.at("sample-entries"))));
    Write(append, "damaged-trailing-bytes",
          Control({kNoFault}, WithFile(riff, r.at("damaged-trailing-bytes"))));
    Write(append, "damaged-size-word",
          Control({kNoFault}, WithFile(riff, r.at("damaged-size-word"))));
    Write(append, "damaged-first-entry",
          Control({kNoFault}, WithFile(riff, r.at("damaged-first-entry"))));
    Write(append, "sample-unlink-fails",
          Control({kFirstUnlinkFails}, WithFile(riff, r.at("sample-entries"))));
    Write(deletion, "sample-unlink-fails",
          Control({1, 0, 2, kFirstUnlinkFails}, r.at("sample-entries")));
    Write(replace, "sample-unlink-fails",
          Control({2, 0, kFirstUnlinkFails}, WithFile(riff, r.at("sample-entries"))));
    return 0;
}
