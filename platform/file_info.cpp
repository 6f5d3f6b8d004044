/*
 * Answers questions about a file from what the kernel reports, either for an open descriptor or
 * for a path. Both the descriptor query and the owner check hand a statfs result and a device
 * number to one shared test, which reads the mount table only when the file system is FUSE. No
 * state is kept between calls. When the system cannot answer, the descriptor query throws if statx
 * fails, while the path queries return a default.
 */
#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/error.h"

namespace qrv::platform {
namespace {

// Magic numbers of statfs(2) for file systems without Unix owners and modes.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kFuseMagic = 0x65735546;

// FUSE mounts of such file systems: exfat-fuse and ntfs-3g mount a block device
// ("fuseblk"); the others name their kind ("fuse.fusefat").
bool FuseWithoutPermissions(std::uint64_t device) {
    // If the table cannot be opened, the loop never runs and the result is false, so the mount
    // counts as having permissions.
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        // The number of optional fields before " - " varies, so the type is found from the
        // separator, not by counting fields.
        const auto separator = line.find(" - ");
        if (numbers != wanted || separator == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        // The whole type must match: "fuse.sshfs" equals none of these and gives false.
        for (const char* kind : {"fuseblk", "fuse.fusefat", "fuse.exfat", "fuse.vfat", "fuse.ntfs",
                                 "fuse.ntfs-3g", "fuseblk.exfat", "fuseblk.ntfs"}) {
            if (type == kind) {
                return true;
            }
        }
        return false;
    }
    return false;
}

bool HasUnixPermissions(const struct statfs& system, std::uint64_t device) {
    switch (static_cast<long>(system.f_type)) {
        case kMsdosMagic:
        case kExfatMagic:
        case kNtfsMagic:
        case kNtfs3Magic:
            return false;
        case kFuseMagic:
            return !FuseWithoutPermissions(device);
        default:
            return true;
    }
}

}  // namespace

bool FileInfo::IsRegular() const {
    return S_ISREG(mode);
}

bool FileInfo::IsDirectory() const {
    return S_ISDIR(mode);
}

bool FileInfo::IsLink() const {
    return S_ISLNK(mode);
}

bool FileInfo::IsSocket() const {
    return S_ISSOCK(mode);
}

std::uint32_t CurrentUser() {
    return ::geteuid();
}

FileInfo InfoOf(int fd, const std::string& path) {
    struct statx status {};
    // AT_EMPTY_PATH with an empty name makes statx describe `fd` itself.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        throw StreamReadError(path, -1, errno);
    }
    FileInfo info;
    // Joined into one number, which major() and minor() split again for the mount table lookup.
    info.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    info.inode = status.stx_ino;
    info.links = status.stx_nlink;
    info.owner = status.stx_uid;
    info.mode = status.stx_mode;
    info.length = static_cast<std::int64_t>(status.stx_size);
    // Without this bit the file system gave no birth time, and `birth` stays empty instead of
    // holding zero.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        info.birth = Timestamp{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
    }
    struct statfs system {};
    // A failed fstatfs short-circuits to true, so the unfilled `system` is not examined.
    info.unixPermissions = ::fstatfs(fd, &system) != 0 || HasUnixPermissions(system, info.device);
    return info;
}

bool HasUnixOwners(const std::string& path) {
    struct statfs system {};
    struct stat status {};
    if (::statfs(path.c_str(), &system) != 0 || ::stat(path.c_str(), &status) != 0) {
        return true;
    }
    return HasUnixPermissions(system, static_cast<std::uint64_t>(status.st_dev));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> IdentityOfName(const std::string& path) {
    struct stat status {};
    // Any lstat failure gives nullopt, a denied directory search as well as a missing name.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace qrv::platform
