/*
 * Runs programs as child processes with standard input from /dev/null and output and errors sent
 * to files. One path spawns the child, hands back its id and leaves the wait to a second call, and
 * the captured run chains the two and loads the files afterwards. The measuring path forks by
 * itself, because it needs the resource usage that comes with the wait.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace qrv::test {

pid_t StartProcess(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The argv type wants char*, hence the cast. The pointers borrow from `argv`, which must
        // stay unchanged until the spawn returns.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    // The spawn reports failure by its return value, not through errno. The file actions can be
    // destroyed as soon as it returns.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv.at(0));
    }
    return pid;
}

int WaitProcess(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child killed by a signal has no exit code, so it gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    // Must outlive both reads below, as its destructor deletes the files.
    TempDir dir;
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    const pid_t pid = StartProcess(argv, outPath, errPath);

    ProcessResult result;
    // Waiting comes before reading, so the files hold all that the program wrote. Files also spare
    // the child from blocking on a full pipe that nobody drains.
    result.exitCode = WaitProcess(pid);
    const Bytes out = ReadFile(outPath);
    const Bytes err = ReadFile(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

MeasuredRun RunProcessMeasuringPeak(const std::vector<std::string>& argv,
                                    const std::string& outPath) {
    TempDir dir;
    const std::string errPath = dir.File("err");
    // Built before the fork, since allocating memory in the child is not async-signal-safe.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + argv.at(0));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // execvp returns only on failure. A program that cannot be started thus shows up as exit
        // code 127, not as an exception as in StartProcess.
        if (in >= 0 && out >= 0 && err >= 0 && ::dup2(in, 0) == 0 && ::dup2(out, 1) == 1 &&
            ::dup2(err, 2) == 2) {
            ::execvp(args[0], args.data());
        }
        ::_exit(127);
    }

    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait, which is then simply repeated.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    MeasuredRun result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB, so no conversion is needed.
    result.peakKiB = usage.ru_maxrss;
    const Bytes err = ReadFile(errPath);
    result.err.assign(err.begin(), err.end());
    return result;
}

}  // namespace qrv::test
