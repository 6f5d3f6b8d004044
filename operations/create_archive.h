#pragma once

#include <string>
#include <vector>

#include "operations/refusal.h"
#include "operations/session.h"

namespace qrv::ops {

// Whether a new archive may take the place of what is at its path.
enum class ExistingArchive { Keep, Replace };

// qrv create: a new, well-formed archive at input.archivePath holding the bytes of
// `files` in order. The archive is built in a work file beside it and then given its
// name: linked, which never replaces anything, or with ExistingArchive::Replace renamed
// over the old one in one step. The folder of the path is resolved by the kernel once,
// so that all of it happens in that one folder. Interrupted work beside the path is
// recovered first, into the log: a rollback record that stays there would otherwise be
// applied to the new archive.
// Refused, writing nothing: something at the path that is to be kept, a rollback record
// kept beside it, an archive past kMaxArchiveLength bytes. Each file is measured when
// opened, and must be that same file with that same length when it is opened again to
// be copied and after the copy: a file that changed meanwhile throws "File "<path>"
// changed while it was read". A file that cannot be read, or any other failure, throws
// platform::Error and leaves no work file behind.
OperationResult CreateCommand(Session& session, const CommandInput& input,
                              const std::vector<std::string>& files, ExistingArchive existing);

// qrv pack: a new archive, as CreateCommand writes it, of `folder`'s counted files 0 to
// N-1 (an empty folder gives the empty archive). The folder's refusals come first: two
// files for one number, a gap, another user's link. Throws platform::Error when the
// folder cannot be read.
OperationResult PackCommand(Session& session, const CommandInput& input, const std::string& folder,
                            ExistingArchive existing);

// Something is at the path of a new archive, and is to be kept.
Refusal ArchiveInTheWay(const std::string& archivePath);
// A rollback record beside a new archive's path was kept; the log says why.
Refusal RecordKeptBeside(const std::string& archivePath);

}  // namespace qrv::ops
