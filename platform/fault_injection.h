#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrv::platform {

// Kinds of system call that the platform layer makes and that tests can make fail.
//  Open: open() in FileStream::Open and SyncDirectory.  Create: open() in Create/CreateNew.
//  Read: pread().  Write: pwrite().  Sync: fsync(), fdatasync().  Rename: rename(),
//  renameat2().  Link: link().  Truncate: ftruncate().  Allocate: fallocate().
//  Unlink: unlink().  Mkdir: mkdir().  Look: opendir(), readdir() and stat() where a
//  folder's names are read and looked at.
//  One copy_file_range() counts as a Read, then a Write.
enum class Call {
    Open,
    Create,
    Read,
    Write,
    Sync,
    Rename,
    Link,
    Truncate,
    Allocate,
    Unlink,
    Mkdir,
    Look
};
inline constexpr int kCallKinds = 12;

// The kind's name, as a trace or a report shows it: "open", "create", ... "look".
const char* CallName(Call kind);

// A change that a call of the platform layer has just made to files or folders.
struct Change {
    enum class Kind { Open, Write, Allocate, Truncate, Sync, Link, Rename, Unlink, Mkdir };
    Kind kind = Kind::Open;
    int fd = -1;                       // Open (the new descriptor), Write, Allocate, Truncate, Sync
    std::string path;                  // Open, Link and Rename (from), Unlink, Mkdir
    std::string target;                // Link and Rename (to)
    int flags = 0;                     // Open: its flags, of which O_CREAT, O_EXCL or O_TRUNC
    bool noReplace = false;            // Rename
    std::int64_t offset = 0;           // Write, Allocate
    std::int64_t length = 0;           // Allocate, Truncate
    std::vector<unsigned char> bytes;  // Write: what is now in the file at `offset`
};

// A seam for tests: every system call of the platform layer asks it first whether to fail.
namespace faults {

// Makes the nth call of `kind` from now on (1 = the next one) fail with `error`.
// With `persistent`, that call and every later one of the kind fail. Replaces any
// earlier plan for `kind`. Throws std::invalid_argument unless n >= 1 and error > 0.
void FailNth(Call kind, long n, int error, bool persistent = false);

// Runs `hook` before every counted call, with the call's kind: a test's way to act
// between any two calls of a command, as another program could. The calls the hook
// itself makes are neither counted, failed nor hooked. An empty function removes it.
void SetHook(std::function<void(Call)> hook);

// Reports every change the platform layer makes from now on to `recorder`, after the
// call made it: opens that create or truncate, writes (copy_file_range as the bytes
// it wrote), fallocate, ftruncate, fsync and fdatasync (of files and folders alike),
// link, rename, unlink and mkdir. sync_file_range is not reported: it makes nothing
// durable. An empty function stops it.
void SetRecorder(std::function<void(const Change&)> recorder);
// Whether a recorder is set; Record() tells it of a change.
bool Recording();
void Record(const Change& change);

// Forgets every planned failure, the hook and the recorder, and sets all call
// counters to 0.
void Reset();

// Calls of `kind` made since the last Reset().
long Count(Call kind);

// Counts one call of `kind`; returns the errno to fail it with, or 0 to let it run.
int Check(Call kind);

}  // namespace faults
}  // namespace qrv::platform
