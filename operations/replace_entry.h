#pragma once

#include "operations/backup.h"
#include "operations/session.h"

namespace qrv::ops {

// Replaces, with the backup first of all or never (see BackupWhen): refuses any selection
// but exactly one row, then puts the additional file's whole content in place of the selected
// entry's data, keeping its number: after a confirmation the archive is rebuilt beside itself, put
// in its place in one atomic step, then analysed again quietly.
OperationResult ReplaceCommand(Session& session, const CommandInput& input, BackupWhen backup);

}  // namespace qrv::ops
