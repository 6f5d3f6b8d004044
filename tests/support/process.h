#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qrv::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to completion with no standard input and returns what it printed.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Starts a program with no standard input, its output and errors written to the files
// given, and returns at once with its process id.
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath);
// Waits for a started program; its exit code, or -1 when it did not exit normally.
int WaitProcess(pid_t pid);

struct MeasuredRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string err;
    long peakKiB = 0;  // the program's maximum resident set size
};

// Runs a program to completion with no standard input, its output written to `outPath`
// (a listing can be large), and returns its peak resident memory as the kernel counts
// it at the exit. The program is started by fork and exec: a child started by vfork,
// as posix_spawn does, is charged this process's own peak. What this process has
// resident at the fork is still counted, as the child's peak if it is the larger.
MeasuredRun RunProcessMeasuringPeak(const std::vector<std::string>& argv,
                                    const std::string& outPath);

}  // namespace qrv::test
