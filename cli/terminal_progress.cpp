#include "cli/terminal_progress.h"

#include <unistd.h>

namespace qrv::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterrupt(int) {
    interrupted = 1;
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* stream)
    : stream_(stream), terminal_(::isatty(::fileno(stream)) == 1) {}

TerminalProgress::~TerminalProgress() {
    ClearLine();
    if (catchingInterrupts_) {
        ::sigaction(SIGINT, &previous_, nullptr);
    }
}

void TerminalProgress::Start(const std::string& what, std::int64_t total) {
    if (!catchingInterrupts_) {
        struct sigaction action {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        catchingInterrupts_ = ::sigaction(SIGINT, &action, &previous_) == 0;
    }
    ClearLine();
    what_ = what;
    total_ = total;
}

bool TerminalProgress::Show(std::int64_t done) {
    if (interrupted != 0) {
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
