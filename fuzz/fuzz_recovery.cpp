// Recovers an archive with a rollback record beside it, as the next analysis or change
// does after a change made in place was killed. Input: flags (1 byte), the failure that
// interrupts a real change (1 byte), the file's length (1 byte) and bytes, the record's
// length (2 bytes, little-endian) and bytes, then the archive (fuzz::ReadArchive).
//
// Flags: bit 0, a real change: bits 4-5 choose it (1: the last entry with bytes
// replaced by as many of the file's, 2: the last two entries deleted, else the file
// appended), and the failure (bits 0-2 the kind of call, kInterrupting; bits 3-5 which
// call, from the moment the archive starts to change; bit 6 that call only, else every
// later one too) leaves the archive part written beside its record; the input's
// record bytes are edits of that record, three bytes each (fuzz::EditRecord: a field,
// and a 16-bit number added to it), or are the record when the change left none. Bit
// 1: the record is given the archive's identity. Bit 2: its checksum (earlier
// releases' records) or its seal is made right again, and with bit 3 its commit mark;
// the seal is made with the user's key, or, with bit 7 of the failure byte, with
// another key: a forged record. High nibble 15, with bit 0: a well-formed archive
// first gets half a million empty entries, so that the record is larger than recovery
// may hold in memory (appended to).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "core/record_key.h"
#include "core/recovery.h"
#include "core/rollback_record.h"
#include "fuzz/record_model.h"
#include "platform/error.h"
#include "tests/support/archive_builder.h"

// Every allocation of the program is counted, so that the most it held at once while
// recovering can be judged. Sizes are the allocator's own (malloc_usable_size), the same
// when a block is counted and when it is given back.
namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* CountedAllocation(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t usable = malloc_usable_size(block);
    const std::size_t now = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block;
}

