#include "platform/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/sys_calls.h"

namespace qrv::platform {

namespace {

bool HasMode(const std::string& path, mode_t type) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

Error PairError(const char* verb, const std::string& from, const std::string& to, int error) {
    const std::string fullFrom = ExpandFileName(from);
    return Error(std::string("Cannot ") + verb + " file \"" + fullFrom + "\" to \"" +
                     ExpandFileName(to) + "\". " + SystemReason(error),
                 fullFrom, -1, error);
}

}  // namespace

bool FileExists(const std::string& path) {
    return HasMode(path, S_IFREG);
}

bool RegularFileAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool AnythingAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string KernelResolvedPath(const std::string& path) {
    const std::string full = ExpandFileName(path);
    // From the whole path back to "/", which always resolves: the first part that
    // resolves is the longest one that exists.
    for (std::size_t end = full.size(); end != std::string::npos;
         end = end == 0 ? std::string::npos : full.rfind('/', end - 1)) {
        const std::string part = end == 0 ? "/" : full.substr(0, end);
        char* resolved = ::realpath(part.c_str(), nullptr);
        if (resolved == nullptr) {
            continue;
        }
        std::string result(resolved);
        std::free(resolved);
        std::string rest = full.substr(end == 0 ? 1 : end);
        if (!rest.empty() && rest.front() == '/') {
            rest.erase(0, 1);
        }
        if (!rest.empty()) {
            result += (result.back() == '/' ? "" : "/") + rest;
        }
        return result;
    }
    return full;
}

bool DirectoryExists(const std::string& path) {
    return HasMode(path, S_IFDIR);
}

namespace {

FileInfo InfoOfStatus(const struct stat& status) {
    FileInfo info;
    info.device = static_cast<std::uint64_t>(status.st_dev);
    info.inode = static_cast<std::uint64_t>(status.st_ino);
    info.links = static_cast<std::uint64_t>(status.st_nlink);
    info.owner = status.st_uid;
    info.mode = status.st_mode;
    info.length = static_cast<std::int64_t>(status.st_size);
    return info;
}

}  // namespace

std::optional<FileInfo> InfoOfName(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return InfoOfStatus(status);
}

std::optional<FileInfo> InfoOfFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return InfoOfStatus(status);
}

namespace {

// What a look with `result` found: nothing where nothing is there (ENOENT, ENOTDIR, or a
// loop of links that never reaches a file), the facts, or a failure.
std::optional<FileInfo> LookResult(const std::string& path, int result, const struct stat& status) {
    if (result == 0) {
        return InfoOfStatus(status);
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
        return std::nullopt;
    }
    throw CannotLookAt(ExpandFileName(path), errno);
}

}  // namespace

std::optional<FileInfo> LookAtName(const std::string& path) {
    struct stat status {};
    const int result = sys::Lstat(path.c_str(), &status);
    return LookResult(path, result, status);
}

std::optional<FileInfo> LookAtFile(const std::string& path) {
    struct stat status {};
    const int result = sys::Stat(path.c_str(), &status);
    return LookResult(path, result, status);
}

bool CreateDirectory(const std::string& path) {
    return sys::Mkdir(path.c_str(), 0777) == 0;
}

bool CreateDirectoryPath(const std::string& given, unsigned mode) {
    // Resolved once: every folder is made where the first one was, whatever a link on
    // the way turns to meanwhile.
    const std::string path = KernelResolvedPath(given);
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.back() != '/' &&
            sys::Mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

namespace {

// The names the open folder `dir` holds, without "." and ".."; closes it. A failure
// throws CannotReadFolder naming `folder`, a full path.
std::vector<std::string> ReadNames(DIR* dir, const std::string& folder) {
    std::vector<std::string> names;
    for (;;) {
        errno = 0;  // readdir() says "no more" and "failed" alike, but for errno
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        throw CannotReadFolder(folder, error);
    }
    return names;
}

}  // namespace

std::vector<std::string> ListDirectory(const std::string& path) {
    const std::string folder = path.empty() ? "." : path;
    DIR* dir = sys::Opendir(folder.c_str());
    if (dir == nullptr) {
        throw CannotReadFolder(ExpandFileName(folder), errno);
    }
    return ReadNames(dir, ExpandFileName(folder));
}

std::vector<std::string> ListOpenDirectory(int fd, const std::string& path) {
    const int copy = ::dup(fd);  // closedir() closes the descriptor it reads
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        if (copy >= 0) {
            ::close(copy);
        }
        throw CannotReadFolder(path, error);
    }
    ::rewinddir(dir);  // the copy shares the reading place with `fd`
    return ReadNames(dir, path);
}

