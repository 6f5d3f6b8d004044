/*
 * Counts a stage's finished units and reports them to the session's view, if any, turning its
 * request to stop into StoppedByUser.
 */
#include "operations/progress.h"

#include "operations/session.h"

namespace qrv::ops {

ProgressStage::ProgressStage(const Session& session, const std::string& what, std::int64_t total)
    : view_(session.progress), total_(total) {
    if (view_ != nullptr) {
        view_->Start(what, total);
        Show(true);
    }
}

void ProgressStage::Advance(std::int64_t units) {
    done_ += units;
    if (view_ != nullptr) {
        // With a total of 10, reaching 10 is shown but cannot throw.
        Show(done_ < total_);
    }
}

void ProgressStage::Show(bool stoppable) {
    if (!view_->Show(done_) && stoppable) {
        throw StoppedByUser{};
    }
}

}  // namespace qrv::ops
