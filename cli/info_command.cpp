// qrv info: runs the qrv-info program in qrv's place, which reads the entry's sound with
// FFmpeg's libraries: qrv itself does not load them.
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/helper_options.h"
#include "cli/helper_program.h"

namespace qrv::cli {
namespace {

int RunInfo(const InfoOptions& options) {
    std::vector<std::string> arguments;
    if (options.json) {
        arguments.push_back("--json");
    }
    // "--": an archive named "-x.qrv" stays an archive.
    arguments.insert(arguments.end(), {"--", options.archive, std::to_string(options.number)});
    return RunHelper("qrv-info", arguments);
}

}  // namespace

void AddInfoCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Print what one entry is as a sound: container, codec, rate, channels, length.");
    AddInfoOptions(*command, *options);
    command->callback([options, &run] { run = [options] { return RunInfo(*options); }; });
}

}  // namespace qrv::cli
