#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

#include "cli/usage.h"

namespace qrv::cli {

// What `qrv play` and the qrv-play program it starts take.
struct PlayOptions {
    std::string archive;
    std::size_t number = 0;
    bool verbose = false;
};

// ARCHIVE and NUMBER, the arguments of the commands that qrv's helper programs run.
inline void AddEntryArguments(CLI::App& command, std::string& archive, std::size_t& number,
                              const CLI::Validator& check) {
    command.add_option("ARCHIVE", archive, "The archive")->required();
    command.add_option("NUMBER", number, "The entry's number")->required()->check(check);
}

inline void AddPlayOptions(CLI::App& command, PlayOptions& options) {
    AddEntryArguments(command, options.archive, options.number, CLI::NonNegativeNumber);
    command.add_flag("-v,--verbose", options.verbose,
                     "Print the analysis and the sound system's messages on stderr");
}

// What `qrv info` and the qrv-info program it starts take.
struct InfoOptions {
    std::string archive;
    std::size_t number = 0;
    bool json = false;
};

inline void AddInfoOptions(CLI::App& command, InfoOptions& options) {
    AddEntryArguments(command, options.archive, options.number, EntryNumber());
    command.add_flag("--json", options.json,
                     "Print one JSON object: number, offset, size, container, codec, "
                     "sample_rate, channels, bits_per_sample, bit_rate and duration_ms");
}

}  // namespace qrv::cli
