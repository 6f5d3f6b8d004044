/*
 * Interrupts a real change of an archive partway, takes the raw record bytes it leaves, and
 * reworks or judges those bytes by its own reading of the four record layouts. InterruptChange
 * supplies the bytes; the editing functions and the seal checks ask RecordVersion first and do
 * nothing, or answer no, for bytes too short to be a record. Identity and field edits change bytes
 * that the checksum or seal covers, so Reseal has to come after them if the record is to verify.
 * The remaining functions compare an archive with a record, or work out the bytes that putting the
 * record back must give, on memory alone. The interruption works through process-wide fault hooks
 * and the two files at ArchivePath() and AdditionalPath(), so runs must not overlap.
 */
#include "fuzz/record_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "core/archive_analysis.h"
#include "core/record_key.h"
#include "core/rollback_record_layout.h"
#include "core/work_files.h"
#include "operations/append_entry.h"
#include "operations/delete_entries.h"
#include "operations/replace_entry.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::fuzz {
namespace {

// The fields lie where the record's writer puts them; the checksum (of all but the
// commit mark in version 2, of everything before it in version 1), the seal and the
// commit mark (version 3) are worked out here anew.
namespace layout = core::rollback_layout;
namespace v1 = layout::v1;
namespace v2 = layout::v2;
namespace v3 = layout::v3;
namespace v4 = layout::v4;
using layout::kChecksumSize;
// Used for version 2 alone, where the mark is the record's checksum XORed with this constant. A
// mark taken from a record with a different checksum therefore does not match; from version 3 on
// the mark comes from core::CommitTag instead.
constexpr std::uint64_t kCommitted = 0x44455454494d4d4fULL;

// Little-endian; bytes of a field wider than the value are zero.
void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    // The test on i is needed because shifting a 64-bit value by 64 or more is undefined. As an
    // example, 0x0102 with a count of 4 is written as 02 01 00 00.
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : 0;
    }
}

void Put(Bytes& bytes, layout::Field field, std::uint64_t value) {
    Put(bytes, field.at, value, field.size);
}

