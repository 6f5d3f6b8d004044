#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "operations/progress.h"
#include "platform/terminal.h"

namespace qrv::cli {

// Shows a long command's progress on one line of `stream`, only when it is a terminal
// (a redirected stream gets only the log): the stage, its percentage, the bytes done of
// the total and, once a second has passed, the time left at the pace so far. From the first stage
// on, Ctrl-C stops the command cleanly instead of killing qrv in the middle of a write.
class TerminalProgress : public ops::ProgressView {
  public:
    explicit TerminalProgress(std::FILE* stream);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Start(const std::string& what, std::int64_t total) override;
    bool Show(std::int64_t done) override;

  private:
    void ClearLine();

    std::FILE* stream_;
    bool terminal_;
    platform::InterruptCatcher interrupts_;
    std::string what_;
    std::int64_t total_ = 0;
    int shownPercent_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace qrv::cli
