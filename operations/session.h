#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_analysis.h"
#include "core/editor_state.h"
#include "core/listing.h"
#include "core/log.h"
#include "operations/progress.h"
#include "operations/questions.h"
#include "operations/refusal.h"
#include "platform/translate.h"

namespace qrv::ops {

// The backup a change found due: made by it, or kept as an earlier change made it
// (one generation, never refreshed). `path` is the archive's path as given + ".backup".
struct BackupNote {
    std::string path;
    bool made = false;

    bool operator==(const BackupNote&) const = default;
};

// What every routine works on: the editor's state, listing and log, and the way to
// ask the user. Owned by the front end (the window or qrv).
struct Session {
    core::EditorState& state;
    core::Listing& listing;
    core::Log& log;
    Questions& questions;
    ProgressView* progress = nullptr;  // none: long commands show nothing
    // The analysis a failed change ran anew because the archive may have changed: the
    // front end applies it as it applies a command's result, then clears it.
    std::optional<core::AnalysisResult> analysisAfterFailure = std::nullopt;
    // Set by the backup of the command running; RunCommand hands it to the result.
    std::optional<BackupNote> backup = std::nullopt;
};

// What a command reads from the window at the moment it runs.
struct CommandInput {
    std::string archivePath = {};             // box QRVFile
    std::string additionalPath = {};          // box AddFile
    std::string extractionDir = {};           // box SaveDIR
    std::vector<std::size_t> selection = {};  // selected rows, ascending
    // A new copy of the archive even for a change that could be made in place (qrv's
    // --rewrite; the window never asks for it).
    bool wholeRewrite = false;
};

enum class Outcome {
    Done,
    Refused,      // `refusal` says why, or else the log does; no file was touched
    Cancelled,    // the user said no to a confirmation, or stopped the command
    NothingToDo,  // nothing to change, which is no failure: `refusal` says so, as a notice
};

// Failures of the platform (a file that cannot be opened, a write that fails) are
// thrown as platform::Error and reported by the front end.
struct OperationResult {
    Outcome outcome = Outcome::Done;
    // The analysis that ends every change of the archive, when one ran.
    std::optional<core::AnalysisResult> analysis = std::nullopt;
    // Why the command did not go ahead, for the front end to show; nothing when the
    // log says it.
    std::optional<Refusal> refusal = std::nullopt;
    // The backup, when backups are on and the command reached it.
    std::optional<BackupNote> backup = std::nullopt;
    // How many entries a done change replaced and appended, where only the routine
    // knows (an import counts its folder).
    struct Counts {
        std::size_t replaced = 0;
        std::size_t appended = 0;
    };
    std::optional<Counts> counts = std::nullopt;
};

// The result of a command that does not go ahead for `refusal`.
OperationResult Refuse(Refusal refusal);

// Logs, as a problem, that the change of the archive is made but `step` after it
// failed: the change stands, and the command still reports it done.
void WarnAfterChange(Session& session, const std::string& step, const std::exception& error);

// Analyses the archive a command has just changed. A failure (another program holds
// the archive at that moment) is a warning beside the change, not a failure of it:
// then there is no analysis to report.
std::optional<core::AnalysisResult> AnalyseChangedArchive(Session& session,
                                                          const CommandInput& input);

// Ends a change of the archive: the analysis runs again, quietly, and stays quiet
// until the archive is analysed again by the user.
OperationResult AnalyseAfterChange(Session& session, const CommandInput& input);

// The log line of a change of the archive that the user stopped.
inline constexpr const char* kChangeStopped = TrNoop("操作已取消，QRV文件没有被改动。");

}  // namespace qrv::ops