// Reads from the highest byte down, so the bytes 02 01 give 1, then 1 * 256 + 2 = 258. Of a field
// wider than eight bytes only the lowest eight remain, since the others are shifted out. Nothing
// checks the bounds: the caller must know that the field lies inside the bytes.
std::uint64_t Get(const Bytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

// A field narrower than eight bytes is not sign-extended: a four-byte word of all ones reads as
// 4294967295. Callers that compare header words cast the result to std::int32_t first, which turns
// it back into -1.
std::int64_t Get(const Bytes& bytes, layout::Field field) {
    return static_cast<std::int64_t>(Get(bytes, field.at, field.size));
}

// The seal of a version 3 or 4 record's bytes with `key`: all but the mark and the
// seal, which lie at the same places in both.
core::SealBytes SealOf(const Bytes& record, const core::RecordKey& key) {
    // Leaving the mark out lets a record be marked committed without changing its seal, and lets
    // the mark be derived from that seal. The length of the second part is an unsigned
    // subtraction, so the record must hold at least the bytes up to the mark's end and a seal;
    // callers make sure of it with RecordVersion.
    core::Sealer sealer(key);
    sealer.Add(record.data(), v3::kMark.at);
    sealer.Add(record.data() + v3::kMark.End(),
               record.size() - v3::kSealSize - static_cast<std::size_t>(v3::kMark.End()));
    return sealer.Finish();
}

core::SealBytes StoredSeal(const Bytes& record) {
    core::SealBytes seal{};
    std::copy(record.end() - v3::kSealSize, record.end(), seal.begin());
    return seal;
}

// FNV-1a, 64 bits, over [begin, end) of `bytes`, continuing from `hash`.
std::uint64_t Fnv(const Bytes& bytes, std::size_t begin, std::size_t end,
                  std::uint64_t hash = 0xcbf29ce484222325ULL) {
    // An empty range returns the hash it was given. Passing the result of one range as the start
    // of the next hashes both as if they were adjacent, which is how Reseal steps over the mark of
    // version 2.
    for (std::size_t i = begin; i < end; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}

// A range a version 4 record's table lists: [offset, end) of the archive.
struct ModelRange {
    std::int64_t offset;
    std::int64_t end;
};

// The count is read from the record and may have been edited to anything, so the loop ends at the
// first entry that does not fit in the record. Callers must use the size of the returned vector,
// not the stored count, to find what follows the table.
std::vector<ModelRange> RangesIn(const Bytes& record) {
    std::vector<ModelRange> ranges;
    const auto count = static_cast<std::size_t>(Get(record, v4::kRangeCount));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(v4::kHeaderSize) + i * v4::kRangeSize;
        if (at + v4::kRangeSize > record.size()) {
            break;
        }
        // The table stores an offset and a length, while the model keeps the end: an offset of
        // 4096 and a length of 100 become [4096, 4196).
        const auto offset = static_cast<std::int64_t>(Get(record, at, 8));
        ranges.push_back({offset, offset + static_cast<std::int64_t>(Get(record, at + 8, 8))});
    }
    return ranges;
}

// The old bytes a range keeps in the record: those below the old length.
std::int64_t OldPart(const ModelRange& range, std::int64_t oldLength) {
    // With an old length of 4500, the range [4000, 5000) keeps 500 bytes, and a range starting at
    // 5000 keeps none: the difference is -500 there and is raised to 0.
    return std::max<std::int64_t>(0, std::min(range.end, oldLength) - range.offset);
}

// Calls `visit(start, end)` for each piece of [offset, end): the archive's 4 KiB
// blocks, cut at `oldLength` too.
template <typename Visit>
void ForEachPiece(std::int64_t offset, std::int64_t end, std::int64_t oldLength, Visit visit) {
    // For [4000, 9000) and an old length of 5000 the pieces are [4000, 4096), [4096, 5000), [5000,
    // 8192) and [8192, 9000). The record's hashes are matched to pieces by this order alone, so a
    // different cut would compare every later piece with the wrong hash.
    for (std::int64_t start = offset; start < end;) {
        std::int64_t pieceEnd = std::min(end, (start / v3::kBlockSize + 1) * v3::kBlockSize);
        if (start < oldLength && oldLength < pieceEnd) {
            pieceEnd = oldLength;
        }
        visit(start, pieceEnd);
        start = pieceEnd;
    }
}

// Whether each piece of each range of a version 4 record, as far as `archive` reaches,
// holds its old bytes (zeros past the old end; only with `oldAllowed`) or, whole, the
// bytes whose hash the record holds. The old bytes follow the range table, range after
// range; the hashes follow them, piece after piece.
bool PiecesFit(const Bytes& archive, const Bytes& record, bool oldAllowed) {
    const std::int64_t oldLength = Get(record, v4::kOldLength);
    const std::vector<ModelRange> ranges = RangesIn(record);
    std::int64_t oldAt =
        v4::kHeaderSize + static_cast<std::int64_t>(ranges.size()) * v4::kRangeSize;
    // The hashes begin only after the old bytes of all ranges, so those lengths have to be summed
    // before the first piece is looked at.
    std::int64_t hashAt = oldAt;
    for (const ModelRange& range : ranges) {
        hashAt += OldPart(range, oldLength);
    }
    const auto length = static_cast<std::int64_t>(archive.size());
    const auto recordLength = static_cast<std::int64_t>(record.size());
    // The visitor cannot stop the walk, so once this is false the remaining pieces are skipped
    // without being compared.
    bool fits = true;
    for (const ModelRange& range : ranges) {
        ForEachPiece(range.offset, range.end, oldLength, [&](std::int64_t start, std::int64_t end) {
            // A piece that the archive reaches only in part is compared up to the archive's end,
            // and one wholly past that end is not compared at all.
            const std::int64_t present = std::min(end, length);
            if (fits && start < present) {
                bool old = oldAllowed;
                for (std::int64_t at = start; at < present && old; ++at) {
                    // Place of the old byte in the record: with this range's old bytes at 200 and
                    // its offset at 4096, archive byte 4100 is compared with record byte 204. The
                    // length test in the comparison keeps a short record from being read past its
                    // end.
                    const std::int64_t was = oldAt + at - range.offset;
                    old = archive[static_cast<std::size_t>(at)] ==
                          (at < oldLength && was < recordLength
                               ? record[static_cast<std::size_t>(was)]
                               : 0);
                }
                bool written = false;
                // The hash covers the whole piece, so a piece cut short by the archive's end can
                // only pass as old bytes.
                if (!old && present == end && hashAt + v3::kBlockHashSize <= recordLength) {
                    const core::BlockHash hash =
                        core::HashBlock(&archive[static_cast<std::size_t>(start)],
                                        static_cast<std::size_t>(end - start));
                    written = std::equal(hash.begin(), hash.end(), record.begin() + hashAt);
                }
                fits = old || written;
            }
            // Moves on for skipped pieces too, since each piece has a hash in the record whether
            // or not the archive reaches it.
            hashAt += v3::kBlockHashSize;
        });
        // Advances by the bytes kept, not by the range's length, because bytes past the old end
        // are not stored.
        oldAt += OldPart(range, oldLength);
    }
    return fits;
}

// Whether `archive` is as the version 4 `record`'s change can leave it: uncommitted,
// the length between the old one and the furthest end, the header word either one, each
// piece old or written; committed, the length between the new one and the old one, the
// new header word, each piece written.
bool LeftByChangeInPlace(const Bytes& archive, const Bytes& record, bool committed) {
    const std::int64_t oldLength = Get(record, v4::kOldLength);
    const std::int64_t newLength = Get(record, v4::kNewLength);
    const std::vector<ModelRange> ranges = RangesIn(record);
    // Taking the last range's end as the furthest one relies on the table being in ascending
    // order.
    const std::int64_t lastEnd = ranges.empty() ? 0 : ranges.back().end;
    const std::int64_t shortest = committed ? newLength : oldLength;
    // For an uncommitted change from 5000 bytes whose last range ends at 6000, lengths from 5000
    // to 6000 pass. For a committed cut from 9000 to 7000, lengths from 7000 to 9000 pass, as the
    // cut itself may still be outstanding.
    const std::int64_t longest = std::max(oldLength, committed ? newLength : lastEnd);
    const auto length = static_cast<std::int64_t>(archive.size());
    // The lower limit of 4 keeps the header word below from being read out of an archive too short
    // to hold one.
    if (length < shortest || length > longest || length < 4) {
        return false;
    }
    const std::int32_t header = test::GetWord(archive, 0);
    const bool newHeader = header == static_cast<std::int32_t>(Get(record, v4::kNewHeaderWord));
    const bool oldHeader = header == static_cast<std::int32_t>(Get(record, v4::kHeaderWord));
    // Once committed, the old header word and old bytes no longer count, since going back is then
    // not a permitted outcome.
    return (newHeader || (!committed && oldHeader)) && PiecesFit(archive, record, !committed);
}
}  // namespace

