#pragma once

#include <string>
#include <vector>

#include "core/log.h"

namespace qrv::core {

// Runs before an archive is analysed, changed or created. Goes through the work files
// that runs killed halfway left beside it (those no running process holds):
//  - a rollback record of an append decides by itself what happened: one that does
//    not read back whole was cut short before the archive was touched, and one sealed
//    with this user's key and marked committed belongs to an append that is done: both
//    are removed without a word; a sealed, uncommitted one is undone (with a log line)
//    when it is of this very archive and every byte the append could have written is
//    either the old one or the one the append wrote;
//  - any other rollback record (not sealed with this user's key, of an earlier
//    release, or not a regular file with one link, owned by this user and writable by
//    no one else) is kept untouched and logged;
//  - every other work file is removed.
// The archive is opened once, never through a link at its name, and the record is
// applied through that very descriptor. Returns the records kept. An archive that is
// in use elsewhere cannot be rolled back: that throws the sharing error and the record
// stays for the next time, as it does when the record cannot be removed after its
// bytes were put back.
std::vector<std::string> RecoverInterruptedWork(const std::string& archivePath, Log& log);

}  // namespace qrv::core
