#pragma once

#include <string>
#include <vector>

namespace qrv::platform {

// Whether this user may run the program at `path`.
bool IsRunnable(const std::string& path);

// Runs the program at `path` in this process's place (never looked up in PATH), with
// `arguments` as its argv, the first being its name. Returns only when it cannot be
// started, with the system's error number.
int RunInstead(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace qrv::platform
