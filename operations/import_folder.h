#pragma once

#include <string>
#include <vector>

#include "operations/entry_folder.h"
#include "operations/session.h"

namespace qrv::ops {

// What importing a folder into the analysed archive would do.
struct ImportPlan {
    std::vector<EntryFile> replaced;  // numbers below the entry count
    std::vector<EntryFile> appended;  // the count upward, without a gap
    std::vector<std::string> ignored;
};

// Reads `folder` against the listing: two files for one number, a number past the end
// with a gap before it (naming the first missing number), or a file that is the archive
// itself are refused.
struct ImportPlanResult {
    ImportPlan plan;
    std::optional<Refusal> refusal;
};
ImportPlanResult PlanImport(const Session& session, const std::string& archivePath,
                            const std::string& folder);

// Imports a folder: every counted file of `folder` replaces its
// entry, the files numbered from the entry count up are appended, all in one rewrite:
// one confirmation, the backup after it when due, one atomic commit, one closing
// analysis. A refusal writes nothing; each is an error, notices included.
OperationResult ImportCommand(Session& session, const CommandInput& input,
                              const std::string& folder);

}  // namespace qrv::ops
