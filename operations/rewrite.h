#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/session.h"
#include "platform/dialogs.h"
#include "platform/file_stream.h"

namespace qrv::ops {

// New data for an entry: `size` bytes from the start of `file`.
struct NewEntry {
    platform::FileStream file;
    std::int64_t size;
};

// A row that a rewrite changes: dropped, or given new data in its place.
struct RowChange {
    std::size_t row;
    std::optional<NewEntry> data;  // nothing: the row is dropped
};

// What one command's rewrite of the archive is made of; the rest is the same for all.
struct Rewrite {
    // The rows changed, ascending. Every other row is copied by its stored size word,
    // so it must be consistent, and all of them must still be in the listing.
    std::vector<std::size_t> rows;
    platform::MessageBox confirmation;
    // Deletion backs up here, once the user has confirmed.
    bool backupAfterConfirmation = false;
    // Logged just before the new archive is written; none when empty.
    std::string writingLine;
    // Opens the new data, once the archive is held exclusively (so that naming the
    // archive itself, by any path, fails), and returns one change per row of `rows`.
    std::function<std::vector<RowChange>()> openChanges;
};

// The one checked rewrite behind deleting and replacing: leftover work recovered;
// analysis, table and the copied rows checked; the confirmation; the archive held
// exclusively and checked against the analysis again; the new archive written beside
// it and put in its place in one atomic step; then the quiet analysis.
//
// Where the backup happens differs by design, and stays:
// - deletion (button and menu) backs up after its confirmation (backupAfterConfirmation);
// - the replace and append buttons back up first of all, through BackUpFirst, before
//   anything else is checked (replace even before its selection check; append before
//   looking for the additional file);
// - the replace and append menu commands never back up.
OperationResult RewriteArchive(Session& session, const CommandInput& input, Rewrite rewrite);

// The replace and append buttons' backup, when due: leftover work recovered, the
// archive checked against its analysis, then backed up. A box when it is refused.
std::optional<Refusal> BackUpFirst(Session& session, const std::string& archivePath);

}  // namespace qrv::ops
