/*
 * Draws the sound and turns clicks, drags and arrow keys into seek requests, without playing
 * anything. A request leaves through the panel's signal, and the line follows only when the owner
 * answers with SetPosition. The waveform holds the one copy of position and length, in
 * milliseconds; the panel's label, spoken text and key steps read them from there. ShowEntry
 * clears these values, so it has to come before an entry's length, peaks and facts are set.
 */
#include "shell/preview_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/translate.h"
#include "preview/preview_lines.h"

namespace qrv::shell {
namespace {

QString Duration(std::int64_t milliseconds) {
    return QString::fromStdString(preview::DurationText(milliseconds));
}

// "位置 0:12，时长 1:05", as a screen reader says the position.
QString SpokenTime(std::int64_t position, std::int64_t length) {
    return QString::fromStdString(Fill(Tr("位置 {1}，时长 {2}"), preview::DurationText(position),
                                       preview::DurationText(length)));
}

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName("Waveform");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 60);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(Tr("波形"));
    Describe();
}

void WaveformView::SetPeaks(std::vector<float> low, std::vector<float> high) {
    low_ = std::move(low);
    high_ = std::move(high);
    // Painting indexes both lists by the size of low_, so high_ is cut to that size or filled up
    // with 0.
    high_.resize(low_.size());
    update();
}

void WaveformView::SetLength(std::int64_t milliseconds) {
    // 0 stands for a length not known: no position line is drawn and clicks ask for nothing.
    length_ = std::max<std::int64_t>(milliseconds, 0);
    Describe();
    update();
}

void WaveformView::SetPosition(std::int64_t milliseconds) {
    position_ = std::max<std::int64_t>(milliseconds, 0);
    Describe();
    update();
}

void WaveformView::Describe() {
    setAccessibleDescription(SpokenTime(position_, length_));
}

// Each pixel column draws the lowest and highest of the peak columns it covers, so the
// waveform fits any width.
void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    const int width = area.width();
    const double middle = area.height() / 2.0;
    const double half = area.height() / 2.0 - 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(0, middle), QPointF(width, middle));
    if (!low_.empty() && width > 0) {
        painter.setPen(palette().color(QPalette::Highlight));
        const std::size_t columns = low_.size();
        for (int x = 0; x < width; ++x) {
            // 1000 columns on 400 pixels: pixel 1 covers columns 2 to 4. With 100 columns on 400
            // pixels, pixel 5 would get the empty range 1 to 1, so the end is raised to first + 1
            // and column 1 is drawn again.
            const std::size_t first = columns * static_cast<std::size_t>(x) / width;
            const std::size_t last =
                std::max(first + 1, columns * static_cast<std::size_t>(x + 1) / width);
            // Starting from 0 makes each stroke touch the middle line, even where all samples lie
            // on one side of it.
            float low = 0;
            float high = 0;
            for (std::size_t c = first; c < last && c < columns; ++c) {
                low = std::min(low, low_[c]);
                high = std::max(high, high_[c]);
            }
            // y grows downwards, so samples are subtracted. At height 60 the middle is 30 and half
            // is 29: a sample of 1 lands on 1 and -1 on 59. The clamp keeps louder samples inside.
            painter.drawLine(QPointF(x + 0.5, middle - std::clamp(high, -1.0f, 1.0f) * half),
                             QPointF(x + 0.5, middle - std::clamp(low, -1.0f, 1.0f) * half));
        }
    }
    if (length_ > 0) {
        // Divides by width - 1 as SeekTo does, so a click and the line agree: at width 401, 15000
        // of 60000 ms is x = 100. A position past the end is drawn at the end.
        const double x = static_cast<double>(std::min(position_, length_)) /
                         static_cast<double>(length_) * (width - 1);
        painter.setPen(QPen(palette().color(QPalette::Text), 1));
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, area.height()));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SeekTo(event->position().toPoint().x());
    }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton; the buttons held are in buttons().
    if (event->buttons().testFlag(Qt::LeftButton)) {
        SeekTo(event->position().toPoint().x());
    }
}

