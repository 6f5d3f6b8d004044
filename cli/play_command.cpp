// qrv play: runs the qrv-play program in qrv's place, so that its exit code and Ctrl-C
// are the command's own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/play_options.h"
#include "platform/file_helpers.h"
#include "platform/process.h"

namespace qrv::cli {
namespace {

// Where an installed qrv keeps its helper programs, else beside this program (the build
// tree); never looked up in PATH. The installed place comes first, so that a player
// left in bin/ by an earlier install is not run in place of the one installed with qrv.
std::string PlayerPath() {
    const std::string folder = platform::ExtractFileDir(platform::ProgramPath());
    const std::string installed = folder + "/" QRV_HELPERS_FROM_BIN "/qrv-play";
    if (platform::IsRunnable(installed)) {
        return installed;
    }
    return folder + "/qrv-play";
}

int RunPlay(const PlayOptions& options) {
    const std::string player = PlayerPath();
    std::vector<std::string> arguments{player};
    if (options.verbose) {
        arguments.push_back("-v");
    }
    // "--": an archive named "-x.qrv" stays an archive.
    arguments.insert(arguments.end(), {"--", options.archive, std::to_string(options.number)});
    const int error = platform::RunInstead(player, arguments);
    std::fprintf(stderr, "qrv: cannot start %s: %s\n", player.c_str(), std::strerror(error));
    return kExitFailed;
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
