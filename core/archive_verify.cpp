/*
 * Checks an archive from the outside in: the first word leads to the trailer, the trailer to the
 * table, and the table to the size word of each entry. Verifier::Run records a problem and goes on
 * while the next structure can still be read, and returns early when it cannot. CheckEntries pairs
 * each table value with the one after it, and CheckSizeWords fetches the stored sizes in groups
 * for CheckSize to compare. Findings gather in report_, which ReportLines turns into text.
 */
#include "core/archive_verify.h"

#include <algorithm>

#include "core/archive_format.h"
#include "core/nearby_reads.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::core {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

class Verifier {
  public:
    Verifier(const std::string& path, std::size_t maxListed)
        : file_(FileStream::Open(path, Access::Read, Share::DenyNone)), maxListed_(maxListed) {}

    VerifyReport Run() {
        report_.fileLength = file_.Length();
        const std::int64_t length = report_.fileLength;
        if (length < kEmptyArchiveSize) {
            Violation(Fill(Tr("文件长度{1}字节，不足{2}字节"), length, kEmptyArchiveSize));
            return report_;
        }
        // No word can address the bytes past the limit: the rest is not checked.
        if (length > kMaxArchiveLength) {
            Violation(
                Fill(Tr("文件长度{1}字节，超过QRV文件的上限{2}字节"), length, kMaxArchiveLength));
            return report_;
        }
        const std::int64_t trailerOffset = file_.ReadWord();
        // Bounding the offset by length - kTrailerSize keeps a whole trailer inside the file
        // before anything seeks to it.
        if (trailerOffset < 0 || trailerOffset > length - kTrailerSize) {
            Violation(Fill(Tr("文件大小定义(1) {1} 超出文件范围"), trailerOffset));
            return report_;
        }
        // Given the check above, the file can only be too long here, not too short. The trailer is
        // still readable, so the run goes on.
        if (trailerOffset + kTrailerSize != length) {
            Violation(Fill(Tr("文件长度{1}不等于文件大小定义(1) {2} + {3}"), length, trailerOffset,
                           kTrailerSize));
        }
        file_.Seek(trailerOffset);
        const std::int32_t count = file_.ReadWord();
        const std::int64_t tableOffset = file_.ReadWord();
        report_.entryCount = count;
        if (count < 0) {
            Violation(Fill(Tr("文件数量 {1} 为负数"), count));
            return report_;
        }
        if (tableOffset + kWordSize * count != trailerOffset) {
            Violation(Fill(Tr("文件大小定义(2) {1} 加上 {2} 个表项不等于文件大小定义(1) {3}"),
                           tableOffset, count, trailerOffset));
        }
        // Unlike the mismatch above, this must end the run, because CheckEntries reads count words
        // from tableOffset. A table that merely misses the trailer is still walked.
        if (tableOffset < kFirstEntryOffset || tableOffset + kWordSize * count > length) {
            Violation(Fill(Tr("文件偏移表（{1} 起 {2} 项）超出文件范围"), tableOffset, count));
            return report_;
        }
        // With no entries CheckEntries reports nothing, so bytes lying between the first word and
        // the table would go unnoticed without this test.
        if (count == 0 && tableOffset != kFirstEntryOffset) {
            Violation(Fill(Tr("没有文件时文件大小定义(2)应为{1}，实为{2}"), kFirstEntryOffset,
                           tableOffset));
        }
        CheckEntries(count, tableOffset);
        return report_;
    }

  private:
    // An entry whose size word is still to be read: its table value, and where the
    // next size word (or the table) starts, which fixes its listed size.
    struct Pending {
        std::int64_t number;
        std::int64_t value;
        std::int64_t next;
    };

