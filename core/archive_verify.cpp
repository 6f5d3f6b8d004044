#include "core/archive_verify.h"

#include <algorithm>

#include "core/archive_format.h"
#include "core/nearby_reads.h"
#include "platform/file_stream.h"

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
            Violation("文件长度" + std::to_string(length) + "字节，不足" +
                      std::to_string(kEmptyArchiveSize) + "字节");
            return report_;
        }
        // No word can address the bytes past the limit: the rest is not checked.
        if (length > kMaxArchiveLength) {
            Violation("文件长度" + std::to_string(length) + "字节，超过QRV文件的上限" +
                      std::to_string(kMaxArchiveLength) + "字节");
            return report_;
        }
        const std::int64_t trailerOffset = file_.ReadWord();
        if (trailerOffset < 0 || trailerOffset > length - kTrailerSize) {
            Violation("文件大小定义(1) " + std::to_string(trailerOffset) + " 超出文件范围");
            return report_;
        }
        if (trailerOffset + kTrailerSize != length) {
            Violation("文件长度" + std::to_string(length) + "不等于文件大小定义(1) " +
                      std::to_string(trailerOffset) + " + " + std::to_string(kTrailerSize));
        }
        file_.Seek(trailerOffset);
        const std::int32_t count = file_.ReadWord();
        const std::int64_t tableOffset = file_.ReadWord();
        report_.entryCount = count;
        if (count < 0) {
            Violation("文件数量 " + std::to_string(count) + " 为负数");
            return report_;
        }
        if (tableOffset + kWordSize * count != trailerOffset) {
            Violation("文件大小定义(2) " + std::to_string(tableOffset) + " 加上 " +
                      std::to_string(count) + " 个表项不等于文件大小定义(1) " +
                      std::to_string(trailerOffset));
        }
        if (tableOffset < kFirstEntryOffset || tableOffset + kWordSize * count > length) {
            Violation("文件偏移表（" + std::to_string(tableOffset) + " 起 " +
                      std::to_string(count) + " 项）超出文件范围");
            return report_;
        }
        if (count == 0 && tableOffset != kFirstEntryOffset) {
            Violation("没有文件时文件大小定义(2)应为" + std::to_string(kFirstEntryOffset) +
                      "，实为" + std::to_string(tableOffset));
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
                        Violation("第0个文件的表值为" + std::to_string(value) + "，应为" +
                                  std::to_string(kFirstEntryOffset));
                    }
                } else {
                    pending.push_back({number - 1, previous, value});
                }
                previous = value;
            }
            CheckSizeWords(pending, tableOffset);
        }
        if (count > 0) {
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
                    return Name(entry) + "的表值" + std::to_string(entry.value) + "超出数据区";
                });
                ++first;
                continue;
            }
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
        const std::int64_t listed = entry.next - entry.value - kSizeWordLength;
        if (listed < 0) {
            EntryViolation([&] {
                return Name(entry) + "的数据位于下一个文件之后（列表大小" + std::to_string(listed) +
                       "）";
            });
        } else if (stored != listed) {
            EntryViolation([&] {
                return Name(entry) + "的大小字为" + std::to_string(stored) + "，列表大小为" +
                       std::to_string(listed);
            });
        }
    }

    static std::string Name(const Pending& entry) {
        return "第" + std::to_string(entry.number) + "个文件";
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
        return {"QRV文件检查通过：" + std::to_string(report.entryCount) + "个文件，文件长度" +
                std::to_string(report.fileLength) + "字节"};
    }
    std::vector<std::string> lines = report.violations;
    const auto unlisted =
        report.violationCount - static_cast<std::int64_t>(report.violations.size());
    if (unlisted > 0) {
        lines.push_back("……另有" + std::to_string(unlisted) + "处问题未列出");
    }
    lines.push_back("QRV文件检查未通过：共" + std::to_string(report.violationCount) + "处问题");
    return lines;
}

}  // namespace qrv::core
