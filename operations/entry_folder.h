#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/refusal.h"

namespace qrv::ops {

// The entry number a file name stands for, as extraction names its files:
// "<number>.<type>", the number in plain decimal (no sign, no leading zero) below 2^31,
// the type a non-empty text without "." or "~" ("2.WAV", "7.未知", "3.NA"). Nothing for
// any other name ("02.WAV", "+2.WAV", "2.WAV~", "2.WAV.~qrv-extract-…").
std::optional<std::uint32_t> EntryNumberOf(std::string_view name);

// A file of the folder that counts as entry `number`: a regular file, or a link to one
// that the user running this made.
struct EntryFile {
    std::uint32_t number;
    std::string path;      // in the folder as given: what messages show
    std::string resolved;  // in the folder as the kernel resolved it: what is opened
    std::int64_t size;
    std::uint64_t device;  // of the file itself, through a link
    std::uint64_t inode;
};

struct EntryFolder {
    std::vector<EntryFile> files;      // ascending by number
    std::vector<std::string> ignored;  // names of the folder that do not count, sorted
};

// Reads the folder's names, the folder resolved once by the kernel. Two or more files
// for one number are refused, naming every such number with all of its files, a line
// each; so is a symbolic link at a counted name that another user owns (where the file
// system keeps Unix owners), before anything is read through it. Throws
// platform::Error when the folder cannot be read.
struct EntryFolderResult {
    EntryFolder folder;
    std::optional<Refusal> refusal;
};
EntryFolderResult ReadEntryFolder(const std::string& folder);

// The refusal of a folder whose numbers leave out `missing` before a higher one.
Refusal MissingEntryFile(std::uint32_t missing);

}  // namespace qrv::ops
