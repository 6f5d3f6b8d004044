#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/rollback_record.h"
#include "operations/questions.h"
#include "operations/session.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::ops {

// New data for an entry: the whole of a file, `size` bytes. The file is `file`, opened
// already, or else the one at `path`, opened exclusively when its bytes are copied (so
// that many entries do not hold a descriptor each). Either way a file whose length is
// no longer `size` when it is read fails the rewrite, and so does a file opened at
// `path` that is not the one `identity` (device, inode) names, when it is given.
struct NewEntry {
    std::optional<platform::FileStream> file;
    std::string path;
    std::int64_t size = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
};

// A row that a rewrite changes: dropped, or given new data in its place. A row past
// the listing is a new entry, appended in row order after the last one.
struct RowChange {
    std::size_t row;
    std::optional<NewEntry> data;  // nothing: the row is dropped
};

// What one command's rewrite of the archive is made of; the rest is the same for all.
struct Rewrite {
    // The rows changed, ascending. Every other row is copied by its stored size word,
    // so it must be consistent. With `appends`, rows past the listing are new entries:
    // they must follow its last row without a gap, and each gets data.
    std::vector<std::size_t> rows;
    bool appends = false;
    Question confirmation;
    // Logged first once the user has confirmed: the change's opening lines, each of its
    // kind (a problem line shows in qrv without -v too).
    std::vector<std::pair<std::string, core::LogKind>> confirmedLines;
    // Deletion and import back up here, once the user has confirmed.
    bool backupAfterConfirmation = false;
    // Logged just before the new archive is written.
    std::vector<std::string> writingLines;
    // Logged once the new archive is in place.
    std::string doneLine = Tr("新的QRV文件数据写入完毕!");
    // What a record of the change names it, when it is made in place.
    core::ChangeKind kind = core::ChangeKind::Replace;
    // Opens the new data, once the archive is held exclusively (so that naming the
    // archive itself, by any path, fails), and returns one change per row of `rows`.
    std::function<std::vector<RowChange>()> openChanges;
};

// The one checked rewrite behind deleting, replacing and importing a folder: leftover
// work recovered; analysis, table and the copied rows checked; the confirmation; the
// archive held exclusively and checked against the analysis again; the new archive
// written beside it and put in its place in one atomic step; then the quiet analysis.
// A change that keeps every entry where it is (entries replaced by data of their own
// size, entries appended, the last entries dropped) is made in the archive itself
// instead, under a rollback record (InPlacePlan), unless the input asks for a whole
// rewrite or the user's record key cannot be had; the log says the same either way.
//
// Where the backup happens differs by design, and stays:
// - deletion and import back up after their confirmation (backupAfterConfirmation);
// - replace and append with BackupWhen::FirstOfAll back up first of all, through
//   BackUpFirst (backup.h), before anything else is checked (replace even before its selection
//   check; append before looking for the additional file);
// - with BackupWhen::Never they do not back up.
OperationResult RewriteArchive(Session& session, const CommandInput& input, Rewrite rewrite);

// Leftover work beside the archive recovered, then the archive checked against its
// analysis; the refusal when it does not match.
std::optional<Refusal> RecoverAndCheck(Session& session, const std::string& archivePath);

}  // namespace qrv::ops
