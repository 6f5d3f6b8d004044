// qrv play: runs the qrv-play program in qrv's place, so that its exit code and Ctrl-C
// are the command's own.
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/helper_options.h"
#include "cli/helper_program.h"

namespace qrv::cli {
namespace {

int RunPlay(const PlayOptions& options) {
    std::vector<std::string> arguments;
    if (options.verbose) {
        arguments.push_back("-v");
    }
    // "--": an archive named "-x.qrv" stays an archive.
    arguments.insert(arguments.end(), {"--", options.archive, std::to_string(options.number)});
    return RunHelper("qrv-play", arguments);
}

}  // namespace

void AddPlayCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command = app.add_subcommand(
        "play", "Listen to one entry on the default sound device, until it ends or Ctrl-C.");
    AddPlayOptions(*command, *options);
    command->callback([options, &run] { run = [options] { return RunPlay(*options); }; });
}

}  // namespace qrv::cli
