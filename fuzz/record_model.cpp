#include "fuzz/record_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "core/archive_analysis.h"
#include "core/rollback_record_layout.h"
#include "core/work_files.h"
#include "operations/append_entry.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::fuzz {
namespace {

// The fields lie where the record's writer puts them; the checksum (of all but the
// commit mark in version 2, of everything before it in version 1) and the commit mark
// are worked out here anew.
namespace layout = core::rollback_layout;
namespace v1 = layout::v1;
namespace v2 = layout::v2;
using layout::kChecksumSize;
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;

void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void Put(Bytes& bytes, layout::Field field, std::uint64_t value) {
    Put(bytes, field.at, value, field.size);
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
        if (core::AnalyseArchive(ArchivePath(), qrv::core::OptionsOf(state), state, listing, log)
                .outcome != core::AnalysisOutcome::Listed) {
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
    if (bytes.size() < layout::kMagicSize) {
        return 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic1, layout::kMagicSize) == 0) {
        return bytes.size() >= v1::kHeaderSize + kChecksumSize ? 1 : 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic2, layout::kMagicSize) == 0) {
        return bytes.size() >= v2::kHeaderSize + kChecksumSize ? 2 : 0;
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
    if (version == 1) {
        Put(record, v1::kInode, info.inode);
        Put(record, v1::kDevice, info.device);
        return;
    }
    Put(record, v2::kInode, info.inode);
    Put(record, v2::kBirthSeconds,
        info.birth ? static_cast<std::uint64_t>(info.birth->seconds) : 0);
    Put(record, v2::kBirthNanoseconds, info.birth ? info.birth->nanoseconds : 0);
    Put(record, v2::kHasBirth, info.birth ? 1 : 0);
    const std::int64_t offset = Get64(record, v2::kHashOffset.at);
    const std::int64_t length = Get64(record, v2::kHashLength.at);
    if (offset >= 0 && length >= 0 && length <= info.length && offset <= info.length - length) {
        Put(record, v2::kHash,
            Fnv(test::ReadFile(archivePath), static_cast<std::size_t>(offset),
                static_cast<std::size_t>(offset + length)));
    }
}

void ClearIdentity(Bytes& record) {
    const int version = RecordVersion(record);
    if (version == 1) {
        std::fill(record.begin() + v1::kDevice.at, record.begin() + v1::kInode.End(), 0);
    } else if (version == 2) {
        std::fill(record.begin() + v2::kInode.at, record.begin() + v2::kHasBirth.End(), 0);
    }
}

void EditRecord(Bytes& record, std::uint8_t field, std::int16_t delta) {
    // The commit mark and every field after it, in order.
    constexpr layout::Field kFields[] = {
        v2::kMark,       v2::kInode,      v2::kBirthSeconds, v2::kBirthNanoseconds, v2::kHasBirth,
        v2::kOldLength,  v2::kNewLength,  v2::kHeaderWord,   v2::kTailOffset,       v2::kTailLength,
        v2::kHashOffset, v2::kHashLength, v2::kHash};
    constexpr std::size_t kChoices = std::size(kFields) + 1;
    if (RecordVersion(record) != 2) {
        return;
    }
    if (field % kChoices == std::size(kFields)) {
        const std::size_t tailLength = record.size() - v2::kHeaderSize - kChecksumSize;
        if (tailLength > 0) {
            record[v2::kHeaderSize + static_cast<std::uint16_t>(delta) % tailLength] ^= 0xFF;
        }
        return;
    }
    const layout::Field chosen = kFields[field % kChoices];
    std::uint64_t value = 0;
    for (int i = chosen.size - 1; i >= 0; --i) {
        value = value << 8 | record[chosen.at + i];
    }
    Put(record, chosen, value + static_cast<std::uint64_t>(std::int64_t{delta}));
}

void Reseal(Bytes& record, bool committed) {
    const int version = RecordVersion(record);
    const std::size_t sumAt = record.size() - kChecksumSize;
    if (version == 1) {
        Put(record, sumAt, Fnv(record, 0, sumAt), kChecksumSize);
    } else if (version == 2) {
        const std::uint64_t sum = Fnv(record, v2::kMark.End(), sumAt, Fnv(record, 0, v2::kMark.at));
        Put(record, sumAt, sum, kChecksumSize);
        if (committed) {
            Put(record, v2::kMark, sum ^ kCommitted);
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
