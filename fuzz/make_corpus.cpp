// Writes the seed corpus: fuzz_make_corpus fuzz/corpus. Each target's inputs are its
// control bytes followed by an archive: well-formed ones, and ones damaged in each
// way the analysis and the changes must cope with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/rollback_record_layout.h"
#include "fuzz/record_model.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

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
constexpr unsigned char kFirstTruncateFails = 0x08;
constexpr unsigned char kSecondSyncFails = 0x15;
constexpr unsigned char kFourthSyncFails = 0x35;  // a change in place: the commit mark's

// Recovery (fuzz_recovery.cpp): flags, the interrupting failure, the appended file (a
// length byte and its bytes), the record (2 length bytes and its bytes), the archive.
constexpr unsigned char kRealAppend = 0x01;
constexpr unsigned char kStampIdentity = 0x02;
constexpr unsigned char kReseal = 0x04;
constexpr unsigned char kResealCommitted = 0x0C;
constexpr unsigned char kManyEntries = 0xF0;
// With kRealAppend, the change made in place instead of the append.
constexpr unsigned char kRealReplace = 0x10;
constexpr unsigned char kRealDeletion = 0x20;
// The interrupting failure: the kind of call (kInterrupting) and which one fails first.
enum Interrupting : unsigned char { kWrite, kSync, kRead, kUnlink, kAllocate, kTruncate = 7 };
constexpr unsigned char Interruption(Interrupting kind, int n, bool once = false) {
    return static_cast<unsigned char>(kind | (n - 1) << 3 | (once ? 0x40 : 0));
}

// Edits of a record (fuzz::EditRecord): the field, and the number added to it.
enum RecordField : unsigned char {
    kInode = 1,
    kOldLength = 5,
    kNewLength = 6,
    kHeaderWord = 7,
    kNewHeaderWord = 8,
    kTailOffset = 9,
    kWriteEnd = 11,
    kHashOffset = 12,
    kBodyByte = 15,
};
// The same in a version 4 record: its kind, its first range's offset and length, and
// a byte after its header.
constexpr unsigned char kKind4 = 9;
constexpr unsigned char kFirstRangeOffset4 = 14;
constexpr unsigned char kFirstRangeLength4 = 15;
constexpr unsigned char kBodyByte4 = 16;
// With kReseal: the seal made with a key that is not the user's.
constexpr unsigned char kForged = 0x80;

// The key the seeds' records are sealed with, the same on every run (the target
// seals them again with the user's own where the flags say so).
qrv::core::RecordKey SeedKey() {
    return qrv::core::RecordKey{};
}
Bytes Edit(RecordField field, std::int16_t delta) {
    const auto bits = static_cast<std::uint16_t>(delta);
    return Bytes{field, static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8)};
}

