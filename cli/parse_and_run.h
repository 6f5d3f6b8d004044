#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace qrv::cli {

// The body of a program's main (qrv, qrv-play, qrv-info): parses the arguments into
// what `app` was given, runs `run` and returns its exit code; a usage error is 2, and
// an error thrown by `run` is said on stderr (after `name`, "qrv play: …") and is 1.
int ParseAndRun(CLI::App& app, int argc, char** argv, const char* name,
                const std::function<int()>& run);

}  // namespace qrv::cli
