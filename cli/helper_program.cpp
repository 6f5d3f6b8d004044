#include "cli/helper_program.h"

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "platform/file_helpers.h"
#include "platform/process.h"

namespace qrv::cli {
namespace {

// Where an installed qrv keeps its helper programs, else beside this program (the build
// tree); never looked up in PATH. The installed place comes first, so that a helper
// left in bin/ by an earlier install is not run in place of the one installed with qrv.
std::string HelperPath(const std::string& name) {
    const std::string folder = platform::ExtractFileDir(platform::ProgramPath());
    const std::string installed = folder + "/" QRV_HELPERS_FROM_BIN "/" + name;
    if (platform::IsRunnable(installed)) {
        return installed;
    }
    return folder + "/" + name;
}

}  // namespace

int RunHelper(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string helper = HelperPath(name);
    std::vector<std::string> all{helper};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const int error = platform::RunInstead(helper, all);
    std::fprintf(stderr, "qrv: cannot start %s: %s\n", helper.c_str(), std::strerror(error));
    return kExitFailed;
}

}  // namespace qrv::cli
