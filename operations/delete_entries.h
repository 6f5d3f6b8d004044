#pragma once

#include "operations/session.h"

namespace qrv::ops {

// Deletes: refuses anything but one selected row or a contiguous
// run of them, then removes that run of entries and renumbers those after it: after a
// confirmation and the backup when due, the archive is rebuilt beside itself and put
// in its place in one atomic step, then analysed again quietly.
OperationResult DeleteCommand(Session& session, const CommandInput& input);

}  // namespace qrv::ops
