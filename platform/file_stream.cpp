#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/sys_calls.h"

namespace qrv::platform {

namespace {

// Share modes are open file description locks on two bytes far past any real data.
// Every open holds a lock on kShareByte (a write lock when exclusive and writable);
// an exclusive reader also holds a read lock on kExclusiveReadByte.
constexpr off_t kShareByte = 0x7fffffff00000000;
constexpr off_t kExclusiveReadByte = kShareByte + 1;

constexpr std::int64_t kCopyChunk = std::int64_t{1} << 30;   // per copy_file_range call
constexpr std::int64_t kCopyBuffer = std::int64_t{1} << 20;  // when copying through memory

struct flock ByteLock(short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// Takes a lock without waiting; 0, kSharingViolation if another open holds a
// conflicting one, or the errno.
int SetLock(int fd, short type, off_t byte) {
    struct flock lock = ByteLock(type, byte);
    if (sys::RetryOnEintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) {
        return 0;
    }
    return errno == EAGAIN || errno == EACCES ? kSharingViolation : errno;
}

// 0 when no other open holds a lock on `byte` that conflicts with `type`,
// kSharingViolation when one does, or the errno.
int TestLock(int fd, short type, off_t byte) {
    struct flock lock = ByteLock(type, byte);
    if (sys::RetryOnEintr([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) != 0) {
        return errno;
    }
    return lock.l_type == F_UNLCK ? 0 : kSharingViolation;
}

// Each open sets its own locks before looking at the others', so two racing opens
// cannot both miss each other.
int TakeShareLocks(int fd, Share share, bool writable) {
    if (share == Share::Exclusive && writable) {
        return SetLock(fd, F_WRLCK, kShareByte);
    }
    if (const int error = SetLock(fd, F_RDLCK, kShareByte)) {
        return error;  // an exclusive writer has it
    }
    if (share == Share::DenyNone) {
        return TestLock(fd, F_WRLCK, kExclusiveReadByte);  // an exclusive reader has it
    }
    if (const int error = SetLock(fd, F_RDLCK, kExclusiveReadByte)) {
        return error;
    }
    return TestLock(fd, F_WRLCK, kShareByte);  // anyone else has it open
}

bool CopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

FileStream FileStream::OpenShared(const std::string& fullPath, int flags, Share share,
                                  std::int64_t* length, bool counted, unsigned mode) {
    const bool creating = (flags & O_CREAT) != 0;
    const bool writable = (flags & O_ACCMODE) == O_RDWR;
    auto failure = [&](int error) {
        return creating ? CannotCreate(fullPath, error) : CannotOpen(fullPath, error);
    };

    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it does not change
    // reads and writes of a regular file.
    const int allFlags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const Call kind = creating ? Call::Create : Call::Open;
    const int fd = sys::RetryOnEintr([&] {
        return counted ? sys::Open(kind, fullPath.c_str(), allFlags, mode)
                       : sys::OpenUncounted(fullPath.c_str(), allFlags, mode);
    });
    if (fd < 0) {
        throw failure(errno);
    }
    FileStream stream(fd, fullPath);

    // O_EXCL has just made a regular, empty file; anything else may be of another kind.
    struct stat info {};
    if ((flags & O_EXCL) == 0) {
        if (::fstat(fd, &info) != 0) {
            throw failure(errno);
        }
        if (!S_ISREG(info.st_mode)) {
            throw failure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        }
    }
    if (length != nullptr) {
        *length = info.st_size;
    }
    if (const int error = TakeShareLocks(fd, share, writable)) {
        throw failure(error);
    }
    return stream;
}

FileStream FileStream::Open(const std::string& path, Access access, Share share, Links links) {
    int flags = access == Access::ReadWrite ? O_RDWR : O_RDONLY;
    if (links == Links::Refuse) {
        flags |= O_NOFOLLOW;
    }
    return OpenShared(ExpandFileName(path), flags, share);
}

FileStream FileStream::Create(const std::string& path) {
    const std::string fullPath = ExpandFileName(path);
    // Most files are new, and one that O_EXCL makes needs neither a check nor a
    // truncation (which on ext4 would make its data be written out as it is closed).
    try {
        return OpenShared(fullPath, O_RDWR | O_CREAT | O_EXCL, Share::Exclusive);
    } catch (const Error& error) {
        if (error.SystemError() != EEXIST) {
            throw;
        }
    }
    // Something is there: the same create again, without O_EXCL (one call for the
    // fault seam, which counted the first).
    std::int64_t length = 0;
    FileStream stream = OpenShared(fullPath, O_RDWR | O_CREAT, Share::Exclusive, &length, false);
    // Only now, with the exclusive lock held, is it safe to drop the old content; an
    // empty file is left alone, as a new one is.
    if (length > 0 && sys::RetryOnEintr([&] { return sys::Ftruncate(stream.fd_, 0); }) != 0) {
        throw CannotCreate(stream.path_, errno);
    }
    return stream;
}

FileStream FileStream::CreateNew(const std::string& path, unsigned mode) {
    return OpenShared(ExpandFileName(path), O_RDWR | O_CREAT | O_EXCL, Share::Exclusive, nullptr,
                      true, mode);
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      position_(std::exchange(other.position_, 0)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        position_ = std::exchange(other.position_, 0);
    }
    return *this;
}

FileStream::~FileStream() {
    Close();
}

void FileStream::Close() {
    if (fd_ >= 0) {
        ::close(fd_);  // not retried: Linux releases the descriptor even on EINTR
        fd_ = -1;
    }
}

std::int64_t FileStream::Length() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        throw StreamReadError(path_, -1, errno);
    }
    return info.st_size;
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
    const std::size_t done = ReadAt(position_, buffer, count);
    position_ += static_cast<std::int64_t>(done);
    return done;
}

void FileStream::ReadExact(void* buffer, std::size_t count) {
    ReadExactAt(position_, buffer, count);
    position_ += static_cast<std::int64_t>(count);
}

std::size_t FileStream::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        const ssize_t got =
            sys::RetryOnEintr([&] { return sys::Pread(fd_, bytes + done, count - done, at); });
        if (got < 0) {
            throw StreamReadError(path_, at, errno);
        }
        if (got == 0) {
            break;  // end of file
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileStream::ReadExactAt(std::int64_t offset, void* buffer, std::size_t count) const {
    const std::size_t done = ReadAt(offset, buffer, count);
    if (done < count) {
        throw StreamReadError(path_, offset + static_cast<std::int64_t>(done));
    }
}

void FileStream::Write(const void* buffer, std::size_t count) {
    WriteAt(position_, buffer, count);
    position_ += static_cast<std::int64_t>(count);
}

void FileStream::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        const ssize_t put =
            sys::RetryOnEintr([&] { return sys::Pwrite(fd_, bytes + done, count - done, at); });
        if (put <= 0) {
            throw StreamWriteError(path_, at, put < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(put);
    }
}

std::int32_t FileStream::ReadWord() {
    unsigned char bytes[4];
    ReadExact(bytes, sizeof bytes);
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

void FileStream::WriteWord(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    Write(bytes, sizeof bytes);
}

void FileStream::CheckCopySource(const FileStream& source, std::int64_t count) {
    if (count < 0) {
        throw StreamReadError(source.path_, source.position_, EINVAL);
    }
    const std::int64_t available = source.Length() - source.position_;
    if (available < count) {
        throw StreamReadError(source.path_,
                              source.position_ + std::max<std::int64_t>(available, 0));
    }
}

void FileStream::CopyFrom(FileStream& source, std::int64_t count) {
    CheckCopySource(source, count);
    off_t in = source.position_;
    off_t out = position_;
    std::int64_t left = count;
    while (left > 0) {
        sys::Side failedSide = sys::Side::Read;
        const auto chunk = static_cast<std::size_t>(std::min(left, kCopyChunk));
        const ssize_t copied = sys::RetryOnEintr(
            [&] { return sys::CopyFileRange(source.fd_, &in, fd_, &out, chunk, failedSide); });
        if (copied > 0) {
            left -= copied;  // the kernel moved `in` and `out`
            continue;
        }
        if (copied == 0 || CopyUnsupported(errno)) {
            break;  // copy the rest through memory; it also reports an early end
        }
        if (failedSide == sys::Side::Read) {
            throw StreamReadError(source.path_, in, errno);
        }
        throw StreamWriteError(path_, out, errno);
    }
    if (left > 0) {
        CopyBuffered(source, in, out, left);
    }
    source.position_ += count;
    position_ += count;
}

void FileStream::CopyThroughBuffer(FileStream& source, std::int64_t count) {
    CheckCopySource(source, count);
    CopyBuffered(source, source.position_, position_, count);
    source.position_ += count;
    position_ += count;
}

void FileStream::CopyBuffered(const FileStream& source, std::int64_t in, std::int64_t out,
                              std::int64_t count) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(count, kCopyBuffer)));
    while (count > 0) {
        const auto size =
            static_cast<std::size_t>(std::min(count, static_cast<std::int64_t>(buffer.size())));
        source.ReadExactAt(in, buffer.data(), size);
        WriteAt(out, buffer.data(), size);
        in += static_cast<std::int64_t>(size);
        out += static_cast<std::int64_t>(size);
        count -= static_cast<std::int64_t>(size);
    }
}

void FileStream::StartWriteOut(std::int64_t offset, std::int64_t length) {
    ::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE);
}