void CountedFree(void* block) noexcept {
    if (block != nullptr) {
        liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    CountedFree(block);
}
void operator delete[](void* block) noexcept {
    CountedFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    CountedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}

namespace {

using namespace qrv;
using fuzz::Bytes;
using fuzz::Check;
using Mark = core::RollbackRecord::Mark;

// What recovery may hold in memory at once beyond what it held before, whatever the
// size of the record and the archive: records are read and put back in chunks.
constexpr std::size_t kMemoryBound = std::size_t{2} << 20;

// Enough empty entries for a record larger than kMemoryBound: their table.
constexpr std::size_t kManyEntries = kMemoryBound / 4;

// A well-formed archive of `entries` followed by `count` empty ones, built in place:
// a list of that many entries would cost more than the rest of a run.
Bytes WithEmptyEntries(const std::vector<Bytes>& entries, std::size_t count) {
    const Bytes head = test::BuildArchive(entries);
    const auto oldTable = static_cast<std::size_t>(test::GetWord(head, head.size() - 4));
    const std::size_t total = entries.size() + count;
    const std::size_t table = oldTable + 4 * count;  // after the new entries' size words, 0
    Bytes archive(table + 4 * total + 8);
    std::copy(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(oldTable), archive.begin());
    std::copy(head.begin() + static_cast<std::ptrdiff_t>(oldTable), head.end() - 8,
              archive.begin() + static_cast<std::ptrdiff_t>(table));
    for (std::size_t i = entries.size(); i < total; ++i) {
        test::PutWord(archive, table + 4 * i,
                      static_cast<std::int32_t>(oldTable + 4 * (i - entries.size())));
    }
    test::PutWord(archive, 0, static_cast<std::int32_t>(table + 4 * total));
    test::PutWord(archive, table + 4 * total, static_cast<std::int32_t>(total));
    test::PutWord(archive, table + 4 * total + 4, static_cast<std::int32_t>(table));
    return archive;
}

// Whether the file at `path` holds exactly `bytes`; read in pieces, since a large
// archive read whole again and again would cost more than the rest of a run.
bool FileHolds(const std::string& path, const Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    static char piece[1 << 16];
    std::size_t at = 0;
    while (in) {
        in.read(piece, sizeof piece);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        if (got > bytes.size() - at || std::memcmp(piece, bytes.data() + at, got) != 0) {
            return false;
        }
        at += got;
    }
    return at == bytes.size();
}

// The user's key, made once; and one that is not the user's, for forged records.
const core::RecordKey& UserKey() {
    static const core::RecordKey key = core::LoadOrCreateRecordKey();
    return key;
}

core::RecordKey ForgersKey() {
    core::RecordKey key{};
    key.fill(0x42);
    return key;
}

// Every kind of call an append makes once it has started to change the archive.
constexpr platform::Call kInterrupting[] = {
    platform::Call::Write,    platform::Call::Sync,  platform::Call::Read, platform::Call::Unlink,
    platform::Call::Allocate, platform::Call::Write, platform::Call::Sync, platform::Call::Truncate,
};

struct Recovered {
    std::vector<std::string> kept;
    std::size_t peakBytes = 0;  // the most held at once beyond what was held before
};

Recovered Recover() {
    Recovered recovered;
    core::Log log;
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    try {
        recovered.kept = core::RecoverInterruptedWork(fuzz::ArchivePath(), log);
    } catch (const platform::Error& error) {
        fuzz::Fail(std::string("recovery threw: ") + error.what());
    }
    recovered.peakBytes = peakBytes.load() - before;
    return recovered;
}

// The record in the file as the program reads it, and whether it names the archive.
struct RecordRead {
    std::optional<core::RollbackRecord> record;
    bool ofThisArchive = false;
};

RecordRead ReadRecord() {
    RecordRead read;
    try {
        const auto file = platform::FileStream::Open(fuzz::RecordPath(), platform::Access::Read,
                                                     platform::Share::DenyNone);
        read.record = core::ReadRollbackRecord(file, &UserKey());
        if (read.record && !core::ImplausibleRecord(*read.record)) {
            const auto archive = platform::FileStream::Open(
                fuzz::ArchivePath(), platform::Access::Read, platform::Share::DenyNone);
            read.ofThisArchive =
                read.record->version >= 3 && core::SameArchive(archive, read.record->identity);
        }
    } catch (const platform::Error& error) {
        fuzz::Fail(std::string("reading the record threw: ") + error.what());
    }
    return read;
}

// Whether putting the record back stays inside the archive and spares the header's
// room for the header word alone.
bool InsideArchive(const core::RollbackRecord& record, std::size_t archiveLength) {
    if (record.version == 4) {
        return record.oldLength >= 12 && !record.ranges.empty() &&
               record.ranges.front().offset >= 4 &&
               record.oldLength <= static_cast<std::int64_t>(archiveLength);
    }
    return record.oldLength >= 12 && record.tailOffset >= 4 && record.tailLength >= 0 &&
           record.tailOffset + record.tailLength <= record.oldLength &&
           record.oldLength <= static_cast<std::int64_t>(archiveLength);
}

// An archive and a record beside it, as the input sets them up.
struct Case {
    Bytes original;  // the archive the input gives
    bool real = false;
    std::optional<fuzz::InterruptedAppend> append;  // with `real`: the change's outcome
    Bytes record;                                   // as written at RecordPath()
    bool genuine = false;                           // the record exactly as the append left it
    std::vector<std::string> folder;                // the names that must remain beside the record
};

Case SetUp(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader reader(data, size);
    const std::uint8_t flags = reader.Byte();
    const std::uint8_t interruption = reader.Byte();
    const Bytes additional = reader.Take(reader.Byte());
    const Bytes recordInput = reader.Take(reader.Word16());
    Case c;
    c.original = fuzz::ReadArchive(reader);
    c.real = (flags & 0x01) != 0;
    const bool resealCommitted = (flags & 0x0C) == 0x0C;
    if (c.real && (flags >> 4) == 0xF) {
        if (const std::optional<std::vector<Bytes>> entries = fuzz::WellFormedEntries(c.original)) {
            c.original = WithEmptyEntries(*entries, kManyEntries);
        }
    }
    fuzz::WriteInputFiles(c.original, c.real ? std::optional{additional} : std::nullopt);
    c.folder = fuzz::FolderNames();

    c.record = recordInput;
    if (c.real) {
        const int change = (flags >> 4) & 3;
        c.append = fuzz::InterruptChange(change == 1   ? fuzz::Change::Replace
                                         : change == 2 ? fuzz::Change::DeleteLast
                                                       : fuzz::Change::Append,
                                         kInterrupting[interruption & 7],
                                         ((interruption >> 3) & 7) + 1, (interruption & 0x40) == 0);
        if (c.append->record) {
            c.record = *c.append->record;
            for (std::size_t i = 0; i + 3 <= recordInput.size(); i += 3) {
                fuzz::EditRecord(
                    c.record, recordInput[i],
                    static_cast<std::int16_t>(recordInput[i + 1] | recordInput[i + 2] << 8));
            }
            c.genuine = c.record == *c.append->record && !resealCommitted;
        } else if (c.append->failed) {
            Check(FileHolds(fuzz::ArchivePath(), c.original),
                  "a failed change that left no record changed the archive");
        }
    }
    if (flags & 0x02) {
        fuzz::StampIdentity(c.record, fuzz::ArchivePath());
    }
    if (flags & 0x04) {
        fuzz::Reseal(c.record, resealCommitted,
                     (interruption & 0x80) != 0 ? ForgersKey() : UserKey());
    }
    // Stamping and resealing are no-ops on a record just written for this archive,
    // unless this model of the layout has fallen behind the program's.
    Check(!c.genuine || c.record == *c.append->record,
          "the record model no longer matches the records a change writes");
    test::WriteFile(fuzz::RecordPath(), c.record);
    std::filesystem::permissions(fuzz::RecordPath(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Case c = SetUp(data, size);
    const Bytes before = test::ReadFile(fuzz::ArchivePath());
    const RecordRead read = ReadRecord();
    // Recovery must put the record back exactly when it is a whole record sealed with
    // the user's key, uncommitted, of this very archive, and the archive holds only
    // bytes of before the change or written by it; it removes a sealed, committed one
    // (a committed deletion only once its cut is finished, which it does only while the
    // archive is as the change left it) and keeps every other whole record, forged ones
    // and earlier releases' among them.
    const bool sealed = fuzz::SealedWith(c.record, UserKey());
    const bool committed = fuzz::MarkedCommittedWith(c.record, UserKey());
    const bool inPlace = fuzz::RecordVersion(c.record) == 4;
    // A committed record that says the archive gets shorter (an append's cannot, so
    // one of those is kept as implausible) is not removed unseen.
    const bool shortens = fuzz::RecordVersion(c.record) >= 3 &&
                          fuzz::NewLengthOf(c.record) < fuzz::OldLengthOf(c.record);
    const bool applies =
        read.record && sealed && !committed && read.record->mark == Mark::Uncommitted &&
        read.ofThisArchive &&
        (inPlace ? fuzz::FitsChangeInPlace(before, c.record) : fuzz::FitsAppend(before, c.record));
    const bool finishes = read.record && committed && shortens &&
                          read.record->mark == Mark::Committed && read.ofThisArchive &&
                          fuzz::FitsCommittedCut(before, c.record);
    Check(!read.record || read.record->sealed == sealed,
          "the program and the model disagree on whether a record is sealed");
    Check(!applies || InsideArchive(*read.record, before.size()),
          "a record taken as plausible names bytes outside the archive or in its header word");
    const bool keeps = read.record && (!committed || shortens) && !applies && !finishes;
    Bytes expected = before;
    if (applies) {
        expected = inPlace ? fuzz::RolledBackInPlace(before, c.record)
                           : fuzz::RolledBack(before, c.record, *read.record);
    } else if (finishes) {
        expected.resize(
            std::min(expected.size(), static_cast<std::size_t>(fuzz::NewLengthOf(c.record))));
    }
    std::vector<std::string> folder = c.folder;
    if (keeps) {
        folder.push_back(std::filesystem::path(fuzz::RecordPath()).filename());
    }

    const Recovered recovered = Recover();
    Check(recovered.peakBytes <= kMemoryBound,
          "recovery held " + std::to_string(recovered.peakBytes) + " bytes at once");
    Check(FileHolds(fuzz::ArchivePath(), expected),
          applies    ? "the archive is not what putting the record's bytes back gives"
          : finishes ? "the archive is not the committed deletion's, cut"
                     : "the archive changed though the record is not a whole, uncommitted "
                       "record of it");
    Check(sealed || FileHolds(fuzz::ArchivePath(), before),
          "a record not sealed with the user's key changed the archive");
    if (c.genuine) {
        Check(FileHolds(fuzz::ArchivePath(), c.append->failed ? c.original : before) ||
                  (!c.append->failed && c.append->done &&
                   FileHolds(fuzz::ArchivePath(), *c.append->done)),
              c.append->failed ? "a failed change is not undone by recovery"
                               : "recovery undid a change that was done");
    }
    Check(fuzz::FolderNames() == folder,
          keeps ? "a record that cannot be applied was not kept, or other files were left"
                : "a record was not removed, or other files were left");
    Check(recovered.kept.size() == (keeps ? 1u : 0u) &&
              (!keeps || std::filesystem::path(recovered.kept[0]).filename() == folder.back()),
          "recovery reports other records kept than it kept");

    // Once done, recovery has nothing more to do.
    const Recovered again = Recover();
    Check(FileHolds(fuzz::ArchivePath(), expected) && again.kept == recovered.kept &&
              fuzz::FolderNames() == folder,
          "a second recovery did something more");
    return 0;
}
