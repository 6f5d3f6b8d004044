#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stream.h"

namespace qrv::core {

// Files the program writes beside an archive while it works on it. Each is created
// exclusively under a name of its own, "<archive>.~qrv-<kind>-<8 hex digits>", and is
// held locked while in use, so no user file is ever overwritten and a leftover of a
// killed run can be told from one in use.
// Previous: a second name the old archive keeps while a rebuilt one takes its place.
enum class WorkKind { Rebuild, Previous, Backup, Rollback };

platform::FileStream CreateWorkFile(const std::string& archivePath, WorkKind kind);
// A fresh work file name, not created: for a second name (a link) of an existing file.
std::string NewWorkFileName(const std::string& archivePath, WorkKind kind);

// What every work file is made by, these and the others the program writes (an
// extraction's, beside an entry's file): `prefix` and 8 random lowercase hex digits,
// created exclusively with `mode` less the umask and held locked. A name taken by
// chance is followed by another, up to 16 in all; the last failure, or any other one,
// throws.
platform::FileStream CreateSuffixedFile(const std::string& prefix, unsigned mode);
// Whether `text` is such a suffix.
bool IsWorkSuffix(std::string_view text);

struct WorkFile {
    std::string path;
    WorkKind kind;
};

// The work files of this archive that exist now, in use or not.
std::vector<WorkFile> FindWorkFiles(const std::string& archivePath);

}  // namespace qrv::core
