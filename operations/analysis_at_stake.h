#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "operations/session.h"

namespace qrv::ops {

// The archive as a command found it, so that a failed change can leave the analysis
// matching the disk (a change clears `analysed` before the step that can fail).
class AnalysisAtStake {
  public:
    AnalysisAtStake(Session& session, const CommandInput& input);

    // After a failure: when the archive's name still holds the file analysed, with the
    // length analysed, the analysis and its listing stand again; when the archive may
    // have changed, it is analysed anew, quietly, as after a success (a failure of that
    // analysis leaves `analysed` cleared; the command's own failure is what is reported).
    // That analysis is kept in the session's `analysisAfterFailure`.
    void Settle();

  private:
    struct Seen {
        std::uint64_t device;
        std::uint64_t inode;
        std::int64_t length;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::optional<Seen> Now() const;

    Session& session_;
    const CommandInput& input_;
    bool wasAnalysed_;
    std::optional<Seen> before_;
};

}  // namespace qrv::ops
