#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace qrv::shell {

// The archives opened last, most recent first, as 文件 › 最近打开 lists them. They are
// kept in the settings file, section "Recent", as File1 (the latest) to File8, each
// value in quotes so that blanks at its ends survive. They are written only when an
// archive is opened or a listed one is found gone: until then the settings file holds
// the options alone.
class RecentArchives {
  public:
    static constexpr std::size_t kLimit = 8;

    explicit RecentArchives(platform::IniFile& settings) : settings_(settings) {}

    // The stored list, empty and repeated values left out, at most kLimit.
    std::vector<std::string> Read() const;
    // Puts `path` first and removes its earlier place; the oldest beyond kLimit drops
    // off. A path with a line break, which one line of the file cannot hold, is not
    // kept. Failure: platform::Error from the settings file.
    void Add(const std::string& path);
    // Takes `path` out of the list. Failure: as Add.
    void Remove(const std::string& path);

  private:
    void Write(const std::vector<std::string>& paths);

    platform::IniFile& settings_;
};

}  // namespace qrv::shell
