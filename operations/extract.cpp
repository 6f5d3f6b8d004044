#include "operations/extract.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "operations/command_lifecycle.h"
#include "operations/entry_extractor.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

constexpr const char* kNoFolder = TrNoop("请先设置保存路径！");
constexpr const char* kExtractionStopped = TrNoop("提取已取消，已经提取的文件保留在储存路径中。");
constexpr CommandKind kExtraction{kExtractionStopped, false};
constexpr const char* kOtherBytes = TrNoop("已存在且内容不同：");
constexpr const char* kNotAFile = TrNoop("已存在且不是普通文件：");
constexpr const char* kNothingExtracted = TrNoop("没有提取任何文件");

// One line per name in the way, the folder shown as the user gave it, and one saying
// that nothing was extracted.
Refusal InTheWayRefusal(const std::string& shownFolder,
                        const std::vector<EntryExtractor::InTheWay>& inTheWay) {
    const std::string folder =
        shownFolder.empty() || shownFolder.back() == '/' ? shownFolder : shownFolder + "/";
    std::string text;
    for (const EntryExtractor::InTheWay& name : inTheWay) {
        text += Tr(name.regularFile ? kOtherBytes : kNotAFile);
        text += folder + name.name + "\n";
    }
    text += Tr(kNothingExtracted);
    Refusal refusal = ErrorRefusal(std::move(text));
    refusal.remedy = Refusal::Remedy::KeepOrReplaceFiles;
    return refusal;
}

// Writes `rows` with a progress stage of their bytes, dealing with taken names as
// `existing` says; the refusal when names in the way refuse the command.
std::optional<Refusal> ExtractRows(Session& session, const CommandInput& input,
                                   const std::string& dir, const RowList& rows,
                                   ExistingFiles existing, ExtractedFiles* counts) {
    EntryExtractor extractor(input.archivePath, session.listing, session.state.words.tableOffset,
                             dir, existing);
    const std::vector<EntryExtractor::InTheWay> inTheWay = extractor.FindInTheWay(rows, session);
    if (existing == ExistingFiles::RefuseDiffering && !inTheWay.empty()) {
        return InTheWayRefusal(input.extractionDir, inTheWay);
    }
    ProgressStage progress(session, Tr("正在提取文件..."), extractor.Bytes(rows));
    extractor.Extract(rows, progress);
    if (counts != nullptr) {
        *counts = extractor.Counts();
    }
    return std::nullopt;
}

// The extraction folder, resolved by the kernel once per command: it is made there and
// every file is written there, whatever a link on the way turns to meanwhile. Log lines
// keep the folder as the user gave it.
std::string ResolvedFolder(const std::string& dir) {
    return dir.empty() ? dir : platform::KernelResolvedPath(dir);
}

// The extraction folder is created when missing, one level only; a failure shows up
// later as the first output file that cannot be created.
void EnsureFolder(const std::string& dir) {
    if (!dir.empty() && !platform::DirectoryExists(dir)) {
        platform::CreateDirectory(dir);
    }
}

// Extracts listing rows first to last inclusive (last = first - 1 extracts nothing)
// into `dir`, the extraction folder already resolved.
OperationResult ExtractRangeInto(Session& session, const CommandInput& input,
                                 const std::string& dir, bool announce, std::int64_t first,
                                 std::int64_t last, ExistingFiles existing,
                                 ExtractedFiles* counts) {
    if (dir.empty()) {
        return Refuse(Notice(Tr(kNoFolder)));
    }
    if (announce) {
        session.log.Append("\r\n" + std::string(Tr("开始提取当前QRV文件包内所有文件..")));
        session.log.Append(Tr("储存路径为：") + input.extractionDir);
        session.log.Append(Tr("开始提取文件，请稍候..."));
    }
    // Rows past the listing (a selection older than the listing) do not exist.
    last = std::min(last, static_cast<std::int64_t>(session.listing.RowCount()) - 1);
    first = std::max<std::int64_t>(first, 0);
    if (first <= last) {
        if (auto refusal = ExtractRows(session, input, dir,
                                       RowList::Run(static_cast<std::size_t>(first),
                                                    static_cast<std::size_t>(last - first + 1)),
                                       existing, counts)) {
            return Refuse(std::move(*refusal));
        }
    }
    if (announce) {
        session.log.Append(Tr("提取完毕!"));
    }
    return {Outcome::Done};
}

}  // namespace

std::string EntryFileName(std::size_t row, core::TypeLabel label) {
    const std::string_view text =
        label == core::TypeLabel::NotAnalysed ? "NA" : core::LabelText(label);
    return std::to_string(row) + "." + std::string(text);
}

OperationResult ExtractSelectedCommand(Session& session, const CommandInput& input,
                                       ExistingFiles existing, ExtractedFiles* counts) {
    if (counts != nullptr) {
        *counts = {};
    }
    if (input.extractionDir.empty()) {
        return Refuse(Notice(Tr(kNoFolder)));
    }
    const std::string dir = ResolvedFolder(input.extractionDir);
    EnsureFolder(dir);
    session.log.Append("\r\n" + std::string(Tr("开始提取QRV文件包内指定文件... ")));
    session.log.Append(Tr("储存路径为：") + input.extractionDir);
    const std::size_t rowCount = session.listing.RowCount();
    return RunCommand(session, input, kExtraction, [&] {
        if (std::any_of(input.selection.begin(), input.selection.end(),
                        [&](std::size_t row) { return row < rowCount; })) {
            if (auto refusal = ExtractRows(session, input, dir, RowList::Selection(input.selection),
                                           existing, counts)) {
                return Refuse(std::move(*refusal));
            }
        }
        session.log.Append(Tr("提取完毕!"));
        return OperationResult{Outcome::Done, std::nullopt};
    });
}

OperationResult ExtractAllCommand(Session& session, const CommandInput& input,
                                  ExistingFiles existing, ExtractedFiles* counts) {
    if (counts != nullptr) {
        *counts = {};
    }
    const std::string dir = ResolvedFolder(input.extractionDir);
    EnsureFolder(dir);
    const auto last = static_cast<std::int64_t>(session.listing.RowCount()) - 1;
    return RunCommand(session, input, kExtraction, [&] {
        return ExtractRangeInto(session, input, dir, true, 0, last, existing, counts);
    });
}

}  // namespace qrv::ops
