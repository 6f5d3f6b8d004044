/*
 * Takes one entry at a time from Idle through Loading to Playing and back. Play() fills a Playback
 * and hands it to the player, whose LoadedMedia report reaches Begin() through OnStatus(); Begin()
 * checks for sound and a device before it starts. The end of the media, an error, the load timer
 * and Stop() all come back through Release(), which frees the Playback and advances generation_,
 * so queued reports from the old player are ignored. Signals go out after the state has changed,
 * so a handler sees the new stage.
 */
#include "preview/entry_preview.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <algorithm>
#include <vector>

#include "operations/entry_bytes.h"

namespace qrv::preview {
namespace {

// How long the player may take to recognise an entry before it counts as unsupported.
constexpr int kLoadLimitMs = 10'000;

}  // namespace

// Declared so that the player goes first, then its output, then the bytes it read.
struct EntryPreview::Playback {
    explicit Playback(std::vector<unsigned char> entry) : bytes(std::move(entry)) {
        // fromRawData copies nothing: the buffer reads straight from `bytes`, which must not
        // change or go away while the player uses it.
        buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size())));
        buffer.open(QIODevice::ReadOnly);
    }

    std::vector<unsigned char> bytes;
    QBuffer buffer;
    std::unique_ptr<QAudioOutput> output;
    QMediaPlayer player;
};

EntryPreview::EntryPreview(core::Log& log, AudioOutputChoice output, QObject* parent)
    : QObject(parent), log_(log), output_(output) {
    // Qt's FFmpeg backend decodes WAV and MP3 from memory and reports their length even
    // without a sound device; the GStreamer one needs plugin packages for both and
    // reports nothing without a device. A backend chosen in the environment stays.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    }
    loadLimit_.setSingleShot(true);
    loadLimit_.setInterval(kLoadLimitMs);
    connect(&loadLimit_, &QTimer::timeout, this, [this] { Fail(PreviewFailure::Unsupported); });
}

// Release() rather than Stop(), so that no signal goes out from an object being destroyed.
EntryPreview::~EntryPreview() {
    Release();
}

void EntryPreview::Play(const std::string& archivePath, const core::Listing& listing,
                        std::int32_t tableOffset, std::size_t row) {
    // Comes before the read, so the earlier entry's bytes are freed before the new ones are
    // loaded, and a read that throws leaves the stage Idle.
    Stop();
    row_ = row;
    duration_ = 0;
    std::optional<std::vector<unsigned char>> bytes =
        ops::ReadEntryBytes(archivePath, listing, tableOffset, row);
    if (!bytes) {
        // The stage is still Idle here, so Fail() logs and emits Failed but no ActiveChanged.
        Fail(PreviewFailure::TooLarge);
        return;
    }
    playback_ = std::make_unique<Playback>(std::move(*bytes));
    // Queued, so that a handler that ends the playback never runs inside the player;
    // what an earlier playback's player still reports is dropped.
    const auto forThisPlayback = [this,
                                  generation = ++generation_](void (EntryPreview::*handler)(int)) {
        return [this, generation, handler](int value) {
            // On a new object, Stop() makes the generation 1 and this playback takes 2. Any
            // Release() makes it 3, so reports still queued with 2 do nothing.
            if (generation == generation_) {
                (this->*handler)(value);
            }
        };
    };
    QMediaPlayer* player = &playback_->player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            forThisPlayback(&EntryPreview::OnStatus), Qt::QueuedConnection);
    connect(player, &QMediaPlayer::errorOccurred, this, forThisPlayback(&EntryPreview::OnError),
            Qt::QueuedConnection);
    connect(player, &QMediaPlayer::positionChanged, this,
            [this, generation = generation_](qint64 position) {
                if (generation == generation_ && stage_ == Stage::Playing) {
                    emit PositionChanged(position);
                }
            });
    stage_ = Stage::Loading;
    loadLimit_.start();
    emit ActiveChanged(true);
    player->setSourceDevice(&playback_->buffer);
}

