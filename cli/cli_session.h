#pragma once

#include <cstdio>
#include <string>

#include "cli/log_printer.h"
#include "cli/terminal_progress.h"
#include "operations/session.h"
#include "platform/dialogs.h"

namespace qrv::cli {

// qrv asks nothing: confirmations are taken as given by running the command, and
// any other box is a refusal whose text goes to stderr.
class CliDialogs : public platform::Dialogs {
  public:
    platform::BoxAnswer Show(const platform::MessageBox& box) override {
        if (box.buttons == platform::BoxButtons::Ok) {
            std::fprintf(stderr, "%s\n", box.text.c_str());
        }
        return platform::BoxAnswer::Ok;
    }
};

// The editor's state for one qrv command, with the log printed on stderr (all of it
// with -v, only problems otherwise) and long work's progress on stderr's terminal.
class CliSession {
  public:
    explicit CliSession(bool verbose) { AttachLogPrinter(log_, stderr, verbose); }

    ops::Session& Get() { return session_; }
    core::EditorState& State() { return state_; }
    const core::Listing& Listing() const { return listing_; }

    // Analyses the archive as the window's analyse button does before a command;
    // false (the reason is on stderr) when it does not list.
    bool Analyse(const std::string& archivePath, bool types = true) {
        state_.analyseTypes = types;
        return core::AnalyseArchive(archivePath, false, state_, listing_, log_).outcome ==
               core::AnalysisOutcome::Listed;
    }

  private:
    core::EditorState state_;
    core::Listing listing_;
    core::Log log_;
    CliDialogs dialogs_;
    TerminalProgress progress_{stderr};
    ops::Session session_{state_, listing_, log_, dialogs_, &progress_};
};

// Whether the listing has row `row`; when not, says so on stderr.
inline bool RowExists(const core::Listing& listing, std::size_t row) {
    if (row < listing.RowCount()) {
        return true;
    }
    std::fprintf(stderr, "错误：没有第%zu个文件（共%zu个文件）\n", row, listing.RowCount());
    return false;
}

// The exit code of a routine's outcome.
inline int ExitCode(ops::Outcome outcome) {
    return outcome == ops::Outcome::Done ? 0 : 1;
}

}  // namespace qrv::cli
