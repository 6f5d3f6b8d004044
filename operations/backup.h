#pragma once

#include <optional>
#include <string>

#include "operations/session.h"

namespace qrv::ops {

// When a replace or an append makes the backup (when backups are on and none exists):
// first of all, before anything is checked, asked or looked for, or never. Deleting and
// importing back up after their confirmation.
enum class BackupWhen { FirstOfAll, Never };

// The backup's name: the archive path + ".backup".
std::string BackupPath(const std::string& archivePath);

// Makes the one-generation backup when backups are on and none exists yet; an
// existing backup is never refreshed. The backup appears whole or not at all: a
// failure logs a line and throws, and the change that asked for it must not go ahead.
// `archivePath` is the archive as resolved; the log names the backup by `shownPath`,
// the archive's path as the user gave it. With backups on, session.backup says
// whether it was made now or kept.
void BackupArchive(Session& session, const std::string& archivePath, const std::string& shownPath);

// Replace's and append's backup with BackupWhen::FirstOfAll, when due: leftover work
// recovered, the archive checked against its analysis, then backed up. Returns the
// refusal when the archive does not match its analysis, before anything is backed up;
// a backup that fails logs a line and throws.
std::optional<Refusal> BackUpFirst(Session& session, const std::string& archivePath,
                                   const std::string& shownPath);

// Restores: puts the backup in the archive's place (consuming it) in one
// atomic rename, then analyses the archive.
OperationResult RestoreArchive(Session& session, const CommandInput& input);

}  // namespace qrv::ops