Bytes RecoveryInput(unsigned char flags, unsigned char interruption, const Bytes& appended,
                    const Bytes& record, const Bytes& archive) {
    Bytes bytes =
        Control({flags, interruption, static_cast<unsigned char>(appended.size())}, appended);
    const Bytes recordLength{static_cast<unsigned char>(record.size()),
                             static_cast<unsigned char>(record.size() >> 8)};
    for (const Bytes* part : {&recordLength, &record, &archive}) {
        bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return bytes;
}

// A record of a real change that failed from its second write on (a deletion: from its
// third, the commit mark's), beside the part written archive it left (after a shape
// byte). The record's identity is cleared and it is resealed, so that the seed is the
// same on every run: the target stamps the identity of the archive it writes.
struct LeftRecord {
    Bytes record;
    Bytes archive;
};
LeftRecord RecordOfAnInterruptedChange(qrv::fuzz::Change change, const Bytes& archive,
                                       const Bytes& file) {
    qrv::fuzz::WriteInputFiles(archive, file);
    const qrv::fuzz::InterruptedAppend append = qrv::fuzz::InterruptChange(
        change, qrv::platform::Call::Write, change == qrv::fuzz::Change::DeleteLast ? 3 : 2, true);
    if (!append.failed || !append.record) {
        std::fprintf(stderr, "the interrupted change left no record\n");
        std::exit(1);
    }
    LeftRecord left{*append.record, Bytes{0}};
    qrv::fuzz::ClearIdentity(left.record);
    qrv::fuzz::Reseal(left.record, false, SeedKey());
    const Bytes halfWritten = qrv::test::ReadFile(qrv::fuzz::ArchivePath());
    left.archive.insert(left.archive.end(), halfWritten.begin(), halfWritten.end());
    return left;
}

// The same record as earlier releases wrote it (version 1 or 2): the lengths, the
// header word, where the tail lies (and in version 2 the hashed range), the tail and a
// checksum, which makes it read back whole.
Bytes ToEarlierVersion(const Bytes& record, int version) {
    namespace layout = qrv::core::rollback_layout;
    namespace v1 = layout::v1;
    namespace v2 = layout::v2;
    namespace v3 = layout::v3;
    const bool one = version == 1;
    Bytes old(one ? layout::kMagic1 : layout::kMagic2,
              (one ? layout::kMagic1 : layout::kMagic2) + layout::kMagicSize);
    old.resize(static_cast<std::size_t>(one ? v1::kHeaderSize : v2::kHeaderSize));
    auto copy = [&](layout::Field from, layout::Field to) {
        std::copy(record.begin() + from.at, record.begin() + from.End(), old.begin() + to.at);
    };
    if (one) {
        copy(v3::kOldLength, v1::kOldLength);
        copy(v3::kNewLength, v1::kNewLength);
        copy(v3::kHeaderWord, v1::kHeaderWord);
        copy(v3::kTailOffset, v1::kTailOffset);
        copy(v3::kTailLength, v1::kTailLength);
    } else {
        for (const auto& [from, to] : {std::pair{v3::kOldLength, v2::kOldLength},
                                       {v3::kNewLength, v2::kNewLength},
                                       {v3::kHeaderWord, v2::kHeaderWord},
                                       {v3::kTailOffset, v2::kTailOffset},
                                       {v3::kTailLength, v2::kTailLength},
                                       {v3::kHashOffset, v2::kHashOffset},
                                       {v3::kHashLength, v2::kHashLength},
                                       {v3::kHash, v2::kHash}}) {
            copy(from, to);
        }
    }
    std::int64_t tailLength = 0;
    for (int i = 7; i >= 0; --i) {
        tailLength = tailLength << 8 | record[static_cast<std::size_t>(v3::kTailLength.at + i)];
    }
    old.insert(old.end(), record.begin() + v3::kHeaderSize,
               record.begin() + v3::kHeaderSize + tailLength);
    old.resize(old.size() + layout::kChecksumSize);
    qrv::fuzz::Reseal(old, false, SeedKey());
    return old;
}

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    qrv::test::WriteFile((folder / name).string(), bytes);
}

