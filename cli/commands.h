#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace qrv::cli {

// Exit codes of every qrv command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // refused or failed; the message went to stderr
inline constexpr int kExitUsage = 2;

// The help of --rewrite, for the changes that can be made in place.
inline constexpr const char* kRewriteHelp =
    "Write a whole new copy of the archive, even where the change could be made in the "
    "archive itself (same-size entries, appended entries, the last entries deleted)";

// Each command adds its subcommand to the app; when it is the one given, its parse
// callback stores in `run` what to do once parsing is over.
using Runner = std::function<int()>;

void AddListCommand(CLI::App& app, Runner& run);
void AddVerifyCommand(CLI::App& app, Runner& run);
void AddExtractCommand(CLI::App& app, Runner& run);
void AddCreateCommand(CLI::App& app, Runner& run);
void AddPackCommand(CLI::App& app, Runner& run);
void AddImportCommand(CLI::App& app, Runner& run);
void AddDeleteCommand(CLI::App& app, Runner& run);
void AddReplaceCommand(CLI::App& app, Runner& run);
void AddAppendCommand(CLI::App& app, Runner& run);
void AddRestoreCommand(CLI::App& app, Runner& run);
void AddPlayCommand(CLI::App& app, Runner& run);
void AddInfoCommand(CLI::App& app, Runner& run);

}  // namespace qrv::cli
