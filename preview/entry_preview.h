#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/listing.h"
#include "core/log.h"
#include "preview/preview_lines.h"

namespace qrv::preview {

// Where a preview's sound goes.
enum class AudioOutputChoice {
    System,  // the system's default sound device; NoAudioOutput when it has none
    Silent,  // none: the player runs and never reaches the end, for tests without a device
};

// Plays one archive entry with Qt Multimedia, from memory: the entry is read whole and
// handed to the player through a QBuffer, and the player decides by content whether
// it is a sound and how to decode it. The start (with the length) or the failure is
// logged as one line; stopping is silent.
class EntryPreview : public QObject {
    Q_OBJECT

  public:
    explicit EntryPreview(core::Log& log, AudioOutputChoice output = AudioOutputChoice::System,
                          QObject* parent = nullptr);
    ~EntryPreview() override;

    // Stops what plays, reads listing row `row` and starts loading it; it plays once
    // the player has loaded it. A read that fails throws (platform::Error) with nothing
    // playing.
    void Play(const std::string& archivePath, const core::Listing& listing,
              std::int32_t tableOffset, std::size_t row);
    // Stops and lets go of the player and the entry's bytes.
    void Stop();

    bool Active() const { return stage_ != Stage::Idle; }      // loading or playing
    bool Playing() const { return stage_ == Stage::Playing; }  // paused counts as playing
    bool Paused() const { return paused_; }
    // Whether a sound can be heard at all: a sound device, or silence chosen for tests.
    bool HasOutput() const;
    // Where the player is in the entry, in milliseconds; 0 when nothing plays.
    std::int64_t Position() const;
    // Moves the playing (or paused) entry to `milliseconds`, kept within its length;
    // nothing happens while nothing plays.
    void Seek(std::int64_t milliseconds);
    // Holds the playing entry where it is, and goes on from there; silent, as Stop is.
    void Pause();
    void Resume();
    // The length the player reported on loading, in milliseconds; 0 when unknown. It
    // stays after a failure or a stop, until the next Play.
    std::int64_t Duration() const { return duration_; }

  signals:
    void ActiveChanged(bool active);
    void Started(std::int64_t duration);
    void Failed(qrv::preview::PreviewFailure reason);
    void Ended();  // played to the end
    void PositionChanged(std::int64_t milliseconds);
    void PausedChanged(bool paused);

  private:
    enum class Stage { Idle, Loading, Playing };
    struct Playback;

    void OnStatus(int status);
    void OnError(int error);
    void Begin();
    void Fail(PreviewFailure reason);
    void Finish();
    // Ends the playback without a word; true when one was active.
    bool Release();

    core::Log& log_;
    AudioOutputChoice output_;
    std::unique_ptr<Playback> playback_;
    // Player signals arrive queued; those of an earlier playback are ignored by this.
    std::uint64_t generation_ = 0;
    Stage stage_ = Stage::Idle;
    bool paused_ = false;
    std::size_t row_ = 0;
    std::int64_t duration_ = 0;
    QTimer loadLimit_;
};

}  // namespace qrv::preview