// Entries' bytes for fuzz_media: small sounds of each sample format the WAV reader
// gives, MP3s whole and cut short, and what is no sound or no supported one.
std::map<std::string, Bytes> Sounds() {
    using qrv::test::MakeWav;
    using qrv::test::Sine;
    std::map<std::string, Bytes> sounds;
    sounds["wav-8000-16-mono"] = MakeWav(8000, 16, 1, 400, Sine(440, 8000));
    sounds["wav-8000-8-stereo"] = MakeWav(8000, 8, 2, 300, Sine(440, 8000, 0.5));
    sounds["wav-8000-24-stereo"] = MakeWav(8000, 24, 2, 200, Sine(440, 8000));
    sounds["wav-8000-32-mono"] = MakeWav(8000, 32, 1, 200, Sine(440, 8000));
    Bytes wav = MakeWav(8000, 16, 1, 400, Sine(440, 8000));
    sounds["wav-cut-in-its-data"] = Bytes(wav.begin(), wav.begin() + 300);
    Bytes unknownCoding = wav;
    unknownCoding[20] = 0x77;  // the format tag
    unknownCoding[21] = 0x77;
    sounds["wav-unknown-coding"] = unknownCoding;
    const Bytes mp3 = qrv::test::SoundFile("tone-1500ms.mp3");
    sounds["mp3-8k-mono"] = mp3;
    sounds["mp3-cut-in-half"] = Bytes(mp3.begin(), mp3.begin() + mp3.size() / 2);
    const Bytes stereo = qrv::test::SoundFile("tone-500ms-stereo-128k.mp3");
    sounds["mp3-128k-stereo-start"] = Bytes(stereo.begin(), stereo.begin() + 4000);
    const std::string text = "not a sound, just words\n";
    sounds["junk-text"] = Bytes(text.begin(), text.end());
    sounds["junk-riff-header-only"] = Bytes(wav.begin(), wav.begin() + 12);
    sounds["empty"] = Bytes{};
    return sounds;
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

    // Changes that keep every entry in its place are made in the archive itself: the
    // last entries deleted, an entry replaced by as many bytes; with a failure at each
    // step (the record's sync, a write, the commit mark's sync, the cut, the removal).
    const std::map<std::string, unsigned char> inPlaceFaults{
        {"", kNoFault},
        {"-record-sync-fails", kFirstSyncFails},
        {"-folder-sync-fails", kSecondSyncFails},
        {"-write-fails", kFirstWriteFails},
        {"-second-write-fails", kSecondWriteFails},
        {"-commit-sync-fails", kFourthSyncFails},
        {"-truncate-fails", kFirstTruncateFails},
        {"-unlink-fails", kFirstUnlinkFails},
    };
    for (const auto& [suffix, fault] : inPlaceFaults) {
        Write(deletion, "in-place-sample-last-two" + suffix,
              Control({3, 0, 2, fault}, r.at("sample-entries")));
        Write(replace, "in-place-sample-row-2" + suffix,
              Control({2, 0, fault}, WithFile(Bytes(300, 'n'), r.at("sample-entries"))));
    }
    Write(deletion, "in-place-many-last-seven",
          Control({33, 0, 7, kNoFault}, r.at("many-small-entries")));
    Write(deletion, "in-place-built-last", Control({1, 0, 1, kNoFault}, r.at("built")));
    Write(replace, "in-place-sample-row-0",
          Control({0, 0, kNoFault}, WithFile({'W', 'A', 'V', 'E'}, r.at("sample-entries"))));
    Write(replace, "in-place-many-row-39",
          Control({39, 0, kNoFault}, WithFile({1, 2, 3}, r.at("many-small-entries"))));

    // Import: failure, file count, each file as a name byte (number; top bits the name's
    // form: WAV, MP3, leading zero, trailing "~") and a length byte and its bytes.
    const auto import = corpus / "fuzz_import";
    const auto files = [](unsigned char fault, std::initializer_list<Bytes> list,
                          const Bytes& archive) {
        Bytes bytes{fault, static_cast<unsigned char>(list.size())};
        for (const Bytes& file : list) {
            bytes.insert(bytes.end(), file.begin(), file.end());
        }
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        return bytes;
    };
    const Bytes wav1{1, 4, 'R', 'I', 'F', 'F'};
    const Bytes mp3Five{0x45, 3, 'I', 'D', '3'};  // 5.MP3
    const Bytes wav5{5, 2, 1, 2};
    const Bytes wav6{6, 0};
    const Bytes leadingZero{0x81, 1, 9};  // 01.WAV
    const Bytes tilde{0xC2, 1, 9};        // 2.WAV~
    Write(import, "sample-replace-and-append",
          files(kNoFault, {wav1, wav5, wav6, leadingZero, tilde}, r.at("sample-entries")));
    Write(import, "sample-two-for-one-number",
          files(kNoFault, {wav5, mp3Five}, r.at("sample-entries")));
    Write(import, "sample-gap", files(kNoFault, {wav6}, r.at("sample-entries")));
    Write(import, "sample-only-ignored",
          files(kNoFault, {leadingZero, tilde}, r.at("sample-entries")));
    const Bytes sameWav0{0, 4, 'R', 'I', 'F', 'F'};  // entry 0's bytes
    Write(import, "sample-unchanged", files(kNoFault, {sameWav0, tilde}, r.at("sample-entries")));
    Write(import, "sample-unchanged-beside-replaced",
          files(kNoFault, {sameWav0, wav1}, r.at("sample-entries")));
    Write(import, "worked-example-replace", files(kNoFault, {wav1}, r.at("worked-example")));
    Write(import, "empty-append", files(kNoFault, {Bytes{0, 1, 7}}, r.at("empty")));
    Write(import, "built-replace", files(kNoFault, {wav1, Bytes{3, 0}}, r.at("built")));
    Write(import, "sample-write-fails",
          files(kSecondWriteFails, {wav1, wav5}, r.at("sample-entries")));
    Write(import, "sample-rename-fails",
          files(kFirstRenameFails, {wav1, wav5}, r.at("sample-entries")));
    Write(import, "sample-unlink-fails", files(kFirstUnlinkFails, {wav1}, r.at("sample-entries")));
    Write(import, "damaged-size-word-row-1", files(kNoFault, {wav1}, r.at("damaged-size-word")));
    Write(import, "damaged-size-word-row-0",
          files(kNoFault, {Bytes{0, 1, 1}}, r.at("damaged-size-word")));
    Write(import, "damaged-trailing-bytes",
          files(kNoFault, {wav1}, r.at("damaged-trailing-bytes")));

    // In place: entries 0 and 3 replaced by as many bytes, alone and with 5.WAV appended.
    const Bytes sameSizeWav0{0, 4, 'W', 'A', 'V', 'E'};
    const Bytes sameSizeWav3{3, 3, 'M', 'P', '3'};
    for (const auto& [suffix, fault] : inPlaceFaults) {
        Write(import, "in-place-sample-same-sizes" + suffix,
              files(fault, {sameSizeWav0, sameSizeWav3}, r.at("sample-entries")));
        Write(import, "in-place-sample-same-sizes-and-append" + suffix,
              files(fault, {sameSizeWav0, sameSizeWav3, wav5}, r.at("sample-entries")));
    }
    Write(import, "in-place-sample-same-size-beside-unchanged",
          files(kNoFault, {sameWav0, sameSizeWav3, tilde}, r.at("sample-entries")));

    // Recovery: real appends interrupted at each step, then records on their own.
    const auto recovery = corpus / "fuzz_recovery";
    const Bytes& sample = r.at("sample-entries");
    const std::map<std::string, unsigned char> interruptions{
        {"writes-fail-from-the-second", Interruption(kWrite, 2)},
        {"writes-fail-from-the-commit-mark", Interruption(kWrite, 3)},
        {"syncs-fail", Interruption(kSync, 1)},
        {"commit-mark-sync-fails", Interruption(kSync, 2)},
        {"reads-fail", Interruption(kRead, 1)},
        {"record-removal-fails", Interruption(kUnlink, 1)},
        {"allocation-fails-once", Interruption(kAllocate, 1, true)},
    };
    for (const auto& [name, interruption] : interruptions) {
        Write(recovery, "append-" + name,
              RecoveryInput(kRealAppend, interruption, riff, {}, sample));
    }
    Write(recovery, "append-of-a-built-archive",
          RecoveryInput(kRealAppend, Interruption(kWrite, 2), riff, {}, r.at("built")));
    Write(recovery, "append-record-marked-committed",
          RecoveryInput(kRealAppend | kResealCommitted, Interruption(kWrite, 2), riff, {}, sample));
    // Edited records: each given the archive's identity and resealed, unless the edit
    // is of the identity itself.
    const std::map<std::string, Bytes> edits{
        {"old-length-raised", Edit(kOldLength, 3)},
        {"old-length-lowered", Edit(kOldLength, -1)},
        {"new-length-lowered", Edit(kNewLength, -100)},
        {"header-word-changed", Edit(kHeaderWord, 1)},
        {"tail-offset-lowered", Edit(kTailOffset, -4)},
        {"hash-range-moved", Edit(kHashOffset, -4)},
        {"new-header-word-changed", Edit(kNewHeaderWord, 1)},
        {"write-end-lowered", Edit(kWriteEnd, -1)},
        {"tail-byte-flipped", Edit(kBodyByte, 5)},
        {"block-hash-flipped", Edit(kBodyByte, -1)},
    };
    for (const auto& [name, edit] : edits) {
        Write(recovery, "append-record-" + name,
              RecoveryInput(kRealAppend | kStampIdentity | kReseal, Interruption(kWrite, 2), riff,
                            edit, sample));
    }
    Write(recovery, "append-record-of-another-inode",
          RecoveryInput(kRealAppend | kReseal, Interruption(kWrite, 2), riff, Edit(kInode, 1),
                        sample));
    Write(recovery, "append-to-half-a-million-entries",
          RecoveryInput(kRealAppend | kManyEntries, Interruption(kWrite, 2), riff, {},
                        r.at("empty")));

    // Changes made in place (version 4 records): the last entry with bytes replaced by
    // as many, and the last two entries deleted, interrupted at each step; marked
    // committed; and edited.
    for (const auto& [name, interruption] : interruptions) {
        Write(recovery, "replace-in-place-" + name,
              RecoveryInput(kRealAppend | kRealReplace, interruption, riff, {}, sample));
        Write(recovery, "delete-in-place-" + name,
              RecoveryInput(kRealAppend | kRealDeletion, interruption, riff, {}, sample));
    }
    Write(recovery, "delete-in-place-truncate-fails",
          RecoveryInput(kRealAppend | kRealDeletion, Interruption(kTruncate, 1), riff, {}, sample));
    Write(recovery, "delete-in-place-record-marked-committed",
          RecoveryInput(kRealAppend | kRealDeletion | kResealCommitted, Interruption(kWrite, 3),
                        riff, {}, sample));
    Write(recovery, "replace-in-place-record-marked-committed",
          RecoveryInput(kRealAppend | kRealReplace | kResealCommitted, Interruption(kWrite, 2),
                        riff, {}, sample));
    const std::map<std::string, Bytes> edits4{
        {"kind-changed", Edit(static_cast<RecordField>(kKind4), 1)},
        {"range-moved", Edit(static_cast<RecordField>(kFirstRangeOffset4), 4)},
        {"range-shortened", Edit(static_cast<RecordField>(kFirstRangeLength4), -1)},
        {"old-byte-flipped", Edit(static_cast<RecordField>(kBodyByte4), 40)},
        {"new-length-lowered", Edit(kNewLength, -4)},
        {"new-header-word-changed", Edit(kNewHeaderWord, 1)},
    };
    for (const auto& [name, edit] : edits4) {
        Write(recovery, "delete-in-place-record-" + name,
              RecoveryInput(kRealAppend | kRealDeletion | kStampIdentity | kReseal,
                            Interruption(kWrite, 3), riff, edit, sample));
        Write(recovery, "replace-in-place-record-" + name,
              RecoveryInput(kRealAppend | kRealReplace | kStampIdentity | kReseal,
                            Interruption(kWrite, 2), riff, edit, sample));
    }
    for (const auto& [name, change] : {std::pair{"replace", qrv::fuzz::Change::Replace},
                                       std::pair{"delete", qrv::fuzz::Change::DeleteLast}}) {
        const LeftRecord inPlace =
            RecordOfAnInterruptedChange(change, a.at("sample-entries"), riff);
        const std::string prefix = std::string("record-of-a-") + name + "-in-place";
        Write(recovery, prefix,
              RecoveryInput(kStampIdentity | kReseal, 0, {}, inPlace.record, inPlace.archive));
        Write(recovery, prefix + "-committed",
              RecoveryInput(kStampIdentity | kResealCommitted, 0, {}, inPlace.record,
                            inPlace.archive));
        Write(
            recovery, prefix + "-forged",
            RecoveryInput(kStampIdentity | kReseal, kForged, {}, inPlace.record, inPlace.archive));
        Write(recovery, prefix + "-of-another-file",
              RecoveryInput(kReseal, 0, {}, inPlace.record, inPlace.archive));
    }

    const LeftRecord left =
        RecordOfAnInterruptedChange(qrv::fuzz::Change::Append, a.at("sample-entries"), riff);
    Write(recovery, "record-of-this-archive",
          RecoveryInput(kStampIdentity | kReseal, 0, {}, left.record, left.archive));
    Write(recovery, "record-of-this-archive-committed",
          RecoveryInput(kStampIdentity | kResealCommitted, 0, {}, left.record, left.archive));
    Write(recovery, "record-of-another-file",
          RecoveryInput(kReseal, 0, {}, left.record, left.archive));
    Write(recovery, "record-forged",
          RecoveryInput(kStampIdentity | kReseal, kForged, {}, left.record, left.archive));
    Write(recovery, "record-forged-committed",
          RecoveryInput(kStampIdentity | kResealCommitted, kForged, {}, left.record, left.archive));
    Write(recovery, "record-version-1",
          RecoveryInput(kStampIdentity | kReseal, 0, {}, ToEarlierVersion(left.record, 1),
                        left.archive));
    Write(recovery, "record-version-2",
          RecoveryInput(kStampIdentity | kReseal, 0, {}, ToEarlierVersion(left.record, 2),
                        left.archive));
    Write(recovery, "record-version-2-committed",
          RecoveryInput(kStampIdentity | kResealCommitted, 0, {}, ToEarlierVersion(left.record, 2),
                        left.archive));
    Bytes unknownMark = left.record;
    unknownMark[qrv::core::rollback_layout::v3::kMark.at] = 1;
    Write(recovery, "record-unknown-mark",
          RecoveryInput(kStampIdentity | kReseal, 0, {}, unknownMark, left.archive));
    const Bytes cutShort(left.record.begin(), left.record.end() - 10);
    Write(recovery, "record-cut-short",
          RecoveryInput(kStampIdentity, 0, {}, cutShort, left.archive));
    Write(recovery, "not-a-record",
          RecoveryInput(0, 0, {}, Bytes{'Q', 'R', 'V', 'R', 'B', 'K', '0', '3', 0},
                        r.at("worked-example")));

    for (const auto& [name, bytes] : Sounds()) {
        Write(corpus / "fuzz_media", name, bytes);
    }
    return 0;
}
