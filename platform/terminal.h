#pragma once

#include <cstdio>
#include <memory>

namespace qrv::platform {

// Whether `stream` is a terminal, not a file or a pipe it was redirected to.
bool IsTerminal(std::FILE* stream);

// Ctrl-C taken as a request to stop rather than the end of the program: while it is
// caught, SIGINT only raises a flag, and the program stops at a point of its choosing
// (never in the middle of a write). Whether the flag has been raised; once raised, it
// stays so.
bool Interrupted();

// Catches Ctrl-C from Catch() on, for as long as it lives; then the handling it found
// is put back.
class InterruptCatcher {
  public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // Starts catching; nothing more once it does. False when the system refuses, and
    // the next call tries again.
    bool Catch();

  private:
    struct Previous;
    std::unique_ptr<Previous> previous_;  // the handling found, while catching
};

// Lowers the flag and catches Ctrl-C until the program ends.
void CatchInterruptsUntilExit();

}  // namespace qrv::platform
