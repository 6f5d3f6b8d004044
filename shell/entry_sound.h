#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qrv::shell {

// Reads an entry's facts and waveform on a thread of its own, so that a long sound
// never holds up the window; what it finds arrives as signals on the window's thread,
// the waveform several times as it grows. A new Read, Stop or the end of the reader
// stops the one before; nothing of an earlier entry arrives after that.
class EntrySound : public QObject {
    Q_OBJECT

  public:
    // Columns of the waveform, more than a panel is wide, so it is narrowed when drawn.
    static constexpr std::size_t kColumns = 1024;

    explicit EntrySound(QObject* parent = nullptr);
    ~EntrySound() override;

    void Read(std::vector<unsigned char> bytes);
    void Stop();

  signals:
    // The facts in one line, or why there are none; the length is 0 when unknown.
    void FactsRead(const QString& facts, std::int64_t lengthMs);
    void PeaksRead(const std::vector<float>& low, const std::vector<float>& high);

  private:
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::uint64_t generation_ = 0;
};

}  // namespace qrv::shell
