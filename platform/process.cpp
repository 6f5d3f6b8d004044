/*
 * Tests whether a program can be executed and replaces the current process with it, passing on the
 * environment unchanged.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>

namespace qrv::platform {

bool IsRunnable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

int RunInstead(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    return errno;
}

}  // namespace qrv::platform
