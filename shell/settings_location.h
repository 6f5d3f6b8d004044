#pragma once

#include <string>

namespace qrv::shell {

// Where the settings file lives: "QRV_Editor.ini" beside the program when that file
// already exists there (a portable install); otherwise
// $XDG_CONFIG_HOME/qrv-editor/QRV_Editor.ini (~/.config by default), whose folders
// are created here.
std::string SettingsFilePath();

}  // namespace qrv::shell
