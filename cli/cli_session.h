#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/log_printer.h"
#include "cli/outcome.h"
#include "cli/terminal_progress.h"
#include "operations/session.h"

namespace qrv::cli {

// qrv asks nothing: running the command is the answer to its confirmation.
class GoAhead : public ops::Questions {
  public:
    bool Confirm(const ops::Question&) override { return true; }
};

// The editor's state for one qrv command, with the log printed on stderr (all of it
// with -v, only problems otherwise) and long work's progress on stderr's terminal.
class CliSession {
  public:
    // The analysis that ends a change reads no entry types: qrv lists nothing after it.
    // Commands that list pass their own options to Analyse.
    explicit CliSession(bool verbose) {
        AttachLogPrinter(log_, stderr, verbose);
        state_.analyseTypes = false;
    }

    ops::Session& Get() { return session_; }
    core::EditorState& State() { return state_; }
    const core::Listing& Listing() const { return listing_; }

    // Analyses the archive as the window's analyse button does before a command;
    // false (the reason is on stderr) when it does not list. A missing archive's
    // line is followed by what is at the path instead.
    bool Analyse(const std::string& archivePath, const core::AnalysisOptions& options) {
        const core::AnalysisOutcome outcome =
            core::AnalyseArchive(archivePath, options, state_, listing_, log_).outcome;
        if (outcome == core::AnalysisOutcome::FileMissing) {
            PrintWhatIsAt(archivePath);
        }
        return outcome == core::AnalysisOutcome::Listed;
    }

    // The number of entries after a change, when its closing analysis listed them.
    std::optional<std::size_t> EntriesAfter(const ops::OperationResult& result) const {
        if (result.analysis && result.analysis->outcome == core::AnalysisOutcome::Listed) {
            return listing_.RowCount();
        }
        return std::nullopt;
    }

  private:
    core::EditorState state_;
    core::Listing listing_;
    core::Log log_;
    GoAhead questions_;
    TerminalProgress progress_{stderr};
    ops::Session session_{state_, listing_, log_, questions_, &progress_};
};

// Whether the listing has row `row`; when not, says so on stderr.
inline bool RowExists(const core::Listing& listing, std::size_t row) {
    if (row < listing.RowCount()) {
        return true;
    }
    PrintNoSuchEntry(std::to_string(row), listing.RowCount());
    return false;
}

}  // namespace qrv::cli
