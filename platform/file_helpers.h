#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_info.h"

namespace qrv::platform {

bool FileExists(const std::string& path);  // a regular file (links followed); not a folder
// A regular file under the name itself: a symbolic link, even to a file, is not one.
bool RegularFileAt(const std::string& path);
// Whether anything at all is at `path`, a dangling link included.
bool AnythingAt(const std::string& path);
// The file `path` names, with every symbolic link resolved, as an absolute path; `path`
// itself when it cannot be resolved (nothing there).
std::string ResolvedPath(const std::string& path);
// The file or folder `path` names as the kernel resolves it now, for a path that need
// not exist yet: the longest part of it that exists resolved as ResolvedPath does, and
// the rest appended as given (without "." components). Every later call made on the
// result reaches the same place, whatever links on the way change meanwhile.
std::string KernelResolvedPath(const std::string& path);
bool DirectoryExists(const std::string& path);
// What the name `path` itself is, a link not followed: its type and permission bits
// (`mode`, as st_mode), device, inode, links, owner and length; no birth time. Nothing
// when the name cannot be looked at (nothing there, or a folder on the way unreadable).
std::optional<FileInfo> InfoOfName(const std::string& path);
// The same of the file `path` names, links followed.
std::optional<FileInfo> InfoOfFile(const std::string& path);
// As InfoOfName and InfoOfFile, for a name read from a folder: nothing only when there
// is nothing at the name (or, links followed, no file at its end); any other failure to
// look throws "Cannot look at file ..." with the system's reason.
std::optional<FileInfo> LookAtName(const std::string& path);
std::optional<FileInfo> LookAtFile(const std::string& path);
bool CreateDirectory(const std::string& path);  // one level; false on failure
// Creates `path` and every missing folder above it, each new one with `mode` less the
// umask; folders already there stay as they are. False when a folder cannot be made.
// The path is resolved once, by KernelResolvedPath, before the first folder is made.
bool CreateDirectoryPath(const std::string& path, unsigned mode);
bool DeleteFile(const std::string& path);  // false on failure
// Deletes a file; throws "Cannot delete file "<full path>". <reason>" on failure.
void RemoveFile(const std::string& path);
// Renames without ever replacing an existing file; false on failure.
bool RenameFile(const std::string& from, const std::string& to);
// Renames over `to` in one atomic step; throws platform::Error on failure.
void ReplaceFile(const std::string& from, const std::string& to);
// ReplaceFile for an archive's name, which a create may be taking at that moment: waits
// while another instance checks and takes a name in that folder (see
// MoveWithoutReplacing).
void ReplaceArchiveFile(const std::string& from, const std::string& to);
// Makes a second name for a file without replacing an existing one; throws on failure.
void LinkFile(const std::string& existing, const std::string& newName);
// Moves a file to a new name without replacing anything there (EEXIST); throws on
// failure. Where the file system has no hard links (FAT, exFAT) and no renameat2 that
// refuses to replace (through FUSE), the name is checked to be free and the file
// renamed while an exclusive lock on the folder is held, which every archive rename of
// another instance of this program into that folder (ReplaceArchiveFile) waits for;
// another program creating the name at that moment is not kept out. A folder that cannot be locked
// then throws.
void MoveWithoutReplacing(const std::string& from, const std::string& to);
// Flushes a folder's entries (after a create, rename or link in it); throws on failure
// ("Cannot open file ..." or "Stream write error").
void SyncDirectory(const std::string& path);

// The names in a folder, without "." and "..". A folder that cannot be read throws
// "Cannot read folder ..." with the system's reason: a failure is never "no names".
std::vector<std::string> ListDirectory(const std::string& path);
// The same of the folder open as `fd`, which stays open; `path` names it in an error.
std::vector<std::string> ListOpenDirectory(int fd, const std::string& path);

// The text before the last "/" ("" when there is none); for a file in the root folder, "/".
std::string ExtractFileDir(const std::string& path);
// The folder that holds `path`, as an absolute path: ExtractFileDir of ExpandFileName;
// "." when even that has no folder part (the current folder cannot be found).
std::string FolderOf(const std::string& path);
// The text after the last "/" (all of `path` when there is none).
std::string ExtractFileName(const std::string& path);
// The absolute form of `path`: the current folder before a relative path, "." and
// empty components dropped. ".." is kept: what "a/.." names is for the kernel to say,
// as "a" may be a symbolic link. A path ending in a folder part keeps its "/".
std::string ExpandFileName(const std::string& path);
// This program's executable; empty if the system cannot say.
std::string ProgramPath();

}  // namespace qrv::platform
