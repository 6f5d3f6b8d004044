#pragma once

#include "operations/backup.h"
#include "operations/session.h"

namespace qrv::ops {

// Appends, with the backup first of all or never (see BackupWhen): adds
// the additional file as a new last entry, in place: its cost grows with the added
// file and the table, not with the archive. All or nothing: the new length is
// reserved first, and the bytes it overwrites are kept in a synced rollback record
// beside the archive, put back if a write fails, or by the next analysis or change
// if the program is killed meanwhile.
OperationResult AppendCommand(Session& session, const CommandInput& input, BackupWhen backup);

}  // namespace qrv::ops