std::string RecordPath() {
    return ArchivePath() + ".~qrv-rollback-0123abcd";
}

InterruptedAppend InterruptAppend(platform::Call kind, long n, bool persistent) {
    return InterruptChange(Change::Append, kind, n, persistent);
}

InterruptedAppend InterruptChange(Change change, platform::Call kind, long n, bool persistent) {
    core::EditorState state;
    state.analyseTypes = false;
    core::Listing listing;
    core::Log log;
    test::ScriptedDialogs dialogs;
    ops::Session session{state, listing, log, dialogs};
    InterruptedAppend result;
    // Faults left over from an earlier run must not hit the analysis, which has to see the archive
    // undisturbed.
    platform::faults::Reset();
    try {
        // An archive that is not listed gives an empty result: no failure, no record and no
        // expected bytes.
        if (core::AnalyseArchive(ArchivePath(), qrv::core::OptionsOf(state), state, listing, log)
                .outcome != core::AnalysisOutcome::Listed) {
            return result;
        }
        // Without well-formed entries the change is still attempted, but result.done stays empty
        // because there is nothing to predict it from.
        const std::optional<std::vector<Bytes>> entries =
            WellFormedEntries(test::ReadFile(ArchivePath()));
        const std::size_t rows = listing.RowCount();
        ops::CommandInput input{ArchivePath(), AdditionalPath(), "", {}};
        if (change == Change::Append) {
            if (entries) {
                std::vector<Bytes> appended = *entries;
                appended.push_back(test::ReadFile(AdditionalPath()));
                result.done = test::BuildArchive(appended);
            }
            // The archive's first change, after the record is in place.
            platform::faults::SetHook([&](platform::Call call) {
                // Arming the fault from inside the hook, not before the command, keeps it away
                // from the calls that write the record.
                if (call == platform::Call::Allocate) {
                    platform::faults::FailNth(kind, n, EIO, persistent);
                }
            });
            ops::AppendCommand(session, input, ops::BackupWhen::Never);
        } else {
            if (change == Change::Replace) {
                // The last entry with bytes, replaced by as many (of the file's, or 'n').
                std::size_t row = rows == 0 ? 0 : rows - 1;
                // With entries of 5, 3 and 0 bytes the search starts at row 2 and settles on row
                // 1. If all are empty it ends at row 0.
                if (entries) {
                    while (row > 0 && (*entries)[row].empty()) {
                        --row;
                    }
                }
                Bytes bytes = test::ReadFile(AdditionalPath());
                if (entries && row < entries->size()) {
                    // Equal length is what makes this a replacement by as many bytes: for an entry
                    // of 5 bytes, a file holding "ab" becomes "abnnn", and a longer file is cut.
                    bytes.resize((*entries)[row].size(), 'n');
                    std::vector<Bytes> replaced = *entries;
                    replaced[row] = bytes;
                    result.done = test::BuildArchive(replaced);
                }
                // The command is given the path and not these bytes, so the adjusted bytes must be
                // on disk before it runs. The caller's additional file is overwritten by this.
                test::WriteFile(AdditionalPath(), bytes);
                input.selection = {row};
            } else {
                // Five rows give 3, so rows 3 and 4 are selected; a single row gives 0 and is
                // selected alone; no rows give an empty selection.
                const std::size_t first = rows - std::min<std::size_t>(rows, 2);
                for (std::size_t row = first; row < rows; ++row) {
                    input.selection.push_back(row);
                }
                if (entries) {
                    result.done = test::BuildArchive(std::vector<Bytes>(
                        entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(first)));
                }
            }
            // The record is the change's first file (the user's key, which the change
            // would otherwise make first, is made here); once it and the folder are
            // synced, the next call starts to change the archive.
            core::LoadOrCreateRecordKey();
            // These three variables carry the hook from one call to the next: syncs count only
            // after the first Create, and the second of them sets armed.
            bool recordCreated = false;
            int syncs = 0;
            bool armed = false;
            platform::faults::SetHook([&](platform::Call call) {
                recordCreated = recordCreated || call == platform::Call::Create;
                // The fault is set on the call after the second sync, not on that sync, so a fault
                // of kind Sync with n = 1 cannot strike the sync that completes the record. The
                // count passes 2 only once, so the fault is armed at most once.
                if (armed) {
                    armed = false;
                    platform::faults::FailNth(kind, n, EIO, persistent);
                } else if (recordCreated && call == platform::Call::Sync && ++syncs == 2) {
                    armed = true;
                }
            });
            if (change == Change::Replace) {
                ops::ReplaceCommand(session, input, ops::BackupWhen::Never);
            } else {
                ops::DeleteCommand(session, input);
            }
        }
    } catch (const platform::Error&) {
        result.failed = true;
    }
    // The hooks refer to local variables, so they must be gone before this function returns. The
    // reading and removal of work files below must not meet an injected failure either.
    platform::faults::Reset();
    // Work files of every kind are removed, so that the next run finds none, but only a rollback
    // record's bytes are kept for the caller.
    for (const core::WorkFile& work : core::FindWorkFiles(ArchivePath())) {
        if (work.kind == core::WorkKind::Rollback) {
            result.record = test::ReadFile(work.path);
        }
        std::filesystem::remove(work.path);
    }
    return result;
}

