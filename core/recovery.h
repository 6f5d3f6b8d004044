#pragma once

#include <string>
#include <vector>

#include "core/log.h"

namespace qrv::core {

// Runs before an archive is analysed, changed or created. Goes through the work files
// that runs killed halfway left beside it (those no running process holds):
//  - a rollback record of an append decides by itself what happened: one that does
//    not read back whole was cut short before the archive was touched, and one marked
//    committed belongs to an append that is done: both are removed without a word;
//    an uncommitted one is undone (with a log line) when it is of this very archive
//    and the archive's length lies between its old and new lengths;
//  - any other rollback record, and one that is not a regular file with one link,
//    owned by this user and writable by no one else, is kept untouched and logged;
//  - every other work file is removed.
// Returns the records kept. An archive that is in use elsewhere cannot be rolled
// back: that throws the sharing error and the record stays for the next time, as it
// does when the record cannot be removed after its bytes were put back.
std::vector<std::string> RecoverInterruptedWork(const std::string& archivePath, Log& log);

}  // namespace qrv::core
