/*
 * Declares the arguments of play once, so that qrv and qrv-play accept the same command line.
 */
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace qrv::cli {

// What `qrv play` and the qrv-play program it starts take.
struct PlayOptions {
    std::string archive;
    std::size_t number = 0;
    bool verbose = false;
};

// CLI11 keeps references to the fields, so `options` must outlive the parsing of `command`.
inline void AddPlayOptions(CLI::App& command, PlayOptions& options) {
    command.add_option("ARCHIVE", options.archive, "The archive")->required();
    command.add_option("NUMBER", options.number, "The entry's number")
        ->required()
        ->check(CLI::NonNegativeNumber);
    command.add_flag("-v,--verbose", options.verbose,
                     "Print the analysis and the sound system's messages on stderr");
}

}  // namespace qrv::cli