void EntryPreview::Stop() {
    if (Release()) {
        emit ActiveChanged(false);
    }
}

bool EntryPreview::HasOutput() const {
    return output_ == AudioOutputChoice::Silent || !QMediaDevices::audioOutputs().isEmpty();
}

std::int64_t EntryPreview::Position() const {
    // playback_ is set whenever the stage is Playing, because Release() clears both.
    return stage_ == Stage::Playing ? playback_->player.position() : 0;
}

void EntryPreview::Seek(std::int64_t milliseconds) {
    if (stage_ != Stage::Playing) {
        return;
    }
    QMediaPlayer& player = playback_->player;
    // Falls back on the length noted in Begin(). With 5000, a request for 9000 becomes 5000 and
    // one for -20 becomes 0; with no known length only the lower bound holds.
    const std::int64_t length = player.duration() > 0 ? player.duration() : duration_;
    std::int64_t target = std::max<std::int64_t>(milliseconds, 0);
    if (length > 0) {
        target = std::min(target, length);
    }
    player.setPosition(target);
    emit PositionChanged(player.position());
}

void EntryPreview::Pause() {
    // The stage stays Playing during a pause, so Seek() and Position() go on working; paused_
    // keeps a repeated call from emitting again.
    if (stage_ == Stage::Playing && !paused_) {
        playback_->player.pause();
        paused_ = true;
        emit PausedChanged(true);
    }
}

void EntryPreview::Resume() {
    if (stage_ == Stage::Playing && paused_) {
        playback_->player.play();
        paused_ = false;
        emit PausedChanged(false);
    }
}

void EntryPreview::OnStatus(int status) {
    switch (status) {
        case QMediaPlayer::LoadedMedia:
            // Only the first report while loading starts the sound; a later LoadedMedia must not
            // run Begin() again.
            if (stage_ == Stage::Loading) {
                Begin();
            }
            break;
        case QMediaPlayer::InvalidMedia:
            Fail(PreviewFailure::NotSound);
            break;
        case QMediaPlayer::EndOfMedia:
            Finish();
            break;
        default:
            break;
    }
}

void EntryPreview::OnError(int error) {
    Fail(error == QMediaPlayer::ResourceError ? PreviewFailure::NotSound
                                              : PreviewFailure::Unsupported);
}

void EntryPreview::Begin() {
    QMediaPlayer& player = playback_->player;
    // Noted before the checks, so Duration() has the length even if one of them fails.
    duration_ = player.duration();
    if (!player.hasAudio()) {
        Fail(PreviewFailure::NotSound);
        return;
    }
    if (output_ == AudioOutputChoice::System) {
        // Checked first: the FFmpeg backend crashes when it plays to a device that is not there.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            Fail(PreviewFailure::NoAudioOutput);
            return;
        }
        // The player gets only a plain pointer; the Playback owns the output and must keep it
        // until the player is gone.
        playback_->output = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        player.setAudioOutput(playback_->output.get());
    }
    loadLimit_.stop();
    stage_ = Stage::Playing;
    player.play();
    log_.Append(StartedLine(row_, duration_));
    emit Started(duration_);
}

// Releasing first also makes further queued errors from the same player stale, so one broken entry
// is reported once. row_ outlives the release and still names the entry in the log line.
void EntryPreview::Fail(PreviewFailure reason) {
    const bool wasActive = Release();
    log_.Append(FailedLine(row_, reason), core::LogKind::Problem);
    emit Failed(reason);
    if (wasActive) {
        emit ActiveChanged(false);
    }
}

void EntryPreview::Finish() {
    if (Release()) {
        emit Ended();
        emit ActiveChanged(false);
    }
}

bool EntryPreview::Release() {
    // Advanced before the player is stopped, so whatever stop() makes it report is already out of
    // date.
    ++generation_;
    loadLimit_.stop();
    const bool wasActive = stage_ != Stage::Idle;
    stage_ = Stage::Idle;
    paused_ = false;
    if (playback_) {
        playback_->player.stop();
        playback_.reset();
    }
    return wasActive;
}

}  // namespace qrv::preview
