#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file_info.h"

namespace qrv::platform {

enum class Access { Read, ReadWrite };

// Who else may have the file open while this stream has it.
//  DenyNone:  any number of other DenyNone opens, readers or writers.
//  Exclusive: no other open of the file at all.
// Enforced across processes with open file description locks, so every open of
// the same file (same device and inode, whatever the path) takes part.
enum class Share { DenyNone, Exclusive };

// Whether opening a name that is a symbolic link opens the file it points to.
enum class Links { Follow, Refuse };

// A file stream with its own position. Every failure throws platform::Error.
// Closing happens in the destructor or in Close(); it releases the share locks.
class FileStream {
  public:
    // Opens an existing regular file. Failure: "Cannot open file "<full path>". <reason>";
    // with Links::Refuse, a link at `path` fails with ELOOP.
    static FileStream Open(const std::string& path, Access access, Share share,
                           Links links = Links::Follow);
    // Creates or truncates a file for reading and writing, exclusively. The file is
    // truncated only once the exclusive lock is held, so a file in use elsewhere is
    // left intact. Failure: "Cannot create file "<full path>". <reason>".
    static FileStream Create(const std::string& path);
    // Like Create, but fails (EEXIST) if anything exists at `path`, a link included.
    // The new file gets `mode` less the umask.
    static FileStream CreateNew(const std::string& path, unsigned mode = 0666);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    const std::string& Path() const { return path_; }  // full path
    int Descriptor() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    std::int64_t Position() const { return position_; }
    void Seek(std::int64_t position) { position_ = position; }
    std::int64_t Length() const;

    // Reads up to `count` bytes at the position and advances; returns bytes read (0 at end).
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly `count` bytes or throws "Stream read error".
    void ReadExact(void* buffer, std::size_t count);
    // Positioned reads; the stream position does not move.
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;
    void ReadExactAt(std::int64_t offset, void* buffer, std::size_t count) const;

    // Writes all bytes at the position and advances, or throws "Stream write error".
    void Write(const void* buffer, std::size_t count);
    void WriteAt(std::int64_t offset, const void* buffer, std::size_t count);

    // 32-bit little-endian words.
    std::int32_t ReadWord();
    void WriteWord(std::int32_t value);

    // Copies exactly `count` bytes from `source`'s position to this stream's position
    // and advances both. A source that ends early: "Stream read error".
    void CopyFrom(FileStream& source, std::int64_t count);
    // The same copy through a buffer in memory, never by copy_file_range: for a file
    // that is synced at once, where the offsets lie differently within their pages
    // (the kernel would build each page from two pieces, which is slower to write out).
    void CopyThroughBuffer(FileStream& source, std::int64_t count);

    // Starts writing [offset, offset + length) out to the disk without waiting for it, so
    // that a later Sync() has less left to do. A hint: a failure is left to Sync().
    void StartWriteOut(std::int64_t offset, std::int64_t length);

    void Truncate(std::int64_t length);                       // "Stream write error" on failure
    void Allocate(std::int64_t offset, std::int64_t length);  // reserve space; same error
    void Sync();                                              // fsync; same error
    void DataSync();  // fdatasync: the data and the length, not the times; same error
    void Close();

    // Gives this file the permission bits of `other` (a rebuilt archive keeps the
    // old one's). Failure: "Stream write error".
    void CopyPermissionsFrom(const FileStream& other);
    // Gives this file the modification time of `other`, as a copy of it keeps; its
    // access time stays. Call it after the last write. Failure: "Stream write error".
    void CopyModificationTimeFrom(const FileStream& other);
    // Gives this file the permission bits `mode & 07777`, unless it has them already (on
    // FAT, exFAT and NTFS every file has the mount's, and a change may be refused).
    // Failure: "Stream write error".
    void SetPermissions(unsigned mode);
    // Which file this is: device and inode.
    std::pair<std::uint64_t, std::uint64_t> Identity() const;
    // Owner, mode, links, birth time and the rest; "Stream read error" on failure.
    FileInfo Info() const;
    // False once the file's last name is gone.
    bool StillLinked() const;

  private:
    FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    // Opens `fullPath` (O_CREAT in `flags` means a create) as a regular file and takes
    // the locks of `share`; sets `*length` to the file's length when given. An open that
    // repeats one already made is not `counted` by the fault seam.
    static FileStream OpenShared(const std::string& fullPath, int flags, Share share,
                                 std::int64_t* length = nullptr, bool counted = true,
                                 unsigned mode = 0666);
    // "Stream read error" for a negative count or a source shorter than `count`, before
    // anything is written.
    static void CheckCopySource(const FileStream& source, std::int64_t count);
    // CopyFrom without copy_file_range: through a buffer, from `in` to `out`.
    void CopyBuffered(const FileStream& source, std::int64_t in, std::int64_t out,
                      std::int64_t count);

    int fd_ = -1;
    std::string path_;
    std::int64_t position_ = 0;
};

}  // namespace qrv::platform
