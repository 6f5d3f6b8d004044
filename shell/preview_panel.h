#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrv::shell {

// An entry's waveform, one low and one high sample (-1..1) per column, with the play
// position as a line. A click or a drag asks to move the position there.
class WaveformView : public QWidget {
    Q_OBJECT

  public:
    explicit WaveformView(QWidget* parent = nullptr);

    // Columns not computed yet hold 0 and are drawn as silence.
    void SetPeaks(std::vector<float> low, std::vector<float> high);
    void SetLength(std::int64_t milliseconds);
    void SetPosition(std::int64_t milliseconds);
    std::size_t Columns() const { return low_.size(); }
    std::int64_t Length() const { return length_; }
    std::int64_t Position() const { return position_; }

  signals:
    void SeekRequested(std::int64_t milliseconds);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void SeekTo(int x);
    void Describe();

    std::vector<float> low_;
    std::vector<float> high_;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

// The preview's own window beside the main window: the entry's waveform, its position
// and length, its facts in one line, and 播放/暂停 and 停止. It shows what it is given;
// the main window feeds it and acts on its requests. Left and Right move the position
// by kStepMs.
class PreviewPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::int64_t kStepMs = 5000;

    explicit PreviewPanel(QWidget* parent = nullptr);

    // A new entry: its number in the title, no waveform or facts yet, at 0.
    void ShowEntry(std::size_t row);
    // The entry's facts in one line, or why it has none.
    void SetFacts(const QString& facts);
    void SetPeaks(std::vector<float> low, std::vector<float> high);
    void SetLength(std::int64_t milliseconds);
    void SetPosition(std::int64_t milliseconds);
    // Whether 播放 can play (a sound device and a sound); 停止 follows SetPlaying.
    void SetPlayable(bool playable);
    // Playing shows 暂停; paused or stopped shows 播放.
    void SetPlaying(bool playing, bool active);

    std::size_t Row() const { return row_; }
    std::int64_t Position() const { return waveform_->Position(); }
    std::int64_t Length() const { return waveform_->Length(); }
    // "0:12 / 1:05"
    QString TimeText() const;

  signals:
    void SeekRequested(std::int64_t milliseconds);
    void PlayPauseClicked();
    void StopClicked();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowTime();

    std::size_t row_ = 0;
    WaveformView* waveform_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* facts_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace qrv::shell
