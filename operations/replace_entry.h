#pragma once

#include "operations/session.h"

namespace qrv::ops {

// Button ReplaceF (withBackup: the backup when due comes first of all) and menu N16
// (no backup): refuses any selection but exactly one row, then puts the additional
// file's whole content in place of the selected entry's data, keeping its number:
// after a confirmation the archive is rebuilt beside itself, put in its place in one
// atomic step, then analysed again quietly.
OperationResult ReplaceCommand(Session& session, const CommandInput& input, bool withBackup);

}  // namespace qrv::ops
