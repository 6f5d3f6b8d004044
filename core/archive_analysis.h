#pragma once

#include <string>

#include "core/editor_state.h"
#include "core/listing.h"
#include "core/log.h"
#include "platform/translate.h"

namespace qrv::core {

enum class AnalysisOutcome {
    Listed,       // the archive was read into the listing; state.analysed is set
    FileMissing,  // nothing exists at the path
    Refused,      // the archive is damaged: a read would fall outside the file, or the
                  // file is longer than kMaxArchiveLength
};

struct AnalysisResult {
    AnalysisOutcome outcome = AnalysisOutcome::FileMissing;
};

// How an analysis runs.
struct AnalysisOptions {
    bool types = true;     // label each entry's type from its first data byte
    bool verbose = false;  // log each step, not only problems
};

// The options the editor's state holds (its type and verbose flags).
inline AnalysisOptions OptionsOf(const EditorState& state) {
    return {state.analyseTypes, state.verboseAnalysis};
}

// What the analysis, the check command and qrv verify say of an archive path with no
// file.
inline constexpr const char* kArchiveMissing = TrNoop("错误：文件不存在！！！");

// Reads the archive's header word, trailer and offset table into `state.words` and
// `listing`, as `options` say. Failures to open or read the file throw platform::Error
// with the listing left empty and `state.analysed` false.
AnalysisResult AnalyseArchive(const std::string& archivePath, const AnalysisOptions& options,
                              EditorState& state, Listing& listing, Log& log);

}  // namespace qrv::core