bool DeleteFile(const std::string& path) {
    return sys::Unlink(path.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
    if (sys::Unlink(path.c_str()) != 0) {
        throw CannotDelete(ExpandFileName(path), errno);
    }
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (sys::RenameNoReplace(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // No renameat2 here, or the file system lacks RENAME_NOREPLACE: link() also refuses
    // to replace, then the old name goes.
    if (sys::Link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (sys::Unlink(from.c_str()) != 0) {
        sys::Unlink(to.c_str());
        return false;
    }
    return true;
}

namespace {

// An exclusive lock on the folder that holds `path`, for as long as it lives: it keeps
// the check and the rename of MoveWithoutReplacing's last way apart from every other
// rename this program makes into that folder. Where the folder cannot be opened, no
// lock is taken, unless `required`, which throws.
class FolderLock {
  public:
    FolderLock(const std::string& path, bool required) {
        const std::string folder = FolderOf(path);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = errno;
        if (fd_ >= 0 && sys::RetryOnEintr([&] { return ::flock(fd_, LOCK_EX); }) != 0) {
            error = errno;
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0 && required) {
            throw CannotOpen(folder, error);
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace

void ReplaceFile(const std::string& from, const std::string& to) {
    if (sys::Rename(from.c_str(), to.c_str()) != 0) {
        throw PairError("rename", from, to, errno);
    }
}

void ReplaceArchiveFile(const std::string& from, const std::string& to) {
    const FolderLock lock(to, false);
    ReplaceFile(from, to);
}

void LinkFile(const std::string& existing, const std::string& newName) {
    if (sys::Link(existing.c_str(), newName.c_str()) != 0) {
        throw PairError("link", existing, newName, errno);
    }
}

namespace {

// link(2) failing this way means the file system has no hard links.
bool NoHardLinks(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

void MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (sys::Link(from.c_str(), to.c_str()) == 0) {
        sys::Unlink(from.c_str());  // a second name left behind is a work file, cleared later
        return;
    }
    if (!NoHardLinks(errno)) {
        throw PairError("link", from, to, errno);
    }
    if (sys::RenameNoReplace(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throw PairError("rename", from, to, errno);
    }
    // No way to rename without replacing: the name is checked to be free and the file
    // renamed while the folder is locked, which every other instance's renames into it
    // wait for.
    const FolderLock lock(to, true);
    if (AnythingAt(to)) {
        throw PairError("rename", from, to, EEXIST);
    }
    if (sys::Rename(from.c_str(), to.c_str()) != 0) {
        throw PairError("rename", from, to, errno);
    }
}

void SyncDirectory(const std::string& path) {
    const std::string fullPath = ExpandFileName(path);
    const int fd = sys::RetryOnEintr([&] {
        return sys::Open(Call::Open, fullPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) {
        throw CannotOpen(fullPath, errno);
    }
    const int result = sys::RetryOnEintr([&] { return sys::Fsync(fd); });
    const int error = errno;
    ::close(fd);
    // EINVAL: the file system has no way to sync a folder; nothing more can be done.
    if (result != 0 && error != EINVAL) {
        throw StreamWriteError(fullPath, -1, error);
    }
}

std::string ExtractFileDir(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    while (slash > 0 && path[slash - 1] == '/') {
        --slash;  // "/a//b" -> "/a"
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = ExtractFileDir(ExpandFileName(path));
    return folder.empty() ? "." : folder;
}

std::string ExtractFileName(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExpandFileName(const std::string& path) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) {
        return path;
    }
    // "." and empty components go; ".." stays, for the kernel to resolve through
    // whatever link comes before it.
    std::string full;
    std::size_t start = 0;
    bool endsInFolder = false;
    while (start <= absolute.size()) {
        const std::size_t slash = std::min(absolute.find('/', start), absolute.size());
        const std::string_view part(absolute.data() + start, slash - start);
        endsInFolder = part.empty() || part == ".";
        if (!endsInFolder) {
            full += '/';
            full += part;
        }
        start = slash + 1;
    }
    return full.empty() || endsInFolder ? full + '/' : full;
}

std::string ProgramPath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qrv::platform
