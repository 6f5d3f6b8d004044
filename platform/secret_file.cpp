/*
 * Finds the user's settings and cache folders, and keeps secrets in files open to their owner
 * alone. Reading refuses links and checks owner, mode and length before taking any bytes. Creating
 * writes and syncs a work file beside the target, then moves it into place without replacing; a
 * caller that finds the name taken reads the existing file through the same checks.
 */
#include "platform/secret_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_stream.h"

namespace qrv::platform {
namespace {

// The group and other bits: 0600 & 077 is 0 and passes, while 0640 & 077 is 040 and is refused.
constexpr unsigned kOthersMayEnter = 077;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    // An unset or relative HOME leaves the choice to the effective user's password entry.
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return {};
}

Error Unsuitable(const std::string& path, const std::string& why) {
    return Error("Cannot open file \"" + path + "\". " + why, path);
}

// The program's folder in the user's folder that the environment variable `variable`
// names when it holds an absolute path, else in `fallback` under the home folder.
std::string ProgramFolderIn(const char* variable, const char* fallback) {
    if (const char* folder = std::getenv(variable); folder != nullptr && folder[0] == '/') {
        return std::string(folder) + "/qrv-editor";
    }
    const std::string home = HomeFolder();
    // Without this test an empty home would yield a path directly under the file system's root.
    return home.empty() ? std::string() : home + fallback + "/qrv-editor";
}

// A name beside `path` for the file being written, unlikely to be taken.
std::string WorkName(const std::string& path) {
    std::random_device random;
    return path + ".~new-" + std::to_string(random());
}

}  // namespace

std::string UserConfigFolder() {
    return ProgramFolderIn("XDG_CONFIG_HOME", "/.config");
}

std::string UserCacheFolder() {
    return ProgramFolderIn("XDG_CACHE_HOME", "/.cache");
}

std::optional<std::vector<unsigned char>> ReadSecretFile(const std::string& path,
                                                         std::size_t size) {
    std::optional<FileStream> file;
    try {
        file.emplace(FileStream::Open(path, Access::Read, Share::DenyNone, Links::Refuse));
    } catch (const Error& error) {
        if (error.SystemError() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
    // Asked of the open file rather than the path, so the checks concern the file whose bytes are
    // read below.
    const FileInfo info = file->Info();
    if (info.unixPermissions) {
        if (info.owner != ::geteuid()) {
            throw Unsuitable(file->Path(), "It belongs to another user");
        }
        if ((info.mode & kOthersMayEnter) != 0) {
            throw Unsuitable(file->Path(), "Other users may read or change it");
        }
    }
    if (info.length != static_cast<std::int64_t>(size)) {
        throw Unsuitable(file->Path(), "It is not " + std::to_string(size) + " bytes long");
    }
    std::vector<unsigned char> bytes(size);
    file->ReadExactAt(0, bytes.data(), size);
    return bytes;
}

std::vector<unsigned char> CreateSecretFile(const std::string& path,
                                            const std::vector<unsigned char>& bytes) {
    const std::string folder = ExtractFileDir(path);
    if (!folder.empty() && !DirectoryExists(folder) && !CreateDirectoryPath(folder, 0700)) {
        throw CannotCreate(path, errno);
    }
    const std::string work = WorkName(path);
    {
        // Stays outside the try: when the work name is already taken, the handler must not delete
        // a file this call did not make.
        FileStream file = FileStream::CreateNew(work, 0600);
        try {
            file.WriteAt(0, bytes.data(), bytes.size());
            file.Sync();
            file.Close();
            MoveWithoutReplacing(work, path);
        } catch (const Error& error) {
            DeleteFile(work);
            if (error.SystemError() != EEXIST) {
                throw;
            }
            // Another instance made it first: its secret is the one.
            if (auto existing = ReadSecretFile(path, bytes.size())) {
                return *existing;
            }
            // Reached when the existing file vanished before it could be read: the EEXIST error
            // goes to the caller.
            throw;
        }
    }
    SyncDirectory(folder);
    return bytes;
}

}  // namespace qrv::platform
