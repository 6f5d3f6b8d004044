/*
 * Keeps a short list of file paths in the settings file. No copy stays in memory: Add and Remove
 * read the stored list through Read, change it and hand it whole to Write, which numbers the keys
 * afresh from File1.
 */
#include "shell/recent_archives.h"

#include <algorithm>

namespace qrv::shell {
namespace {

constexpr const char* kSection = "Recent";

std::string Key(std::size_t index) {
    return "File" + std::to_string(index + 1);
}

}  // namespace

std::vector<std::string> RecentArchives::Read() const {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kLimit; ++i) {
        std::string path = settings_.ReadString(kSection, Key(i), "");
        // Of two equal values the first stays, the more recent place; an emptied key is passed
        // over.
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

void RecentArchives::Add(const std::string& path) {
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) {
        return;
    }
    std::vector<std::string> paths = Read();
    std::erase(paths, path);
    paths.insert(paths.begin(), path);
    // With a to h stored, adding c gives c, a, b, d to h; adding a new path makes nine, and h
    // goes.
    if (paths.size() > kLimit) {
        paths.resize(kLimit);
    }
    Write(paths);
}

void RecentArchives::Remove(const std::string& path) {
    std::vector<std::string> paths = Read();
    if (std::erase(paths, path) > 0) {
        Write(paths);
    }
}

// Keys past the list are emptied where they hold something, so that a shorter list
// reads back as written; keys never used are not added.
void RecentArchives::Write(const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < kLimit; ++i) {
        if (i < paths.size()) {
            settings_.WriteString(kSection, Key(i), '"' + paths[i] + '"');
        } else if (!settings_.ReadString(kSection, Key(i), "").empty()) {
            settings_.WriteString(kSection, Key(i), "");
        }
    }
}

}  // namespace qrv::shell
