#pragma once

#include <optional>
#include <string>

#include "core/log.h"
#include "operations/create_archive.h"
#include "operations/refusal.h"

namespace qrv::ops {

struct PackResult {
    std::optional<Refusal> refusal;  // the folder's: two files for one number, a gap
    CreateRefusal create = CreateRefusal::None;
};

// qrv pack: a new archive at `archivePath` of the folder's counted files 0 to N-1, laid
// out as CreateArchive lays archives out (an empty folder gives the empty archive).
// Throws platform::Error when the folder or a file cannot be read.
PackResult PackFolder(const std::string& archivePath, const std::string& folder, bool replace,
                      core::Log& log);

}  // namespace qrv::ops
