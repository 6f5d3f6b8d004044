#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qrv::platform {

// The folder for this user's own settings of the program: $XDG_CONFIG_HOME/qrv-editor,
// or ~/.config/qrv-editor. Empty when the system names no home folder.
std::string UserConfigFolder();

// The folder for this user's cached files of the program: $XDG_CACHE_HOME/qrv-editor,
// or ~/.cache/qrv-editor. Empty when the system names no home folder.
std::string UserCacheFolder();

// The `size` bytes of the secret file at `path`, or nothing when there is no file
// there. Throws platform::Error naming the file when it cannot be read, is a link,
// is not `size` bytes long, or (where the file system keeps Unix owners) belongs to
// another user or lets anyone else in.
std::optional<std::vector<unsigned char>> ReadSecretFile(const std::string& path, std::size_t size);

// Makes the secret file at `path` hold `bytes`, readable by this user alone, its
// folder made first (0700) when missing. The file appears whole or not at all, and
// never replaces one that exists: then that file's bytes are returned instead (two
// instances starting at once agree on one secret). Throws platform::Error naming
// the file on failure.
std::vector<unsigned char> CreateSecretFile(const std::string& path,
                                            const std::vector<unsigned char>& bytes);

}  // namespace qrv::platform
