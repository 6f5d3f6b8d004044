#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_format.h"
#include "operations/entry_folder.h"
#include "operations/session.h"

namespace qrv::ops {

// What importing a folder into the analysed archive would do.
struct ImportPlan {
    std::vector<EntryFile> replaced;   // numbers below the entry count, bytes that differ
    std::vector<EntryFile> unchanged;  // numbers below the entry count, the entry's bytes
    std::vector<EntryFile> appended;   // the count upward, without a gap
    std::vector<std::string> ignored;

    // Whether any file of the folder counts as an entry's.
    bool Counts() const { return !replaced.empty() || !unchanged.empty() || !appended.empty(); }
    // Whether importing would leave the archive as it is.
    bool ChangesNothing() const { return replaced.empty() && appended.empty(); }
};

// Reads `folder` against the listing: two files for one number, a number past the end
// with a gap before it (naming the first missing number), or a file that is the archive
// itself are refused; every refusal is of a folder where some file counts. A file of a
// listed entry that holds exactly the entry's bytes, behind a size word that matches
// them, is unchanged: lengths are compared first, and only a file as long as its entry
// is read, a block at a time beside the entry, through one stream on the archive.
struct ImportPlanResult {
    ImportPlan plan;
    std::optional<Refusal> refusal;
};
ImportPlanResult PlanImport(const Session& session, const std::string& archivePath,
                            const std::string& folder);

// The refusal of a folder where no file counts.
Refusal NothingToImport();
// What an import says when every file that counts holds its entry's bytes already.
Refusal NothingChanged();

// The size and type label of an entry's bytes, the type from the first byte as the
// analysis labels entries; an empty one, with no byte to go by, is unknown.
struct EntryLook {
    std::int64_t size = 0;
    core::TypeLabel type = core::TypeLabel::Unknown;
};

// One entry a planned import changes: as the archive holds it (nothing for an appended
// one) and as its file would make it.
struct PlannedChange {
    std::uint32_t number = 0;
    std::string path;  // the file, as messages show it
    std::optional<EntryLook> before;
    EntryLook after;
};

// The replaced entries, then the appended ones, of `plan`, for a dry run to show.
std::vector<PlannedChange> DescribeChanges(const Session& session, const std::string& archivePath,
                                           const ImportPlan& plan);

// Imports a folder: every counted file of `folder` whose bytes differ from its entry's
// replaces that entry, the files numbered from the entry count up are appended, all in
// one rewrite: one confirmation, the backup after it when due, one atomic commit, one
// closing analysis. The names it ignores beside counted files are logged as problems,
// which qrv shows without -v too. When nothing would change, it says so and does
// nothing (NothingToDo). A refusal writes nothing; each is an error, notices included.
OperationResult ImportCommand(Session& session, const CommandInput& input,
                              const std::string& folder);

}  // namespace qrv::ops