int RecordVersion(const Bytes& bytes) {
    // The magic can be compared only if it is there in full. Each version then also needs room for
    // its header and its checksum or seal, so after a nonzero answer callers may read any header
    // field and the trailer without a further bounds check.
    if (bytes.size() < layout::kMagicSize) {
        return 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic1, layout::kMagicSize) == 0) {
        return bytes.size() >= v1::kHeaderSize + kChecksumSize ? 1 : 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic2, layout::kMagicSize) == 0) {
        return bytes.size() >= v2::kHeaderSize + kChecksumSize ? 2 : 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic3, layout::kMagicSize) == 0) {
        return bytes.size() >= v3::kHeaderSize + v3::kSealSize ? 3 : 0;
    }
    if (std::memcmp(bytes.data(), layout::kMagic4, layout::kMagicSize) == 0) {
        return bytes.size() >= v4::kHeaderSize + v3::kSealSize ? 4 : 0;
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
    // The inode and birth time lie where version 3 has them in version 4 too.
    const bool three = version >= 3;
    // The flag is true for version 4 as well, which is why these fields need no case of their own,
    // unlike the hash fields further down.
    Put(record, three ? v3::kInode : v2::kInode, info.inode);
    // A file system that reports no birth time gives zeros here together with a cleared kHasBirth,
    // so that zero is not taken for a real time.
    Put(record, three ? v3::kBirthSeconds : v2::kBirthSeconds,
        info.birth ? static_cast<std::uint64_t>(info.birth->seconds) : 0);
    Put(record, three ? v3::kBirthNanoseconds : v2::kBirthNanoseconds,
        info.birth ? info.birth->nanoseconds : 0);
    Put(record, three ? v3::kHasBirth : v2::kHasBirth, info.birth ? 1 : 0);
    const bool four = version == 4;
    const std::int64_t offset = Get(record, four    ? v4::kHashOffset
                                            : three ? v3::kHashOffset
                                                    : v2::kHashOffset);
    const std::int64_t length = Get(record, four    ? v4::kHashLength
                                            : three ? v3::kHashLength
                                                    : v2::kHashLength);
    // The offset and length may have been edited, so the test subtracts instead of adding them,
    // which could overflow. In a file of 1000 bytes with a length of 100, offset 900 is hashed and
    // offset 901 leaves the stored hash as it is. Versions 2, 3 and 4 all pass through here.
    if (offset >= 0 && length >= 0 && length <= info.length && offset <= info.length - length) {
        Put(record,
            four    ? v4::kHash
            : three ? v3::kHash
                    : v2::kHash,
            Fnv(test::ReadFile(archivePath), static_cast<std::size_t>(offset),
                static_cast<std::size_t>(offset + length)));
    }
}

