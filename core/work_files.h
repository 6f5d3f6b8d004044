#pragma once

#include <string>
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

struct WorkFile {
    std::string path;
    WorkKind kind;
};

// The work files of this archive that exist now, in use or not.
std::vector<WorkFile> FindWorkFiles(const std::string& archivePath);

}  // namespace qrv::core
