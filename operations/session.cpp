#include "operations/session.h"

namespace qrv::ops {

OperationResult Refuse(Session& session, const platform::MessageBox& box) {
    session.dialogs.Show(box);
    return {Outcome::Refused, std::nullopt};
}

OperationResult AnalyseAfterChange(Session& session, const CommandInput& input) {
    session.state.verboseAnalysis = false;
    return {Outcome::Done, core::AnalyseArchive(input.archivePath, !input.additionalPath.empty(),
                                                session.state, session.listing, session.log)};
}

}  // namespace qrv::ops
