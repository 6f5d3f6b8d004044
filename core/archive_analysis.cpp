#include "core/archive_analysis.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/nearby_reads.h"
#include "core/recovery.h"
#include "platform/file_helpers.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::core {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// Reads archive words and the offset table, checking every position before it is
// read. Returns the reason for refusing the archive, or nothing when it lists.
class TableReader {
  public:
    TableReader(const std::string& path, const AnalysisOptions& options, Listing& listing, Log& log)
        : table_(FileStream::Open(path, Access::Read, Share::DenyNone)),
          verbose_(options.verbose),
          listing_(listing),
          log_(log) {
        if (options.types) {
            types_.emplace(FileStream::Open(path, Access::Read, Share::DenyNone));
        }
    }

    std::optional<std::string> Read(ArchiveWords& words, std::int64_t& length) {
        length = table_.Length();
        if (length < kEmptyArchiveSize) {
            return Fill(Tr("文件长度只有{1}字节，不足{2}字节"), length, kEmptyArchiveSize);
        }
        // The words cannot address such a file: refused before any of them is read, so
        // that no count word it holds is believed.
        if (length > kMaxArchiveLength) {
            return Fill(Tr("文件长度{1}字节，超过QRV文件的上限{2}字节"), length, kMaxArchiveLength);
        }

        table_.Seek(kTrailerOffsetPosition);
        words.trailerOffset = table_.ReadWord();
        Verbose(Tr("获取QRV内部文件大小定义(1)：") + std::to_string(words.trailerOffset));
        if (words.trailerOffset < 0 || words.trailerOffset > length - kTrailerSize) {
            return Tr("文件大小定义(1)超出文件范围");
        }

        table_.Seek(words.trailerOffset);
        words.entryCount = table_.ReadWord();
        Verbose(Tr("获取QRV内部文件当前数量：") + std::to_string(words.entryCount));
        words.tableOffset = table_.ReadWord();
        Verbose(Tr("获取QRV内部文件大小定义(2)：") + std::to_string(words.tableOffset));
        if (words.entryCount < 0) {
            return Tr("文件数量为负数");
        }
        if (words.tableOffset < 0 || words.tableOffset > length) {
            return Tr("文件大小定义(2)超出文件范围");
        }
        if (words.tableOffset + kWordSize * words.entryCount > length) {
            return Fill(Tr("文件数量{1}超出文件所能容纳的范围"), words.entryCount);
        }

        table_.Seek(words.tableOffset);
        Verbose(Tr("正在获取每个文件信息..."));
        return ReadTable(words.entryCount, length);
    }

  private:
    std::optional<std::string> ReadTable(std::int32_t entryCount, std::int64_t length) {
        const auto count = static_cast<std::size_t>(entryCount);
        // Address space only: the count word may promise far more rows than the table
        // holds valid values for. Memory is taken for each block's rows once they are
        // checked, as they are added.
        listing_.Reserve(count);
        // Read through one block that stays in cache; its words become data offsets in
        // place and are then added to the listing.
        std::vector<std::int32_t> block(std::min<std::size_t>(kTableBlockWords, count));
        const std::uint32_t limit = WordLimit(length);
        for (std::size_t first = 0; first < count;) {
            const std::size_t words = std::min(block.size(), count - first);
            table_.ReadExact(block.data(), words * kWordSize);
            const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
            auto word = [&](std::size_t i) { return DecodeWord(bytes + i * kWordSize); };
            // Every word, taken as unsigned, must be below the limit: so must the largest,
            // found by a loop without branches that vectorises.
            std::uint32_t largest = 0;
            for (std::size_t i = 0; i < words; ++i) {
                largest = std::max(largest, static_cast<std::uint32_t>(word(i)));
            }
            if (largest >= limit) {
                std::size_t i = 0;
                while (static_cast<std::uint32_t>(word(i)) < limit) {
                    ++i;
                }
                return Fill(Tr("第{1}个文件的偏移量超出文件范围"), first + i);
            }
            for (std::size_t i = 0; i < words; ++i) {
                block[i] = word(i) + static_cast<std::int32_t>(kSizeWordLength);
            }
            listing_.AddUnlabelled(block.data(), words);
            if (types_) {
                LabelRows(first, first + words);
            }
            first += words;
        }
        return std::nullopt;
    }

    // Table words w below this give a data offset w + 4 inside the file, which is within
    // the format's limit, so inside its 32-bit range too; a negative word, taken as
    // unsigned, is never below it.
    static std::uint32_t WordLimit(std::int64_t length) {
        return static_cast<std::uint32_t>(length - kSizeWordLength);
    }

    // Labels rows [first, end) from their first data bytes.
    void LabelRows(std::size_t first, std::size_t end) {
        ReadNearby(
            *types_, first, end, 1, [&](std::size_t row) { return listing_.DataOffset(row); },
            [&](std::size_t row, const unsigned char* byte) {
                listing_.SetLabel(row, TypeDetection(*byte));
            });
    }

    void Verbose(std::string message) {
        if (verbose_) {
            log_.Append(std::move(message));
        }
    }

    FileStream table_;
    std::optional<FileStream> types_;
    bool verbose_;
    Listing& listing_;
    Log& log_;
};

}  // namespace

AnalysisResult AnalyseArchive(const std::string& archivePath, const AnalysisOptions& options,
                              EditorState& state, Listing& listing, Log& log) {
    state.analysed = false;
    listing.Clear();
    if (options.verbose) {
        log.Append("\r\n" + Fill(Tr("开始分析QRV文件：{1}"), archivePath));
    }
    // A link at the archive's path is followed once: the work files sit beside the file
    // it names. Leftovers are cleared even where the archive is missing: a run that was
    // creating it may have been cut off before it got its name.
    const std::string file = platform::ResolvedPath(archivePath);
    if (!archivePath.empty()) {
        RecoverInterruptedWork(file, log);
    }
    if (!platform::FileExists(file)) {
        log.Append(Tr(kArchiveMissing), LogKind::Problem);
        return {AnalysisOutcome::FileMissing};
    }

    ArchiveWords words;
    std::int64_t length = 0;
    try {
        TableReader reader(file, options, listing, log);
        if (std::optional<std::string> reason = reader.Read(words, length)) {
            listing.Clear();
            log.Append(Fill(Tr("错误：QRV文件已损坏（{1}），无法分析！"), *reason),
                       LogKind::Problem);
            return {AnalysisOutcome::Refused};
        }
    } catch (...) {
        listing.Clear();
        throw;
    }
    if (options.verbose) {
        log.Append(Tr("QRV文件分析完成!"));
    }

    state.words = words;
    state.analysedLength = length;
    state.analysed = true;
    return {AnalysisOutcome::Listed};
}

}  // namespace qrv::core
