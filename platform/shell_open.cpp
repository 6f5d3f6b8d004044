#include "platform/shell_open.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/sys_calls.h"

extern char** environ;

namespace qrv::platform {

namespace {

constexpr const char* kDefaultOpener = "xdg-open";
// Name another program to run in place of xdg-open (tests record what it receives), the
// first one set of them.
constexpr const char* kOpenerVariables[] = {"QRV_OPENER", "QRV_WEB_OPENER"};

std::string Opener() {
    for (const char* name : kOpenerVariables) {
        if (const char* variable = std::getenv(name); variable != nullptr && *variable != '\0') {
            return variable;
        }
    }
    return kDefaultOpener;
}

// What the opener starts with: no terminal input or output, default signal
// handling and mask, its own session (a Ctrl+C in our terminal does not reach it), and
// none of our descriptors beyond the three standard ones.
class SpawnSetup {
  public:
    SpawnSetup() {
        okay_ = posix_spawn_file_actions_init(&actions_) == 0;
        okay_ = posix_spawnattr_init(&attributes_) == 0 && okay_;
        if (!okay_) {
            return;
        }
        okay_ = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        okay_ =
            okay_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSID) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Okay() const { return okay_; }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool okay_ = false;
};

}  // namespace

int OpenWithDesktop(const std::string& target) {
    std::string program = Opener();
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};

    // Everything is made ready before fork(): between fork() and _exit() the child of
    // a threaded program may only make async-signal-safe calls.
    SpawnSetup setup;
    if (!setup.Okay()) {
        return ENOMEM;
    }

    // Double fork: the intermediate child starts the opener and exits at once, with
    // the error number of a failed start; we reap it here, and the opener, orphaned,
    // is reaped by init. Nothing is left as a zombie and we never wait for the opener.
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return errno;
    }
    if (intermediate == 0) {
        pid_t opened;
        const int result =
            ::posix_spawnp(&opened, argv[0], setup.Actions(), setup.Attributes(), argv, environ);
        ::_exit(result);
    }
    int status = 0;
    if (sys::RetryOnEintr([&] { return ::waitpid(intermediate, &status, 0); }) < 0) {
        return errno;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}

void OpenWebPage(const std::string& address) {
    OpenWithDesktop(address);
}

}  // namespace qrv::platform
