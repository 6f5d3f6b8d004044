#pragma once

#include <string>
#include <vector>

namespace qrv::platform {

bool FileExists(const std::string& path);  // a regular file (links followed); not a folder
bool DirectoryExists(const std::string& path);
bool CreateDirectory(const std::string& path);  // one level; false on failure
bool DeleteFile(const std::string& path);       // false on failure
// Deletes a file; throws "Cannot delete file "<full path>". <reason>" on failure.
void RemoveFile(const std::string& path);
// Renames without ever replacing an existing file; false on failure.
bool RenameFile(const std::string& from, const std::string& to);
// Renames over `to` in one atomic step; throws platform::Error on failure.
void ReplaceFile(const std::string& from, const std::string& to);
// Makes a second name for a file without replacing an existing one; throws on failure.
void LinkFile(const std::string& existing, const std::string& newName);
// Flushes a folder's entries (after a create, rename or link in it); throws on failure
// ("Cannot open file ..." or "Stream write error").
void SyncDirectory(const std::string& path);

// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

// The text before the last "/" ("" when there is none); for a file in the root folder, "/".
std::string ExtractFileDir(const std::string& path);
// The absolute, lexically normal form of `path`.
std::string ExpandFileName(const std::string& path);
// This program's executable; empty if the system cannot say.
std::string ProgramPath();

}  // namespace qrv::platform
