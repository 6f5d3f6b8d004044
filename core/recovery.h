#pragma once

#include <string>

#include "core/log.h"

namespace qrv::core {

// Runs before an archive is analysed or changed. Finds the work files that runs
// killed halfway left beside it (those no running process holds): undoes an
// interrupted append from its rollback record, logging a line, and removes them all.
// An archive that is in use elsewhere cannot be rolled back: that throws the
// sharing error and the record stays for the next time.
void RecoverInterruptedWork(const std::string& archivePath, Log& log);

}  // namespace qrv::core
