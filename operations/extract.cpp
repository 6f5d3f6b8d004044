#include "operations/extract.h"

#include <algorithm>

#include "operations/entry_extractor.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

constexpr const char* kNoFolder = "请先设置保存路径！";
constexpr const char* kExtractionStopped = "提取已取消，已经提取的文件保留在储存路径中。";

// Writes `rows` with a progress stage of their bytes.
void ExtractRows(Session& session, const CommandInput& input, const std::string& dir,
                 const RowList& rows) {
    EntryExtractor extractor(input.archivePath, session.listing, session.state.words.tableOffset,
                             dir);
    ProgressStage progress(session, "正在提取文件...", extractor.Bytes(rows));
    extractor.Extract(rows, progress);
}

// The extraction folder is created when missing, one level only; a failure shows up
// later as the first output file that cannot be created.
void EnsureFolder(const std::string& dir) {
    if (!dir.empty() && !platform::DirectoryExists(dir)) {
        platform::CreateDirectory(dir);
    }
}

}  // namespace

std::string EntryFileName(std::size_t row, core::TypeLabel label) {
    const std::string_view text =
        label == core::TypeLabel::NotAnalysed ? "NA" : core::LabelText(label);
    return std::to_string(row) + "." + std::string(text);
}

OperationResult ExtractSelectedCommand(Session& session, const CommandInput& input) {
    if (input.extractionDir.empty()) {
        return Refuse(Notice(kNoFolder));
    }
    EnsureFolder(input.extractionDir);
    session.log.Append("\r\n开始提取QRV文件包内指定文件... ");
    session.log.Append("储存路径为：" + input.extractionDir);
    const std::size_t rowCount = session.listing.RowCount();
    return StoppableCommand(session, kExtractionStopped, [&] {
        if (std::any_of(input.selection.begin(), input.selection.end(),
                        [&](std::size_t row) { return row < rowCount; })) {
            ExtractRows(session, input, input.extractionDir, RowList::Selection(input.selection));
        }
        session.log.Append("提取完毕!");
        return OperationResult{Outcome::Done, std::nullopt};
    });
}

OperationResult ExtractAllCommand(Session& session, const CommandInput& input) {
    EnsureFolder(input.extractionDir);
    const auto last = static_cast<std::int64_t>(session.listing.RowCount()) - 1;
    return StoppableCommand(session, kExtractionStopped,
                            [&] { return ExtractRange(session, input, true, 0, last); });
}

OperationResult ExtractRange(Session& session, const CommandInput& input, bool announce,
                             std::int64_t first, std::int64_t last) {
    const std::string& dir = input.extractionDir;
    if (dir.empty()) {
        return Refuse(Notice(kNoFolder));
    }
    if (announce) {
        session.log.Append("\r\n开始提取当前QRV文件包内所有文件..");
        session.log.Append("储存路径为：" + dir);
        session.log.Append("开始提取文件，请稍候...");
    }
    // Rows past the listing (a selection older than the listing) do not exist.
    last = std::min(last, static_cast<std::int64_t>(session.listing.RowCount()) - 1);
    first = std::max<std::int64_t>(first, 0);
    if (first <= last) {
        ExtractRows(session, input, dir,
                    RowList::Run(static_cast<std::size_t>(first),
                                 static_cast<std::size_t>(last - first + 1)));
    }
    if (announce) {
        session.log.Append("提取完毕!");
    }
    return {Outcome::Done};
}

}  // namespace qrv::ops
