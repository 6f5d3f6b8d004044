/*
 * Writes listing rows out as files in a temporary folder, then opens one with the desktop's
 * default program or hands the paths back for dragging. Both commands first narrow the selection
 * to rows the listing holds, then go through RunCommand, WriteOrLog and EntryFiles::Write. The
 * folder is made at the first write and reused until Remove or destruction. A failed write is
 * logged where it is caught and travels on as nullopt, which the commands turn into Refused
 * without a second message.
 */
#include "operations/entry_files.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "operations/command_lifecycle.h"
#include "operations/entry_extractor.h"
#include "operations/extract.h"
#include "platform/error.h"
#include "platform/shell_open.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

constexpr CommandKind kOpening{TrNoop("打开已取消。"), false};
constexpr CommandKind kDragging{TrNoop("拖出已取消。"), false};

// The error's text with the system's reason, for a log line.
std::string Reason(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for other exception types, which then fall back
    // to what().
    const auto* platformError = dynamic_cast<const platform::Error*>(&error);
    return platformError ? platform::TextWithReason(*platformError) : error.what();
}

// The selected rows that the listing holds, once an archive is analysed.
std::vector<std::size_t> ListedSelection(const Session& session, const CommandInput& input) {
    // Stays empty when nothing is analysed, so the callers' checks on the row count cover that
    // case too. With 5 rows listed, a selection of {2,7} gives {2}.
    std::vector<std::size_t> rows;
    if (!session.state.analysed) {
        return rows;
    }
    const std::size_t rowCount = session.listing.RowCount();
    std::copy_if(input.selection.begin(), input.selection.end(), std::back_inserter(rows),
                 [rowCount](std::size_t row) { return row < rowCount; });
    return rows;
}

// A command that ends in its log line alone.
OperationResult RefusedInLog(Session& session, const std::string& line) {
    session.log.Append(line, core::LogKind::Problem);
    Refusal refusal = ErrorRefusal(line);
    // The line was appended above, and the flag tells that to whoever handles the refusal.
    refusal.inLog = true;
    return Refuse(std::move(refusal));
}

// Writes `rows` into `files`; nothing, with the log line saying why, when it failed.
std::optional<std::vector<std::string>> WriteOrLog(Session& session, const CommandInput& input,
                                                   EntryFiles& files,
                                                   const std::vector<std::size_t>& rows) {
    // A nullopt from Write itself was already logged there and passes through as it is. Anything
    // thrown that is not a std::exception goes on to RunCommand.
    try {
        return files.Write(session, input, rows);
    } catch (const std::exception& error) {
        session.log.Append(Fill(Tr("无法写出临时文件（{1}）"), Reason(error)),
                           core::LogKind::Problem);
        return std::nullopt;
    }
}

}  // namespace

EntryFiles::EntryFiles(std::string root) : root_(std::move(root)) {
    try {
        if (!root_.empty()) {
            platform::ClearDeadWindowFolders(root_);
        }
    } catch (const std::exception&) {
        // Told when the folder is first needed; the dead windows' files wait till then.
    }
}

EntryFiles::~EntryFiles() = default;

std::optional<std::vector<std::string>> EntryFiles::Write(Session& session,
                                                          const CommandInput& input,
                                                          const std::vector<std::size_t>& rows) {
    // folder_ is set only when the construction succeeds, so after a failure the next call tries
    // again.
    if (!folder_) {
        try {
            folder_ = std::make_unique<platform::WindowFolder>(root_);
        } catch (const std::exception& error) {
            session.log.Append(Fill(Tr("临时文件夹不可用（{1}）"), Reason(error)),
                               core::LogKind::Problem);
            return std::nullopt;
        }
    }
    std::vector<std::size_t> listed;
    // Extract skips rows past the listing without saying so; filtering by the same test first
    // keeps the returned paths in step with the files written.
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(listed),
                 [&](std::size_t row) { return row < session.listing.RowCount(); });
    // The folder outlives a single command, so a row opened twice meets its own earlier file;
    // ReplaceAll writes it afresh.
    EntryExtractor extractor(input.archivePath, session.listing, session.state.words.tableOffset,
                             folder_->Path(), ExistingFiles::ReplaceAll);
    const RowList list = RowList::Selection(listed);
    ProgressStage progress(session, Tr("正在准备文件..."), extractor.Bytes(list));
    extractor.Extract(list, progress);
    std::vector<std::string> paths;
    for (const std::size_t row : listed) {
        // Must give the same name the extractor wrote under. No separator is added here, so Path()
        // has to end in a slash.
        paths.push_back(folder_->Path() + EntryFileName(row, session.listing.Label(row)));
    }
    return paths;
}

// The next Write finds no folder and makes a new one under root_.
void EntryFiles::Remove() {
    folder_.reset();
}

OperationResult OpenEntryCommand(Session& session, const CommandInput& input, EntryFiles& files) {
    const std::vector<std::size_t> rows = ListedSelection(session, input);
    // Exactly one row is needed; none, several and an archive not yet analysed all end in the same
    // log line.
    if (rows.size() != 1) {
        return RefusedInLog(session, Tr("请先分析QRV文件并选中一个文件。"));
    }
    return RunCommand(session, input, kOpening, [&] {
        const std::optional<std::vector<std::string>> paths =
            WriteOrLog(session, input, files, rows);
        if (!paths) {
            return OperationResult{Outcome::Refused, std::nullopt};
        }
        const std::string& path = paths->front();
        // Zero means success. On an error the written file stays in the folder.
        if (const int error = platform::OpenWithDesktop(path); error != 0) {
            session.log.Append(
                Fill(Tr("无法用默认程序打开：{1}（{2}）"), path, platform::SystemReason(error)),
                core::LogKind::Problem);
            return OperationResult{Outcome::Refused, std::nullopt};
        }
        session.log.Append(Tr("已用默认程序打开：") + path);
        return OperationResult{Outcome::Done, std::nullopt};
    });
}

OperationResult DragEntriesCommand(Session& session, const CommandInput& input, EntryFiles& files,
                                   std::vector<std::string>& paths) {
    // Cleared before any check, so the caller finds paths filled only after Done and never sees
    // those of an earlier drag.
    paths.clear();
    const std::vector<std::size_t> rows = ListedSelection(session, input);
    if (rows.empty()) {
        return {Outcome::NothingToDo, std::nullopt};
    }
    return RunCommand(session, input, kDragging, [&] {
        std::optional<std::vector<std::string>> written = WriteOrLog(session, input, files, rows);
        if (!written) {
            return OperationResult{Outcome::Refused, std::nullopt};
        }
        // Reached only once every row is written: a failure halfway hands over no paths, even for
        // the files already finished.
        paths = std::move(*written);
        return OperationResult{Outcome::Done, std::nullopt};
    });
}

}  // namespace qrv::ops
