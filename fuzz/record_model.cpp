#include "fuzz/record_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "core/archive_analysis.h"
#include "core/work_files.h"
#include "operations/append_entry.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::fuzz {
namespace {

// The layout, as records are written:
//  version 2: magic, commit mark, inode, birth seconds, birth nanoseconds, whether there
//  is a birth time, old length, new length, header word, tail offset, tail length, hash
//  offset, hash length, hash (100 bytes); the tail; a checksum of all but the mark.
//  version 1: magic, device, inode, old length, new length, header word, tail offset,
//  tail length (60 bytes); the tail; a checksum of everything before it.
constexpr char kMagic1[] = "QRVRBK01";
constexpr char kMagic2[] = "QRVRBK02";
constexpr std::size_t kMarkAt = 8;
constexpr std::size_t kHeader1 = 60;
constexpr std::size_t kHeader2 = 100;
constexpr std::size_t kSum = 8;
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;

void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::int64_t Get64(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[at + i];
    }
    return static_cast<std::int64_t>(value);
}

// FNV-1a, 64 bits, over [begin, end) of `bytes`, continuing from `hash`.
std::uint64_t Fnv(const Bytes& bytes, std::size_t begin, std::size_t end,
                  std::uint64_t hash = 0xcbf29ce484222325ULL) {
    for (std::size_t i = begin; i < end; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string RecordPath() {
    return ArchivePath() + ".~qrv-rollback-0123abcd";
}

InterruptedAppend InterruptAppend(platform::Call kind, long n, bool persistent) {
    core::EditorState state;
    state.analyseTypes = false;
    core::Listing listing;
    core::Log log;
    test::ScriptedDialogs dialogs;
    ops::Session session{state, listing, log, dialogs};
    InterruptedAppend result;
    platform::faults::Reset();
    try {
        if (core::AnalyseArchive(ArchivePath(), true, state, listing, log).outcome !=
            core::AnalysisOutcome::Listed) {
            return result;
        }
        platform::faults::SetHook([&](platform::Call call) {
            if (call == platform::Call::Allocate) {  // the archive's first change
                platform::faults::FailNth(kind, n, EIO, persistent);
            }
        });
        ops::AppendCommand(session, {ArchivePath(), AdditionalPath(), "", {}}, false);
    } catch (const platform::Error&) {
        result.failed = true;
    }
    platform::faults::Reset();
    for (const core::WorkFile& work : core::FindWorkFiles(ArchivePath())) {
        if (work.kind == core::WorkKind::Rollback) {
            result.record = test::ReadFile(work.path);
        }
        std::filesystem::remove(work.path);
    }
    return result;
}

int RecordVersion(const Bytes& bytes) {
    if (bytes.size() < 8) {
        return 0;
    }
    if (std::memcmp(bytes.data(), kMagic1, 8) == 0) {
        return bytes.size() >= kHeader1 + kSum ? 1 : 0;
    }
    if (std::memcmp(bytes.data(), kMagic2, 8) == 0) {
        return bytes.size() >= kHeader2 + kSum ? 2 : 0;
    }
    return 0;
}

void StampIdentity(Bytes& record, const std::string& archivePath) {
    const int version = RecordVersion(record);
    if (version == 0) {
        return;
    }
    const auto archive =
        platform::FileStream::Open(archivePath, platform::Access::Read, platform::Share::DenyNone);
    const platform::FileInfo info = archive.Info();
    Put(record, 16, info.inode, 8);
    if (version == 1) {
        Put(record, 8, info.device, 8);
        return;
    }
    Put(record, 24, info.birth ? static_cast<std::uint64_t>(info.birth->seconds) : 0, 8);
    Put(record, 32, info.birth ? info.birth->nanoseconds : 0, 4);
    Put(record, 36, info.birth ? 1 : 0, 4);
    const std::int64_t offset = Get64(record, 76);
    const std::int64_t length = Get64(record, 84);
    if (offset >= 0 && length >= 0 && length <= info.length && offset <= info.length - length) {
        Put(record, 92,
            Fnv(test::ReadFile(archivePath), static_cast<std::size_t>(offset),
                static_cast<std::size_t>(offset + length)),
            8);
    }
}

void ClearIdentity(Bytes& record) {
    const int version = RecordVersion(record);
    if (version != 0) {
        std::fill(record.begin() + 8 * version, record.begin() + (version == 1 ? 24 : 40), 0);
    }
}

void EditRecord(Bytes& record, std::uint8_t field, std::int16_t delta) {
    struct Field {
        std::size_t at;
        int width;
    };
    // The commit mark and every field after it, in order.
    constexpr Field kFields[] = {{8, 8},  {16, 8}, {24, 8}, {32, 4}, {36, 4}, {40, 8}, {48, 8},
                                 {56, 4}, {60, 8}, {68, 8}, {76, 8}, {84, 8}, {92, 8}};
    constexpr std::size_t kChoices = std::size(kFields) + 1;
    if (RecordVersion(record) != 2) {
        return;
    }
    if (field % kChoices == std::size(kFields)) {
        const std::size_t tailLength = record.size() - kHeader2 - kSum;
        if (tailLength > 0) {
            record[kHeader2 + static_cast<std::uint16_t>(delta) % tailLength] ^= 0xFF;
        }
        return;
    }
    const Field chosen = kFields[field % kChoices];
    std::uint64_t value = 0;
    for (int i = chosen.width - 1; i >= 0; --i) {
        value = value << 8 | record[chosen.at + i];
    }
    Put(record, chosen.at, value + static_cast<std::uint64_t>(std::int64_t{delta}), chosen.width);
}

void Reseal(Bytes& record, bool committed) {
    const int version = RecordVersion(record);
    const std::size_t sumAt = record.size() - kSum;
    if (version == 1) {
        Put(record, sumAt, Fnv(record, 0, sumAt), 8);
    } else if (version == 2) {
        const std::uint64_t sum = Fnv(record, kMarkAt + 8, sumAt, Fnv(record, 0, kMarkAt));
        Put(record, sumAt, sum, 8);
        if (committed) {
            Put(record, kMarkAt, sum ^ kCommitted, 8);
        }
    }
}

Bytes RolledBack(Bytes archive, const Bytes& recordFile, const core::RollbackRecord& record) {
    const auto tailOffset = static_cast<std::size_t>(record.tailOffset);
    const auto tailAt = static_cast<std::size_t>(record.tailAt);
    const auto tailLength = static_cast<std::size_t>(record.tailLength);
    const auto oldLength = static_cast<std::size_t>(record.oldLength);
    if (archive.size() < std::max(oldLength, tailOffset + tailLength)) {
        archive.resize(std::max(oldLength, tailOffset + tailLength));
    }
    test::PutWord(archive, 0, record.headerWord);
    std::copy(recordFile.begin() + static_cast<std::ptrdiff_t>(tailAt),
              recordFile.begin() + static_cast<std::ptrdiff_t>(tailAt + tailLength),
              archive.begin() + static_cast<std::ptrdiff_t>(tailOffset));
    archive.resize(oldLength);
    return archive;
}

}  // namespace qrv::fuzz
