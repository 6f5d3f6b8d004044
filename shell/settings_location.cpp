#include "shell/settings_location.h"

#include <cstdlib>

#include "platform/file_helpers.h"

namespace qrv::shell {

std::string SettingsFilePath() {
    constexpr const char* kName = "QRV_Editor.ini";
    const std::string portable = platform::ExtractFileDir(platform::ProgramPath()) + "/" + kName;
    if (platform::FileExists(portable)) {
        return portable;
    }
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home != nullptr ? home : "") + "/.config";
    }
    // The whole path, as a first start under a fresh $XDG_CONFIG_HOME needs it; new
    // folders are private. A failure shows when the settings are first written.
    const std::string folder = config + "/qrv-editor";
    platform::CreateDirectoryPath(folder, 0700);
    return folder + "/" + kName;
}

}  // namespace qrv::shell
