#pragma once

// Internal to the platform layer: its system calls, each asking the fault seam first.
// A planned failure sets errno and returns -1, exactly like the real call failing.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/fault_injection.h"

namespace qrv::platform::sys {

inline constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of renameat2(2)

inline bool Allowed(Call kind) {
    if (const int error = faults::Check(kind)) {
        errno = error;
        return false;
    }
    return true;
}

// Repeats a call interrupted by a signal.
template <typename Fn>
auto RetryOnEintr(Fn call) {
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

// Tells the recorder, if there is one, of a change that `result` says was made.
template <typename Result, typename Describe>
Result Recorded(Result result, Describe describe) {
    if (result >= 0 && faults::Recording()) {
        const int error = errno;
        Change change;
        describe(change);
        faults::Record(change);
        errno = error;
    }
    return result;
}

// An open the fault seam does not count (it repeats one that was counted).
inline int OpenUncounted(const char* path, int flags, mode_t mode = 0) {
    const int fd = ::open(path, flags, mode);
    if ((flags & (O_CREAT | O_TRUNC)) == 0) {
        return fd;
    }
    return Recorded(fd, [&](Change& change) {
        change.fd = fd;
        change.path = path;
        change.flags = flags;
    });
}

inline int Open(Call kind, const char* path, int flags, mode_t mode = 0) {
    return Allowed(kind) ? OpenUncounted(path, flags, mode) : -1;
}

inline ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return Allowed(Call::Read) ? ::pread(fd, buffer, count, offset) : -1;
}

inline ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (!Allowed(Call::Write)) {
        return -1;
    }
    const ssize_t written = ::pwrite(fd, buffer, count, offset);
    return Recorded(written, [&](Change& change) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        change.kind = Change::Kind::Write;
        change.fd = fd;
        change.offset = offset;
        change.bytes.assign(bytes, bytes + written);
    });
}

inline int RecordedSync(int fd, int result) {
    return Recorded(result, [&](Change& change) {
        change.kind = Change::Kind::Sync;
        change.fd = fd;
    });
}

inline int Fsync(int fd) {
    return Allowed(Call::Sync) ? RecordedSync(fd, ::fsync(fd)) : -1;
}

inline int Fdatasync(int fd) {
    return Allowed(Call::Sync) ? RecordedSync(fd, ::fdatasync(fd)) : -1;
}

inline int RecordedPath(Change::Kind kind, const char* path, const char* target, int result) {
    return Recorded(result, [&](Change& change) {
        change.kind = kind;
        change.path = path;
        if (target != nullptr) {
            change.target = target;
        }
    });
}

inline int Unlink(const char* path) {
    return Allowed(Call::Unlink) ? RecordedPath(Change::Kind::Unlink, path, nullptr, ::unlink(path))
                                 : -1;
}

inline DIR* Opendir(const char* path) {
    return Allowed(Call::Look) ? ::opendir(path) : nullptr;
}

inline int Lstat(const char* path, struct stat* status) {
    return Allowed(Call::Look) ? ::lstat(path, status) : -1;
}

inline int Stat(const char* path, struct stat* status) {
    return Allowed(Call::Look) ? ::stat(path, status) : -1;
}

inline int Mkdir(const char* path, mode_t mode) {
    return Allowed(Call::Mkdir)
               ? RecordedPath(Change::Kind::Mkdir, path, nullptr, ::mkdir(path, mode))
               : -1;
}

inline int Rename(const char* from, const char* to) {
    return Allowed(Call::Rename) ? RecordedPath(Change::Kind::Rename, from, to, ::rename(from, to))
                                 : -1;
}

inline int RenameNoReplace(const char* from, const char* to) {
    if (!Allowed(Call::Rename)) {
        return -1;
    }
    const int result =
        static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
    return Recorded(result, [&](Change& change) {
        change.kind = Change::Kind::Rename;
        change.path = from;
        change.target = to;
        change.noReplace = true;
    });
}

inline int Link(const char* existing, const char* newName) {
    return Allowed(Call::Link)
               ? RecordedPath(Change::Kind::Link, existing, newName, ::link(existing, newName))
               : -1;
}

inline int Ftruncate(int fd, off_t length) {
    if (!Allowed(Call::Truncate)) {
        return -1;
    }
    return Recorded(::ftruncate(fd, length), [&](Change& change) {
        change.kind = Change::Kind::Truncate;
        change.fd = fd;
        change.length = length;
    });
}

// Mode 0: reserves the blocks and extends the file if the range passes its end.
inline int Fallocate(int fd, off_t offset, off_t length) {
    if (!Allowed(Call::Allocate)) {
        return -1;
    }
    return Recorded(::fallocate(fd, 0, offset, length), [&](Change& change) {
        change.kind = Change::Kind::Allocate;
        change.fd = fd;
        change.offset = offset;
        change.length = length;
    });
}

enum class Side { Read, Write };

// Which end a failed copy_file_range(2) most likely failed on.
inline Side CopyErrorSide(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EBADF:
        case ETXTBSY:
        case EPERM:
        case EROFS:
            return Side::Write;
        default:
            return Side::Read;
    }
}

// One copy_file_range(2) counts as a read, then a write. On failure `failedSide`
// says which end failed.
inline ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                             std::size_t count, Side& failedSide) {
    if (!Allowed(Call::Read)) {
        failedSide = Side::Read;
        return -1;
    }
    if (!Allowed(Call::Write)) {
        failedSide = Side::Write;
        return -1;
    }
    const off_t outStart = *outOffset;
    const ssize_t copied = ::copy_file_range(inFd, inOffset, outFd, outOffset, count, 0);
    if (copied < 0) {
        failedSide = CopyErrorSide(errno);
    }
    // The recorder sees the bytes the copy wrote, read back from the file.
    return Recorded(copied, [&](Change& change) {
        change.kind = Change::Kind::Write;
        change.fd = outFd;
        change.offset = outStart;
        change.bytes.resize(static_cast<std::size_t>(copied));
        if (::pread(outFd, change.bytes.data(), change.bytes.size(), outStart) != copied) {
            change.bytes.clear();  // cannot happen to a file just written; shows as a gap
        }
    });
}

}  // namespace qrv::platform::sys