void ClearIdentity(Bytes& record) {
    const int version = RecordVersion(record);
    // Each fill runs from the first identity field to the end of the last one, so it relies on
    // their order in the layout: device before inode in version 1, inode through kHasBirth in the
    // others. A field placed between them would be zeroed too.
    if (version == 1) {
        std::fill(record.begin() + v1::kDevice.at, record.begin() + v1::kInode.End(), 0);
    } else if (version == 2) {
        std::fill(record.begin() + v2::kInode.at, record.begin() + v2::kHasBirth.End(), 0);
    } else if (version >= 3) {
        std::fill(record.begin() + v3::kInode.at, record.begin() + v3::kHasBirth.End(), 0);
    }
}

void EditRecord(Bytes& record, std::uint8_t field, std::int16_t delta) {
    // The commit mark and every field after it, in order; then a byte of the tail (and
    // in version 3 of the block hashes) flipped.
    constexpr layout::Field kFields2[] = {
        v2::kMark,       v2::kInode,      v2::kBirthSeconds, v2::kBirthNanoseconds, v2::kHasBirth,
        v2::kOldLength,  v2::kNewLength,  v2::kHeaderWord,   v2::kTailOffset,       v2::kTailLength,
        v2::kHashOffset, v2::kHashLength, v2::kHash};
    constexpr layout::Field kFields3[] = {
        v3::kMark,       v3::kInode,     v3::kBirthSeconds, v3::kBirthNanoseconds, v3::kHasBirth,
        v3::kOldLength,  v3::kNewLength, v3::kHeaderWord,   v3::kNewHeaderWord,    v3::kTailOffset,
        v3::kTailLength, v3::kWriteEnd,  v3::kHashOffset,   v3::kHashLength,       v3::kHash};
    // Version 4: its own header's fields, then the first range's offset and length.
    constexpr layout::Field kFields4[] = {
        v4::kMark,          v4::kInode,     v4::kBirthSeconds,    v4::kBirthNanoseconds,
        v4::kHasBirth,      v4::kOldLength, v4::kNewLength,       v4::kHeaderWord,
        v4::kNewHeaderWord, v4::kKind,      v4::kRangeCount,      v4::kHashOffset,
        v4::kHashLength,    v4::kHash,      {v4::kHeaderSize, 8}, {v4::kHeaderSize + 8, 8}};
    const int version = RecordVersion(record);
    if (version < 2) {
        return;
    }
    const layout::Field* fields = version == 2 ? kFields2 : version == 3 ? kFields3 : kFields4;
    const std::size_t count = version == 2   ? std::size(kFields2)
                              : version == 3 ? std::size(kFields3)
                                             : std::size(kFields4);
    // The extra choice is the one equal to count. Version 2 has 13 fields, so field 27 gives 27 %
    // 14 = 13 and flips a byte, while field 14 gives 0 and edits the mark.
    if (field % (count + 1) == count) {
        const std::int64_t headerSize = version == 2   ? v2::kHeaderSize
                                        : version == 3 ? v3::kHeaderSize
                                                       : v4::kHeaderSize;
        const std::int64_t end = version == 2 ? kChecksumSize : v3::kSealSize;
        const std::size_t bodyLength = record.size() - static_cast<std::size_t>(headerSize + end);
        // A record with nothing between header and trailer has no byte to flip, and the modulo
        // below would divide by zero.
        if (bodyLength > 0) {
            // The cast makes a negative delta a large position: -1 becomes 65535, which in a body
            // of 100 bytes picks byte 35. Flipping all bits guarantees a changed byte, and the
            // same edit made twice restores it.
            record[static_cast<std::size_t>(headerSize) +
                   static_cast<std::uint16_t>(delta) % bodyLength] ^= 0xFF;
        }
        return;
    }
    const layout::Field chosen = fields[field % (count + 1)];
    if (chosen.End() > static_cast<std::int64_t>(record.size() - v3::kSealSize)) {
        return;  // a range the record has no room for
    }
    // The sum is unsigned, so it wraps where signed arithmetic would overflow, and Put keeps just
    // the bytes the field has room for: a four-byte field of 0 with a delta of -1 becomes four
    // bytes of FF.
    Put(record, chosen,
        static_cast<std::uint64_t>(Get(record, chosen)) +
            static_cast<std::uint64_t>(std::int64_t{delta}));
}

