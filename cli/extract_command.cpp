#include "cli/commands.h"

namespace qrv::cli {

void AddExtractCommand(CLI::App&, Runner&) {}

}  // namespace qrv::cli
