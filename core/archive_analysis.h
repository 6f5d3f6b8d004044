#pragma once

#include <string>

#include "core/editor_state.h"
#include "core/listing.h"
#include "core/log.h"

namespace qrv::core {

enum class AnalysisOutcome {
    Listed,       // the archive was read into the listing; state.analysed is set
    FileMissing,  // nothing exists at the path
    Refused,      // the archive is damaged: a read would fall outside the file
};

// What a successful analysis asks the window to enable; the shell applies it.
struct ButtonEffects {
    bool enableExtractAll = false;
    bool enableDelete = false;
    bool enableAppend = false;
    bool disableReplace = false;
};

struct AnalysisResult {
    AnalysisOutcome outcome = AnalysisOutcome::FileMissing;
    ButtonEffects buttons;  // all false unless Listed
};

// What the analysis, the check command and qrv verify say of an archive path with no
// file.
inline constexpr const char* kArchiveMissing = "错误：文件不存在！！！";

// Reads the archive's header word, trailer and offset table into `state.words` and
// `listing`, labelling each entry's type when `state.analyseTypes` is set, and logs
// each step when `state.verboseAnalysis` is set. Failures to open or read the file
// throw platform::Error with the listing left empty and `state.analysed` false.
AnalysisResult AnalyseArchive(const std::string& archivePath, bool additionalFileGiven,
                              EditorState& state, Listing& listing, Log& log);

}  // namespace qrv::core
