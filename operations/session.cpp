/*
 * Builds the results commands return on refusing or after changing the archive; a standard
 * exception from the closing analysis becomes a logged warning, and the outcome stays Done.
 */
#include "operations/session.h"

#include "platform/error.h"
#include "platform/translate.h"

namespace qrv::ops {

OperationResult Refuse(Refusal refusal) {
    return {Outcome::Refused, std::nullopt, std::move(refusal)};
}

void WarnAfterChange(Session& session, const std::string& step, const std::exception& error) {
    // Null for other exception types, which then supply their what() text.
    const auto* platformError = dynamic_cast<const platform::Error*>(&error);
    const std::string text =
        platformError ? platform::TextWithReason(*platformError) : error.what();
    session.log.Append(
        Fill(Tr("警告：QRV文件已改动完毕，但{1}时出错（{2}）。"), Tr(step.c_str()), text),
        core::LogKind::Problem);
}

std::optional<core::AnalysisResult> AnalyseChangedArchive(Session& session,
                                                          const CommandInput& input) {
    try {
        return core::AnalyseArchive(input.archivePath, core::OptionsOf(session.state),
                                    session.state, session.listing, session.log);
    } catch (const std::exception& error) {
        // The step goes in untranslated, as WarnAfterChange passes it through Tr itself.
        WarnAfterChange(session, TrNoop("重新分析QRV文件"), error);
        return std::nullopt;
    }
}

OperationResult AnalyseAfterChange(Session& session, const CommandInput& input) {
    // Has to precede the analysis, whose options OptionsOf takes from this same state.
    session.state.verboseAnalysis = false;
    return {Outcome::Done, AnalyseChangedArchive(session, input)};
}

}  // namespace qrv::ops
