#pragma once

#include <cstdint>
#include <string>

#include "core/version.h"

namespace qrv::core {

// The three archive words as last read by a successful analysis.
struct ArchiveWords {
    std::int32_t trailerOffset = 0;
    std::int32_t entryCount = 0;
    std::int32_t tableOffset = 0;

    bool operator==(const ArchiveWords&) const = default;
};

// The one state record of the editor. Paths that the window shows in its boxes
// (archive, additional file, extraction folder) are read from the boxes by the
// command that needs them and handed to the routine; they are not kept here.
// `version` is part of the designed state and kept as designed.
// `analyseTypes` and `verboseAnalysis` are the window's analysis options: the window
// and the routines' closing analyses pass them to AnalyseArchive (OptionsOf).
struct EditorState {
    ArchiveWords words;
    // The archive's length at the last successful analysis: with the words, what a
    // change checks the file against before it writes.
    std::int64_t analysedLength = 0;
    bool analyseTypes = true;
    bool backupEnabled = false;
    bool analysed = false;
    bool verboseAnalysis = false;
    std::string version = kVersion;  // shown in the banner and the About window
};

}  // namespace qrv::core