    // Walks the table keeping one value of look-ahead; the size words of each block's
    // entries are then read together.
    void CheckEntries(std::int32_t count, std::int64_t tableOffset) {
        std::vector<unsigned char> block;
        std::vector<Pending> pending;
        std::int64_t previous = 0;
        // The loop seeks once and then reads block after block, so it relies on the positioned
        // reads made by CheckSizeWords leaving the stream position alone.
        file_.Seek(tableOffset);
        for (std::int64_t number = 0; number < count;) {
            const std::int64_t words = std::min(kTableBlockWords, count - number);
            block.resize(static_cast<std::size_t>(words * kWordSize));
            file_.ReadExact(block.data(), block.size());
            for (std::int64_t i = 0; i < words; ++i, ++number) {
                const std::int64_t value =
                    DecodeWord(&block[static_cast<std::size_t>(i * kWordSize)]);
                if (number == 0) {
                    if (value != kFirstEntryOffset) {
                        Violation(
                            Fill(Tr("第0个文件的表值为{1}，应为{2}"), value, kFirstEntryOffset));
                    }
                } else {
                    // An entry is queued only once the value after it is known. Table values 4,
                    // 20, 36 queue entry 0 as (4, 20) and entry 1 as (20, 36); entry 2 waits in
                    // previous, across a block boundary if need be.
                    pending.push_back({number - 1, previous, value});
                }
                previous = value;
            }
            CheckSizeWords(pending, tableOffset);
        }
        if (count > 0) {
            // The last entry ends where the table starts: with the table at 50, entry 2 is queued
            // as (36, 50). Without the count test, an empty table would queue an entry numbered
            // -1.
            pending.push_back({count - 1, previous, tableOffset});
            CheckSizeWords(pending, tableOffset);
        }
    }

    // Checks the pending entries in order and clears them.
    void CheckSizeWords(std::vector<Pending>& pending, std::int64_t tableOffset) {
        auto inDataArea = [&](const Pending& entry) {
            return entry.value >= kFirstEntryOffset && entry.value + kSizeWordLength <= tableOffset;
        };
        for (std::size_t first = 0; first < pending.size();) {
            if (!inDataArea(pending[first])) {
                const Pending& entry = pending[first];
                EntryViolation([&] {
                    return Fill(Tr("第{1}个文件的表值{2}超出数据区"), entry.number, entry.value);
                });
                ++first;
                continue;
            }
            // A run stops at the first entry out of range, whose size word must not be read. For
            // good, bad, good, good the runs are entry 0 and entries 2 to 3, and findings come out
            // in entry order.
            std::size_t end = first + 1;
            while (end < pending.size() && inDataArea(pending[end])) {
                ++end;
            }
            ReadNearby(
                file_, first, end, kWordSize, [&](std::size_t i) { return pending[i].value; },
                [&](std::size_t i, const unsigned char* word) {
                    CheckSize(pending[i], DecodeWord(word));
                });
            first = end;
        }
        pending.clear();
    }

    void CheckSize(const Pending& entry, std::int64_t stored) {
        // Values 4 and 20 give 16 less the size word; 40 followed by 20 gives a negative size. One
        // damaged table value can raise two findings, for its own entry and for the one before it.
        const std::int64_t listed = entry.next - entry.value - kSizeWordLength;
        if (listed < 0) {
            EntryViolation([&] {
                return Fill(Tr("第{1}个文件的数据位于下一个文件之后（列表大小{2}）"), entry.number,
                            listed);
            });
        } else if (stored != listed) {
            EntryViolation([&] {
                return Fill(Tr("第{1}个文件的大小字为{2}，列表大小为{3}"), entry.number, stored,
                            listed);
            });
        }
    }

    void Violation(std::string text) {
        EntryViolation([&] { return std::move(text); });
    }

    // For a problem that can come once per entry: its text is made only when it is
    // listed. A damaged table of millions of entries would otherwise build millions of
    // lines only to drop them (seconds of work, and memory under the sanitizers).
    template <typename MakeText>
    void EntryViolation(const MakeText& makeText) {
        if (report_.violations.size() < maxListed_) {
            report_.violations.push_back(makeText());
        }
        // Counts past the cap too, so WellFormed() gives the right answer even when maxListed is
        // 0.
        ++report_.violationCount;
    }

    FileStream file_;
    std::size_t maxListed_;
    VerifyReport report_;
};

}  // namespace

VerifyReport VerifyArchive(const std::string& archivePath, std::size_t maxListed) {
    return Verifier(archivePath, maxListed).Run();
}

std::vector<std::string> ReportLines(const VerifyReport& report) {
    if (report.WellFormed()) {
        return {Fill(Tr("QRV文件检查通过：{1}个文件，文件长度{2}字节"), report.entryCount,
                     report.fileLength)};
    }
    std::vector<std::string> lines = report.violations;
    // With 25 problems and a cap of 20, 5 are unlisted and the result has 22 lines.
    const auto unlisted =
        report.violationCount - static_cast<std::int64_t>(report.violations.size());
    if (unlisted > 0) {
        lines.push_back(Fill(Tr("……另有{1}处问题未列出"), unlisted));
    }
    lines.push_back(Fill(Tr("QRV文件检查未通过：共{1}处问题"), report.violationCount));
    return lines;
}

}  // namespace qrv::core
