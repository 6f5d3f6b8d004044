#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/secret_file.h"
#include "platform/sys_calls.h"

namespace qrv::platform {
namespace {

constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
constexpr const char* kProgramFolder = "/qrv-editor";
constexpr const char* kCacheSubfolder = "/tmp";
constexpr std::string_view kWindowPrefix = "window-";
constexpr mode_t kOwnerOnly = 0700;
constexpr mode_t kPermissionBits = 0777;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor, closed when this goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

Error Refused(const std::string& path, const std::string& why) {
    return Error("Cannot use folder \"" + path + "\". " + why, path);
}

// Removes everything in the folder open as `fd`, a link never followed: files and
// links go, folders are emptied first. What cannot be removed stays.
void RemoveAllIn(int fd) {
    std::vector<std::string> names;
    try {
        names = ListOpenDirectory(fd, "");
    } catch (const Error&) {
        return;
    }
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) {
            continue;
        }
        const Descriptor folder(::openat(fd, name.c_str(), kFolderFlags));
        if (folder.Get() >= 0) {
            RemoveAllIn(folder.Get());
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

// Opens the private folder `root` itself, never through a link, and checks that it is
// this user's, making it 0700 when it is not. -1 when nothing is at `root`.
int OpenRoot(const std::string& root) {
    Descriptor folder(::open(root.c_str(), kFolderFlags));
    if (folder.Get() < 0) {
        const int error = errno;
        struct stat name {};
        if (error == ENOENT) {
            return -1;
        }
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(root.c_str(), &name) == 0) {
            throw Refused(root,
                          S_ISLNK(name.st_mode) ? "It is a symbolic link" : "It is not a folder");
        }
        throw CannotOpen(root, error);
    }
    struct stat status {};
    if (::fstat(folder.Get(), &status) != 0) {
        throw CannotOpen(root, errno);
    }
    if (status.st_uid != ::geteuid()) {
        throw Refused(root, "It belongs to another user");
    }
    if ((status.st_mode & kPermissionBits) != kOwnerOnly &&
        ::fchmod(folder.Get(), kOwnerOnly) != 0) {
        throw Refused(
            root, "Its permissions cannot be made the owner's alone (" + SystemReason(errno) + ")");
    }
    return folder.Release();
}

// Locks the private folder open as `fd` for this process alone while a window's folder
// is cleared or made: a window's folder is never taken for a dead one between its
// making and its locking.
void LockRoot(int fd, const std::string& root) {
    if (sys::RetryOnEintr([&] { return ::flock(fd, LOCK_EX); }) != 0) {
        throw CannotOpen(root, errno);
    }
}

// ClearDeadWindowFolders in the private folder open (and locked) as `rootFd`.
void ClearDeadIn(int rootFd, const std::string& root) {
    for (const std::string& name : ListOpenDirectory(rootFd, root)) {
        if (name.rfind(kWindowPrefix, 0) != 0) {
            continue;
        }
        const Descriptor folder(::openat(rootFd, name.c_str(), kFolderFlags));
        // Not a folder, gone meanwhile, or held by its running window: it stays.
        if (folder.Get() < 0 || ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        RemoveAllIn(folder.Get());
        ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
    }
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string PrivateFolderPath() {
    if (const char* runtime = std::getenv(kRuntimeVariable);
        runtime != nullptr && runtime[0] == '/') {
        return WithoutTrailingSlashes(runtime) + kProgramFolder;
    }
    const std::string cache = UserCacheFolder();
    return cache.empty() ? cache : cache + kCacheSubfolder;
}

void ClearDeadWindowFolders(const std::string& given) {
    const std::string root = WithoutTrailingSlashes(given);
    const Descriptor rootFd(OpenRoot(root));
    if (rootFd.Get() < 0) {
        return;
    }
    LockRoot(rootFd.Get(), root);
    ClearDeadIn(rootFd.Get(), root);
}

WindowFolder::WindowFolder(const std::string& given) {
    const std::string root = WithoutTrailingSlashes(given);
    if (root.empty()) {
        throw Error("Cannot use a private folder: the system names no home folder");
    }
    if (!AnythingAt(root)) {
        // Refused below if it turns out a link or another user's when made meanwhile.
        CreateDirectoryPath(ExtractFileDir(root), kOwnerOnly);
        if (sys::Mkdir(root.c_str(), kOwnerOnly) != 0 && errno != EEXIST) {
            throw CannotCreate(root, errno);
        }
    }
    const Descriptor rootFd(OpenRoot(root));
    if (rootFd.Get() < 0) {
        throw CannotOpen(root, ENOENT);
    }
    LockRoot(rootFd.Get(), root);
    ClearDeadIn(rootFd.Get(), root);

    std::string folder = root + "/" + std::string(kWindowPrefix) + "XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {  // made 0700
        throw CannotCreate(folder, errno);
    }
    const std::string name = ExtractFileName(folder);
    Descriptor own(::openat(rootFd.Get(), name.c_str(), kFolderFlags));
    if (own.Get() < 0 || ::flock(own.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlinkat(rootFd.Get(), name.c_str(), AT_REMOVEDIR);
        throw CannotOpen(folder, error);
    }
    fd_ = own.Release();
    path_ = folder + "/";
}

WindowFolder::~WindowFolder() {
    RemoveAllIn(fd_);
    ::rmdir(path_.c_str());  // still locked: no other window clears it meanwhile
    ::close(fd_);
}

}  // namespace qrv::platform
