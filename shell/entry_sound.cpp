/*
 * Runs one reading at a time on a worker thread and reports it through signals on this object's
 * thread. Read calls Stop to end the previous run, then starts a thread that loads the entry,
 * reads its facts and computes the waveform. Each result travels as a queued call carrying the
 * generation it was made under. Read and Stop belong on the object's own thread, because
 * generation_ is a plain integer that those calls compare there.
 */
#include "shell/entry_sound.h"

#include <QElapsedTimer>
#include <exception>
#include <optional>
#include <span>
#include <variant>

#include "media/sound.h"
#include "media/sound_texts.h"
#include "platform/translate.h"

namespace qrv::shell {
namespace {

// How often a growing waveform is handed to the window.
constexpr qint64 kPeaksEveryMs = 100;

QString TooLargeText() {
    return QString::fromStdString(
        Fill(Tr("文件大于{1}MB"), ops::kMaxEntryInMemory / (1024 * 1024)));
}

}  // namespace

EntrySound::EntrySound(QObject* parent) : QObject(parent) {}

EntrySound::~EntrySound() {
    Stop();
}

void EntrySound::Stop() {
    // Calls already queued cannot be taken back, so they are made to fail the comparison: one
    // posted under 4 finds 5 and is dropped.
    ++generation_;
    if (stop_) {
        stop_->store(true);
    }
    if (thread_) {
        // The flag is looked at only from the waveform stage on, so a stop during the loading of
        // an entry blocks here until that loading ends.
        thread_->wait();
        thread_.reset();
    }
    stop_.reset();
}

void EntrySound::Read(std::string archivePath, ops::EntryPlace place) {
    Stop();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // What the thread hands over is queued to this object and dropped when a later
    // Read or Stop came first; this object waits for the thread before it goes.
    const auto post = [this, generation = generation_](auto deliver) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, deliver] {
                if (generation == generation_) {
                    deliver();
                }
            },
            Qt::QueuedConnection);
    };
    const auto read = [this, post, stop = stop_, path = std::move(archivePath), place] {
        std::optional<std::vector<unsigned char>> entry;
        try {
            // An exception that left the thread's function would end the program, so it becomes
            // the facts text.
            entry = ops::ReadEntryBytesAt(path, place);
        } catch (const std::exception& error) {
            post([this, text = QString::fromStdString(error.what())] { emit FactsRead(text, 0); });
            return;
        }
        if (!entry) {
            post([this] { emit FactsRead(TooLargeText(), 0); });
            return;
        }
        const std::span<const unsigned char> data(*entry);
        const auto facts = media::ReadFacts(data);
        if (const auto* reason = std::get_if<media::NoSound>(&facts)) {
            post([this, text = QString::fromStdString(media::NoSoundText(*reason))] {
                emit FactsRead(text, 0);
            });
            return;
        }
        const media::SoundFacts& found = std::get<media::SoundFacts>(facts);
        post([this, line = QString::fromStdString(media::FactsLine(found)),
              length = found.durationMs] { emit FactsRead(line, length); });
        const auto hand = [this, &post](const media::Peaks& peaks) {
            post([this, low = peaks.low, high = peaks.high] { emit PeaksRead(low, high); });
        };
        QElapsedTimer sinceLast;
        sinceLast.start();
        const auto peaks =
            media::ComputePeaks(data, kColumns, [&](const media::Peaks& sofar, double) {
                if (sinceLast.elapsed() >= kPeaksEveryMs) {
                    hand(sofar);
                    sinceLast.restart();
                }
                return !stop->load();
            });
        // The timer may have held back the newest columns, so the complete waveform is handed over
        // regardless of it.
        if (const auto* all = std::get_if<media::Peaks>(&peaks); all && !stop->load()) {
            hand(*all);
        }
    };
    thread_.reset(QThread::create([this, post, read] {
        read();
        // Also reached after read's early returns; queued calls keep their order, so this arrives
        // last.
        post([this] { emit Finished(); });
    }));
    thread_->start();
}

}  // namespace qrv::shell
