/*
 * Decides after a failed change whether the earlier analysis still holds. The constructor notes
 * the analysed flag and the file's identity and length, so it must run before the change clears
 * the flag; Settle compares them with the disk.
 */
#include "operations/analysis_at_stake.h"

#include "platform/file_helpers.h"

namespace qrv::ops {

AnalysisAtStake::AnalysisAtStake(Session& session, const CommandInput& input)
    : session_(session), input_(input), wasAnalysed_(session.state.analysed), before_(Now()) {}

void AnalysisAtStake::Settle() {
    if (!wasAnalysed_ || session_.state.analysed) {
        return;
    }
    const std::optional<Seen> now = Now();
    // The analysed length is checked too, as the file may have changed before the command began.
    // No regular file both times counts as unchanged.
    if (now == before_ && (!now || now->length == session_.state.analysedLength)) {
        session_.state.analysed = true;
        return;
    }
    try {
        session_.state.verboseAnalysis = false;
        session_.analysisAfterFailure =
            core::AnalyseArchive(input_.archivePath, core::OptionsOf(session_.state),
                                 session_.state, session_.listing, session_.log);
    } catch (...) {
        // `analysed` stays cleared: the user analyses again.
    }
}

std::optional<AnalysisAtStake::Seen> AnalysisAtStake::Now() const {
    const std::optional<platform::FileInfo> info =
        platform::InfoOfName(platform::ResolvedPath(input_.archivePath));
    if (!info || !info->IsRegular()) {
        return std::nullopt;
    }
    return Seen{info->device, info->inode, info->length};
}

}  // namespace qrv::ops
