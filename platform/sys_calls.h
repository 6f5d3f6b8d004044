#pragma once

// Internal to the platform layer: its system calls, each asking the fault seam first.
// A planned failure sets errno and returns -1, exactly like the real call failing.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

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

inline int Open(Call kind, const char* path, int flags, mode_t mode = 0) {
    return Allowed(kind) ? ::open(path, flags, mode) : -1;
}

inline ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return Allowed(Call::Read) ? ::pread(fd, buffer, count, offset) : -1;
}

inline ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return Allowed(Call::Write) ? ::pwrite(fd, buffer, count, offset) : -1;
}

inline int Fsync(int fd) {
    return Allowed(Call::Sync) ? ::fsync(fd) : -1;
}

inline int Fdatasync(int fd) {
    return Allowed(Call::Sync) ? ::fdatasync(fd) : -1;
}

inline int Unlink(const char* path) {
    return Allowed(Call::Unlink) ? ::unlink(path) : -1;
}

inline int Mkdir(const char* path, mode_t mode) {
    return Allowed(Call::Mkdir) ? ::mkdir(path, mode) : -1;
}

inline int Rename(const char* from, const char* to) {
    return Allowed(Call::Rename) ? ::rename(from, to) : -1;
}

inline int RenameNoReplace(const char* from, const char* to) {
    if (!Allowed(Call::Rename)) {
        return -1;
    }
    return static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
}

inline int Link(const char* existing, const char* newName) {
    return Allowed(Call::Link) ? ::link(existing, newName) : -1;
}

inline int Ftruncate(int fd, off_t length) {
    return Allowed(Call::Truncate) ? ::ftruncate(fd, length) : -1;
}

// Mode 0: reserves the blocks and extends the file if the range passes its end.
inline int Fallocate(int fd, off_t offset, off_t length) {
    return Allowed(Call::Allocate) ? ::fallocate(fd, 0, offset, length) : -1;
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
    const ssize_t copied = ::copy_file_range(inFd, inOffset, outFd, outOffset, count, 0);
    if (copied < 0) {
        failedSide = CopyErrorSide(errno);
    }
    return copied;
}

}  // namespace qrv::platform::sys
