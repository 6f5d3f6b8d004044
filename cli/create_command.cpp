#include "cli/commands.h"

namespace qrv::cli {

void AddCreateCommand(CLI::App&, Runner&) {}

}  // namespace qrv::cli
