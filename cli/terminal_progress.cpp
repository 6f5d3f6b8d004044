#include "cli/terminal_progress.h"

namespace qrv::cli {

TerminalProgress::TerminalProgress(std::FILE* stream)
    : stream_(stream), terminal_(platform::IsTerminal(stream)) {}

TerminalProgress::~TerminalProgress() {
    ClearLine();  // before the catcher puts back Ctrl-C's former handling
}

void TerminalProgress::Start(const std::string& what, std::int64_t total) {
    interrupts_.Catch();
    ClearLine();
    what_ = what;
    total_ = total;
}

bool TerminalProgress::Show(std::int64_t done) {
    if (platform::Interrupted()) {
        ClearLine();
        return false;
    }
    if (!terminal_) {
        return true;
    }
    if (done >= total_) {
        ClearLine();  // the stage is done: the log goes on on a clean line
        return true;
    }
    const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 0;
    if (percent != shownPercent_) {
        std::fprintf(stream_, "\r%s %3d%%", what_.c_str(), percent);
        std::fflush(stream_);
        shownPercent_ = percent;
    }
    return true;
}

void TerminalProgress::ClearLine() {
    if (shownPercent_ >= 0) {
        std::fputs("\r\033[K", stream_);
        std::fflush(stream_);
        shownPercent_ = -1;
    }
}

}  // namespace qrv::cli
