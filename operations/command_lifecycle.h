#pragma once

#include <optional>
#include <utility>

#include "operations/analysis_at_stake.h"
#include "operations/progress.h"
#include "operations/session.h"
#include "platform/translate.h"

namespace qrv::ops {

// What a command's run needs to know of it: the line that says it was stopped, and
// whether it changes the archive (then a failure settles the analysis).
struct CommandKind {
    const char* stoppedLine;
    bool changesArchive;
};

inline constexpr CommandKind kChangeCommand{kChangeStopped, true};

// Every command runs its body through this, once: a stop by the user becomes Cancelled
// with the kind's log line; any other failure of a change settles the analysis (see
// AnalysisAtStake) once every file the body held is closed, then goes on to be
// reported by the front end. The backup the body made or kept goes with its result.
template <typename Body>
OperationResult RunCommand(Session& session, const CommandInput& input, CommandKind kind,
                           Body body) {
    std::optional<AnalysisAtStake> atStake;
    if (kind.changesArchive) {
        atStake.emplace(session, input);
    }
    session.backup.reset();
    try {
        OperationResult result = body();
        result.backup = std::exchange(session.backup, std::nullopt);
        return result;
    } catch (const StoppedByUser&) {
        session.log.Append(Tr(kind.stoppedLine), core::LogKind::Problem);
        return {Outcome::Cancelled, std::nullopt};
    } catch (...) {
        if (atStake) {
            atStake->Settle();
        }
        throw;
    }
}

}  // namespace qrv::ops
