#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace qrv::ops {

enum class CreateRefusal {
    None,           // the archive was written
    ArchiveExists,  // something is at the path and replacing was not asked for
    TooLarge,       // the archive would pass kMaxArchiveLength bytes
    RecordKept,     // a rollback record beside it was kept; `log` names it
};

// Writes a new, well-formed archive at `archivePath` holding the bytes of `files` in
// order. The archive is built in a work file beside it and then given its name:
// linked, which never replaces anything, or with `replace` renamed over the old one
// in one step. The folder of `archivePath` is resolved by the kernel once, so that all
// of it happens in that one folder. Interrupted work beside the path is recovered
// first, into `log`: a rollback record that stays there would otherwise be applied to
// the new archive.
// A refusal writes nothing; a file that cannot be read, or any other failure, throws
// platform::Error and leaves no work file behind.
CreateRefusal CreateArchive(const std::string& archivePath, const std::vector<std::string>& files,
                            bool replace, core::Log& log);

// A file to pack, and the one (device, inode) it must be when it was counted already.
struct SourceFile {
    std::string path;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
};

// As above. Each file is measured when opened, and must be that same file with that
// same length when it is opened again to be copied and after the copy: a file that
// changed meanwhile throws "File "<path>" changed while it was read".
CreateRefusal CreateArchive(const std::string& archivePath, const std::vector<SourceFile>& files,
                            bool replace, core::Log& log);

}  // namespace qrv::ops
