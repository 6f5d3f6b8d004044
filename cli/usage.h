#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace qrv::cli {

// An entry number as typed: digits only (no sign, no fraction, no blank), few enough
// to hold. Anything else is a usage error naming the argument.
CLI::Validator EntryNumber();

// What qrv answers before CLI11 parses, where CLI11 alone would not help: no command
// at all (the usage with the command list on stderr, exit 2), `qrv help [COMMAND]`
// (that help on stdout, exit 0), an unknown command (the nearest commands suggested,
// exit 2). Nothing when the arguments are CLI11's to parse.
std::optional<int> AnswerBeforeParsing(const CLI::App& app, int argc, char** argv);

}  // namespace qrv::cli
