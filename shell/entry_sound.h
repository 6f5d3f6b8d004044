#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations/entry_bytes.h"

namespace qrv::shell {

// Reads an entry from the archive, then its facts and waveform, on a thread of its own,
// so that neither a large entry nor a long sound holds up the window; what it finds arrives as
// signals on the window's thread, the waveform several times as it grows. A new Read, Stop or the
// end of the reader stops the one before; nothing of an earlier entry arrives after that.
class EntrySound : public QObject {
    Q_OBJECT

  public:
    // Columns of the waveform, more than a panel is wide, so it is narrowed when drawn.
    static constexpr std::size_t kColumns = 1024;

    explicit EntrySound(QObject* parent = nullptr);
    ~EntrySound() override;

    // An entry that cannot be read, or is too large to be read whole, arrives as facts
    // that say why.
    void Read(std::string archivePath, ops::EntryPlace place);
    void Stop();

  signals:
    // The facts in one line, or why there are none; the length is 0 when unknown.
    void FactsRead(const QString& facts, std::int64_t lengthMs);
    void PeaksRead(const std::vector<float>& low, const std::vector<float>& high);
    // The entry is read as far as it goes: what it had to give has arrived.
    void Finished();

  private:
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::uint64_t generation_ = 0;
};

}  // namespace qrv::shell
