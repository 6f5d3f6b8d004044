#pragma once

#include <string>
#include <vector>

namespace qrv::cli {

// Runs the helper program `name` (qrv-play, qrv-info) in qrv's place with `arguments`
// after its own path, so that its exit code and Ctrl-C are the command's own. The
// helpers load what the other commands need not (Qt, the media libraries). Returns
// only when it could not be started, having said so on stderr: the exit code then.
int RunHelper(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace qrv::cli
