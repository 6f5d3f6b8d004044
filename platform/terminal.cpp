/*
 * Turns SIGINT into one process-wide flag that the handler raises and Interrupted() reads.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace qrv::platform {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterrupt(int) {
    interrupted = 1;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

bool Interrupted() {
    return interrupted != 0;
}

struct InterruptCatcher::Previous {
    struct sigaction action {};
};

InterruptCatcher::InterruptCatcher() = default;

InterruptCatcher::~InterruptCatcher() {
    if (previous_) {
        ::sigaction(SIGINT, &previous_->action, nullptr);
    }
}

bool InterruptCatcher::Catch() {
    if (previous_) {
        return true;
    }
    // The zeroed sa_flags leaves SA_RESTART off, so a blocking system call may return EINTR on
    // Ctrl-C.
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    auto previous = std::make_unique<Previous>();
    if (::sigaction(SIGINT, &action, &previous->action) != 0) {
        return false;
    }
    // Kept only after success, so the destructor never restores a handling that was not read.
    previous_ = std::move(previous);
    return true;
}

void CatchInterruptsUntilExit() {
    // Lowered before the handler goes in, so that a Ctrl-C arriving straight afterwards is not
    // wiped out.
    interrupted = 0;
    std::signal(SIGINT, NoteInterrupt);
}

}  // namespace qrv::platform