void Reseal(Bytes& record, bool committed, const core::RecordKey& key) {
    const int version = RecordVersion(record);
    // For bytes shorter than a checksum this wraps around, but their version is then 0 and no
    // branch uses it.
    const std::size_t sumAt = record.size() - kChecksumSize;
    if (version == 1) {
        Put(record, sumAt, Fnv(record, 0, sumAt), kChecksumSize);
    } else if (version == 2) {
        // Hashes the bytes before the mark and carries on after it, so writing the mark afterwards
        // leaves the checksum valid.
        const std::uint64_t sum = Fnv(record, v2::kMark.End(), sumAt, Fnv(record, 0, v2::kMark.at));
        Put(record, sumAt, sum, kChecksumSize);
        // When not committed, a version 2 mark keeps whatever bytes it holds, while from version 3
        // on the mark is overwritten with zeros.
        if (committed) {
            Put(record, v2::kMark, sum ^ kCommitted);
        }
    } else if (version >= 3) {
        // The seal has to be worked out first, because the commit tag is made from it. Any edit
        // made to the mark beforehand is replaced here.
        const core::SealBytes seal = SealOf(record, key);
        std::copy(seal.begin(), seal.end(), record.end() - v3::kSealSize);
        const core::SealBytes mark = committed ? core::CommitTag(key, seal) : core::SealBytes{};
        std::copy(mark.begin(), mark.end(), record.begin() + v3::kMark.at);
    }
}

