#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "operations/session.h"

namespace qrv::cli {

// Says on stderr that there is no entry `row` (its number as the user gave it) among
// `count`.
void PrintNoSuchEntry(std::string_view row, std::size_t count);

// Says on stderr what is at `path` where an archive was looked for and none found:
// nothing, a folder, a link to nowhere, something else, or what kept it from being
// looked at.
void PrintWhatIsAt(const std::string& path);

// The text of a refusal as qrv prints it: a damaged archive's names qrv verify, an
// archive in the way of a new one names --force, files in the way of an extraction
// name --overwrite and --skip-existing.
std::string RefusalText(const ops::Refusal& refusal);

// Prints why a routine did not go ahead, when it says, and returns the exit code of
// its outcome: 0 when done or when there was nothing to do, 1 otherwise.
int Finish(const ops::OperationResult& result);

}  // namespace qrv::cli
