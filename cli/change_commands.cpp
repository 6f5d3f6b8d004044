#include "cli/commands.h"

namespace qrv::cli {

void AddDeleteCommand(CLI::App&, Runner&) {}
void AddReplaceCommand(CLI::App&, Runner&) {}
void AddAppendCommand(CLI::App&, Runner&) {}
void AddRestoreCommand(CLI::App&, Runner&) {}

}  // namespace qrv::cli
