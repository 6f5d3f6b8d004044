#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qrv::platform {

struct Timestamp {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// What the system says of a file.
struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;  // type and permission bits, as st_mode
    std::int64_t length = 0;
    std::optional<Timestamp> birth;  // when the file system records it
    // False on file systems without Unix permissions (FAT, exFAT, NTFS), where the
    // owner and mode are the mount's, the same for every file, and inode numbers are
    // made up at each mount.
    bool unixPermissions = true;

    bool IsRegular() const;
    bool IsDirectory() const;
    bool IsLink() const;  // a symbolic link: only a name's own facts can say so
    bool IsSocket() const;
};

// The user this program acts as (its effective user id), as FileInfo::owner counts.
std::uint32_t CurrentUser();

// The file open at `fd`; throws "Stream read error" naming `path` when the system
// cannot say.
FileInfo InfoOf(int fd, const std::string& path);

// Whether the file system that holds `path` (links followed) keeps Unix owners and
// modes of its own for each file: false on FAT, exFAT and NTFS, as unixPermissions.
// True when the system cannot say.
bool HasUnixOwners(const std::string& path);

// Device and inode of what the name `path` itself is (a link is not followed);
// nothing when there is nothing at `path`.
std::optional<std::pair<std::uint64_t, std::uint64_t>> IdentityOfName(const std::string& path);

}  // namespace qrv::platform