bool SealedWith(const Bytes& record, const core::RecordKey& key) {
    // The version test must stand first, as it guarantees the length that SealOf and StoredSeal
    // depend on.
    return RecordVersion(record) >= 3 && SealOf(record, key) == StoredSeal(record);
}

bool MarkedCommittedWith(const Bytes& record, const core::RecordKey& key) {
    // A mark counts only on a record whose seal holds with the same key. From here on the stored
    // seal equals the computed one, so the tag can be taken from it.
    if (!SealedWith(record, key)) {
        return false;
    }
    const core::SealBytes tag = core::CommitTag(key, StoredSeal(record));
    return std::equal(tag.begin(), tag.end(), record.begin() + v3::kMark.at);
}

bool FitsAppend(const Bytes& archive, const Bytes& record) {
    const std::int64_t oldLength = Get(record, v3::kOldLength);
    const std::int64_t newLength = Get(record, v3::kNewLength);
    const std::int64_t tailOffset = Get(record, v3::kTailOffset);
    const std::int64_t writeEnd = Get(record, v3::kWriteEnd);
    const auto length = static_cast<std::int64_t>(archive.size());
    if (length < oldLength || length > newLength || length < 4) {
        return false;
    }
    const std::int64_t header = test::GetWord(archive, 0);
    if (header != static_cast<std::int32_t>(Get(record, v3::kHeaderWord)) &&
        header != static_cast<std::int32_t>(Get(record, v3::kNewHeaderWord))) {
        return false;
    }
    const std::int64_t tailAt = v3::kHeaderSize;
    // The tail length and the offsets are used as they stand, with no check against the record's
    // size, so an edited record must have been found plausible before it gets here.
    const std::int64_t hashesAt = tailAt + Get(record, v3::kTailLength);
    // Pieces: 4 KiB blocks of the archive, cut at the old length too.
    std::int64_t index = 0;
    // With a tail offset of 4000, an old length of 5000, a write end of 9000 and an archive of
    // 6000 bytes, the pieces are [4000, 4096), [4096, 5000) and [5000, 8192). The last is compared
    // up to 6000, and the loop then stops; index counts the pieces to find their hashes.
    for (std::int64_t start = tailOffset; start < std::min(writeEnd, length); ++index) {
        std::int64_t pieceEnd = std::min(writeEnd, (start / v3::kBlockSize + 1) * v3::kBlockSize);
        if (start < oldLength && oldLength < pieceEnd) {
            pieceEnd = oldLength;
        }
        const std::int64_t end = std::min(pieceEnd, length);
        bool old = true;
        for (std::int64_t at = start; at < end && old; ++at) {
            // The tail's first byte belongs at tailOffset, so with an offset of 4000 archive byte
            // 4096 is compared with tail byte 96.
            const unsigned char was =
                at < oldLength ? record[static_cast<std::size_t>(tailAt + at - tailOffset)] : 0;
            old = archive[static_cast<std::size_t>(at)] == was;
        }
        bool written = false;
        // A piece the archive holds only in part cannot match a hash of the whole, so it must
        // consist of old bytes.
        if (!old && end == pieceEnd) {
            const core::BlockHash hash = core::HashBlock(&archive[static_cast<std::size_t>(start)],
                                                         static_cast<std::size_t>(end - start));
            written = std::equal(hash.begin(), hash.end(),
                                 record.begin() + hashesAt + index * v3::kBlockHashSize);
        }
        if (!old && !written) {
            return false;
        }
        start = pieceEnd;
    }
    return true;
}

