#pragma once

#include <cstdint>
#include <string>

namespace qrv::ops {

struct Session;

// Where a long command shows how far it has come. The front end may also let the user
// stop it: Show() then returns false.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    // A stage of `total` units (bytes) begins; `what` says what it does.
    virtual void Start(const std::string& what, std::int64_t total) = 0;
    // `done` units of the stage are done. False when the user asked to stop.
    virtual bool Show(std::int64_t done) = 0;
};

// Thrown out of a command the user stopped. The routines' clean-up runs as it unwinds
// (work files are removed); the command catches it and logs one line.
struct StoppedByUser {};

// One stage of a command's work, shown on the session's view when it has one.
class ProgressStage {
  public:
    // Throws StoppedByUser when the user has already asked to stop.
    ProgressStage(const Session& session, const std::string& what, std::int64_t total);
    // `units` more are done; throws StoppedByUser when the user asked to stop, unless
    // the stage is complete: then there is nothing left to stop.
    void Advance(std::int64_t units);

  private:
    void Show(bool stoppable);

    ProgressView* view_;
    std::int64_t total_;
    std::int64_t done_ = 0;
};

// Long copies go a chunk at a time, so that progress shows and a stop is heard.
inline constexpr std::int64_t kProgressChunk = 16 * 1024 * 1024;

// Calls step(chunk) for chunks of at most kProgressChunk making up `count`, advancing
// `progress` after each (which may stop the work between chunks).
template <typename Step>
void InChunks(std::int64_t count, ProgressStage& progress, Step step) {
    while (count > 0) {
        const std::int64_t chunk = count < kProgressChunk ? count : kProgressChunk;
        step(chunk);
        count -= chunk;
        progress.Advance(chunk);
    }
}

}  // namespace qrv::ops
