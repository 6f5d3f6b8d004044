#pragma once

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

}  // namespace qrv::test
