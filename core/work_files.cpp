/*
 * Makes the names of the work files beside an archive, creates the files and finds them again.
 * Creating and searching use the same marker and table of kinds, so a name made here is also
 * recognised here. CreateWorkFile joins the archive's path, the marker and the kind into a prefix,
 * to which CreateSuffixedFile adds random digits until a name is free; FindWorkFiles takes the
 * same parts off each name in the archive's directory. The only state kept between calls is the
 * random generator, one per thread.
 */
#include "core/work_files.h"

#include <cstdio>
#include <random>

#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::core {
namespace {

constexpr const char* kMarker = ".~qrv-";
// One output of the generator has 32 bits, which is eight hex digits; the width in NewSuffix's
// format must match this.
constexpr std::size_t kSuffixDigits = 8;
constexpr int kAttempts = 16;

struct KindName {
    WorkKind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {WorkKind::Rebuild, "new"},
    {WorkKind::Previous, "old"},
    {WorkKind::Backup, "backup"},
    {WorkKind::Rollback, "rollback"},
};

const char* NameOf(WorkKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "";
}

std::string Join(const std::string& dir, const std::string& name) {
    // With no directory the name stays relative; a slash put before it would point to the root.
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Prefix(const std::string& archivePath, WorkKind kind) {
    return archivePath + kMarker + NameOf(kind) + "-";
}

std::string NewSuffix() {
    thread_local std::mt19937 generator{std::random_device{}()};
    char suffix[kSuffixDigits + 1];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(generator()));
    return suffix;
}

}  // namespace

std::string NewWorkFileName(const std::string& archivePath, WorkKind kind) {
    return Prefix(archivePath, kind) + NewSuffix();
}

platform::FileStream CreateWorkFile(const std::string& archivePath, WorkKind kind) {
    // A rollback record is for this user's eyes only; the other work files become
    // the archive or its backup and get its permissions.
    return CreateSuffixedFile(Prefix(archivePath, kind), kind == WorkKind::Rollback ? 0600 : 0666);
}

platform::FileStream CreateSuffixedFile(const std::string& prefix, unsigned mode) {
    for (int attempt = 1;; ++attempt) {
        try {
            return platform::FileStream::CreateNew(prefix + NewSuffix(), mode);
        } catch (const platform::Error& error) {
            // Only a taken name is worth another try. A different error, or the sixteenth taken
            // name, goes to the caller, so the loop ends by return or throw.
            if (error.SystemError() != EEXIST || attempt == kAttempts) {
                throw;
            }
        }
    }
}

bool IsWorkSuffix(std::string_view text) {
    if (text.size() != kSuffixDigits) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::vector<WorkFile> FindWorkFiles(const std::string& archivePath) {
    const std::string dir = platform::ExtractFileDir(archivePath);
    const std::string prefix = platform::ExtractFileName(archivePath) + kMarker;
    std::vector<WorkFile> found;
    for (const std::string& name : platform::ListDirectory(dir)) {
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());  // "<kind>-<suffix>"
        for (const KindName& entry : kKindNames) {
            const std::string kind = std::string(entry.name) + "-";
            // The suffix must fill the rest of the name: "old-0012ab9f" is found,
            // "old-0012ab9f.txt" is not.
            if (rest.compare(0, kind.size(), kind) == 0 && IsWorkSuffix(rest.substr(kind.size()))) {
                found.push_back({Join(dir, name), entry.kind});
            }
        }
    }
    return found;
}

}  // namespace qrv::core
