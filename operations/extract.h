#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/archive_format.h"
#include "operations/session.h"

namespace qrv::ops {

// The name an entry is extracted under: "<number>.<label>" ("2.WAV", "7.未知"); an
// entry labelled "N/A" (type analysis off) is written as "<number>.NA", since a "/"
// cannot stand in a file name.
std::string EntryFileName(std::size_t row, core::TypeLabel label);

// What an extraction does where an output name is taken already.
enum class ExistingFiles {
    // Every entry is written, replacing whatever is at its name; nothing is compared.
    ReplaceAll,
    // Before anything is written, what already has an output name is looked at: a
    // regular file holding exactly its entry's bytes is left as it is, not written
    // again. Anything else there (a file with other bytes, a link, a folder, ...) is
    ReplaceDiffering,  // replaced, as ReplaceAll replaces it;
    KeepDiffering,     // left as it is, while the other entries are extracted;
    RefuseDiffering,   // or refuses the command, naming each such name: nothing is written.
    // With KeepDiffering and RefuseDiffering, a name found free is created exclusively
    // and nothing else: a file put there before the entry is written fails it.
};

// What an extraction did with the names of its entries.
struct ExtractedFiles {
    std::size_t written = 0;    // files written, replaced ones included
    std::size_t unchanged = 0;  // already held their entry's bytes: not written
    std::size_t differing = 0;  // held something else: kept or replaced as asked
};

// Extracts each selected row into the extraction folder, dealing with taken names as
// `existing` says (by default as the window does: ReplaceAll); with `counts`, says
// there what it did when it is done.
OperationResult ExtractSelectedCommand(Session& session, const CommandInput& input,
                                       ExistingFiles existing = ExistingFiles::ReplaceAll,
                                       ExtractedFiles* counts = nullptr);
// Extracts every row into the extraction folder, as ExtractSelectedCommand does.
OperationResult ExtractAllCommand(Session& session, const CommandInput& input,
                                  ExistingFiles existing = ExistingFiles::ReplaceAll,
                                  ExtractedFiles* counts = nullptr);

}  // namespace qrv::ops