void WaveformView::SeekTo(int x) {
    // A width of 1 would divide by zero below.
    if (length_ <= 0 || width() <= 1) {
        return;
    }
    // A drag can leave the widget on either side, so x may be negative or past the width. At width
    // 401, x = 100 gives 0.25, which is 15000 of 60000 ms; the 0.5 rounds to the nearest
    // millisecond.
    const double share = std::clamp(static_cast<double>(x) / (width() - 1), 0.0, 1.0);
    emit SeekRequested(static_cast<std::int64_t>(share * static_cast<double>(length_) + 0.5));
}

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName("PreviewPanel");
    setAccessibleName(Tr("试听"));
    setFixedSize(505, 150);

    waveform_ = new WaveformView(this);
    time_ = new QLabel(this);
    time_->setObjectName("PreviewTime");
    time_->setAccessibleName(Tr("位置和时长"));
    facts_ = new QLabel(this);
    facts_->setObjectName("PreviewFacts");
    facts_->setAccessibleName(Tr("声音信息"));
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    play_ = new QPushButton(Tr("播放"), this);
    play_->setObjectName("PreviewPlay");
    play_->setAccessibleDescription(Tr("播放或暂停试听"));
    stop_ = new QPushButton(Tr("停止"), this);
    stop_->setObjectName("PreviewStop");
    stop_->setAccessibleName(Tr("停止"));
    stop_->setAccessibleDescription(Tr("停止试听"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(time_);
    controls->addWidget(facts_, 1);
    controls->addWidget(play_);
    controls->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(waveform_, 1);
    layout->addLayout(controls);
    setTabOrder(waveform_, play_);
    setTabOrder(play_, stop_);

    connect(waveform_, &WaveformView::SeekRequested, this, &PreviewPanel::SeekRequested);
    connect(play_, &QPushButton::clicked, this, &PreviewPanel::PlayPauseClicked);
    connect(stop_, &QPushButton::clicked, this, &PreviewPanel::StopClicked);
    // The buttons take Left and Right for moving the focus; in this window they seek.
    play_->installEventFilter(this);
    stop_->installEventFilter(this);
    // Needs the child widgets, so it stays at the end; it gives the title, time and buttons their
    // first texts.
    ShowEntry(0);
}

// Whether 播放 is enabled is not reset here; the caller sets it with SetPlayable.
void PreviewPanel::ShowEntry(std::size_t row) {
    row_ = row;
    const QString title = QString::fromStdString(Fill(Tr("试听：第{1}个文件"), row));
    setWindowTitle(title);
    setAccessibleDescription(title);
    waveform_->SetPeaks({}, {});
    waveform_->SetLength(0);
    waveform_->SetPosition(0);
    SetFacts(QString());
    SetPlaying(false, false);
    ShowTime();
}

void PreviewPanel::SetFacts(const QString& facts) {
    facts_->setText(facts);
    facts_->setAccessibleDescription(facts);
}

void PreviewPanel::SetPeaks(std::vector<float> low, std::vector<float> high) {
    waveform_->SetPeaks(std::move(low), std::move(high));
}

void PreviewPanel::SetLength(std::int64_t milliseconds) {
    waveform_->SetLength(milliseconds);
    ShowTime();
}

void PreviewPanel::SetPosition(std::int64_t milliseconds) {
    waveform_->SetPosition(milliseconds);
    ShowTime();
}

void PreviewPanel::SetPlayable(bool playable) {
    play_->setEnabled(playable);
}

// The two flags are separate because a paused preview is (false, true): 播放 is shown, yet 停止 must
// still work.
void PreviewPanel::SetPlaying(bool playing, bool active) {
    const QString caption = Tr(playing ? TrNoop("暂停") : TrNoop("播放"));
    play_->setText(caption);
    play_->setAccessibleName(caption);
    stop_->setEnabled(active);
}

QString PreviewPanel::TimeText() const {
    return Duration(waveform_->Position()) + " / " + Duration(waveform_->Length());
}

void PreviewPanel::ShowTime() {
    time_->setText(TimeText());
    time_->setAccessibleDescription(SpokenTime(waveform_->Position(), waveform_->Length()));
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    // Keys pressed on the waveform also arrive here, since it leaves them unhandled and Qt passes
    // them to the parent.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const std::int64_t step = event->key() == Qt::Key_Left ? -kStepMs : kStepMs;
        // From 2000 ms, Left gives -3000 and so 0. With a length of 65000, Right from 63000 stops
        // at 65000; with the length unknown there is no upper bound.
        std::int64_t target = std::max<std::int64_t>(Position() + step, 0);
        if (Length() > 0) {
            target = std::min(target, Length());
        }
        emit SeekRequested(target);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            // Called directly so that the stepping is the same wherever the focus is. Returning
            // true keeps the key from the button; other keys, such as Space, still reach it.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qrv::shell