void FileStream::Truncate(std::int64_t length) {
    if (sys::RetryOnEintr([&] { return sys::Ftruncate(fd_, length); }) != 0) {
        throw StreamWriteError(path_, length, errno);
    }
}

void FileStream::Allocate(std::int64_t offset, std::int64_t length) {
    if (length == 0) {
        return;
    }
    if (sys::RetryOnEintr([&] { return sys::Fallocate(fd_, offset, length); }) != 0) {
        if (errno == EOPNOTSUPP) {
            return;  // the file system cannot reserve space; the writes will still work
        }
        throw StreamWriteError(path_, offset, errno);
    }
}

void FileStream::Sync() {
    if (sys::RetryOnEintr([&] { return sys::Fsync(fd_); }) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
}

void FileStream::DataSync() {
    if (sys::RetryOnEintr([&] { return sys::Fdatasync(fd_); }) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
}

}  // namespace qrv::platform

namespace qrv::platform {

FileInfo FileStream::Info() const {
    return InfoOf(fd_, path_);
}

void FileStream::CopyPermissionsFrom(const FileStream& other) {
    struct stat info {};
    if (::fstat(other.fd_, &info) != 0 || ::fchmod(fd_, info.st_mode & 07777) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
}

void FileStream::CopyModificationTimeFrom(const FileStream& other) {
    struct stat info {};
    if (::fstat(other.fd_, &info) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (::futimens(fd_, times) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
}

void FileStream::SetPermissions(unsigned mode) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
    const mode_t wanted = static_cast<mode_t>(mode) & 07777;
    if ((info.st_mode & 07777) != wanted && ::fchmod(fd_, wanted) != 0) {
        throw StreamWriteError(path_, -1, errno);
    }
}

std::pair<std::uint64_t, std::uint64_t> FileStream::Identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return {0, 0};
    }
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool FileStream::StillLinked() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

}  // namespace qrv::platform