Bytes RolledBack(Bytes archive, const Bytes& recordFile, const core::RollbackRecord& record) {
    const auto tailOffset = static_cast<std::size_t>(record.tailOffset);
    const auto tailAt = static_cast<std::size_t>(record.tailAt);
    const auto tailLength = static_cast<std::size_t>(record.tailLength);
    const auto oldLength = static_cast<std::size_t>(record.oldLength);
    // The archive may be shorter than the old length, so it is grown first to give the header word
    // and the tail room. The archive is taken by value, and the caller's bytes stay as they were.
    if (archive.size() < std::max(oldLength, tailOffset + tailLength)) {
        archive.resize(std::max(oldLength, tailOffset + tailLength));
    }
    test::PutWord(archive, 0, record.headerWord);
    std::copy(recordFile.begin() + static_cast<std::ptrdiff_t>(tailAt),
              recordFile.begin() + static_cast<std::ptrdiff_t>(tailAt + tailLength),
              archive.begin() + static_cast<std::ptrdiff_t>(tailOffset));
    // Drops what the append added, and any growth above that went past the old length.
    archive.resize(oldLength);
    return archive;
}

bool FitsChangeInPlace(const Bytes& archive, const Bytes& record) {
    return LeftByChangeInPlace(archive, record, false);
}

bool FitsCommittedCut(const Bytes& archive, const Bytes& record) {
    return LeftByChangeInPlace(archive, record, true);
}

std::int64_t OldLengthOf(const Bytes& record) {
    // Lets one pair of version 4 fields serve both versions here and in NewLengthOf; if the
    // layouts ever drift apart, the build stops instead of reading the wrong bytes.
    static_assert(v3::kOldLength.at == v4::kOldLength.at && v3::kNewLength.at == v4::kNewLength.at);
    return Get(record, v4::kOldLength);
}

std::int64_t NewLengthOf(const Bytes& record) {
    return Get(record, v4::kNewLength);
}

Bytes RolledBackInPlace(Bytes archive, const Bytes& record) {
    const std::int64_t oldLength = Get(record, v4::kOldLength);
    const std::vector<ModelRange> ranges = RangesIn(record);
    // Growing before the copies gives every range's old bytes a place to go when the archive is
    // shorter than it was. A longer archive keeps its length until the final resize.
    archive.resize(std::max(archive.size(), static_cast<std::size_t>(oldLength)));
    test::PutWord(archive, 0, static_cast<std::int32_t>(Get(record, v4::kHeaderWord)));
    auto oldAt = static_cast<std::size_t>(v4::kHeaderSize) + ranges.size() * v4::kRangeSize;
    for (const ModelRange& range : ranges) {
        // For the range [4096, 8192) and an old length of 5000 this is 904 bytes; the rest of the
        // range had no old bytes and is cut off at the end. A range wholly past the old length
        // copies nothing and leaves oldAt where it is.
        const auto count = static_cast<std::size_t>(OldPart(range, oldLength));
        std::copy(record.begin() + static_cast<std::ptrdiff_t>(oldAt),
                  record.begin() + static_cast<std::ptrdiff_t>(oldAt + count),
                  archive.begin() + static_cast<std::ptrdiff_t>(range.offset));
        oldAt += count;
    }
    archive.resize(static_cast<std::size_t>(oldLength));
    return archive;
}

}  // namespace qrv::fuzz
