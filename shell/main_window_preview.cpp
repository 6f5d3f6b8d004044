// The preview panel of the main window: a window of its own beside it, so that the
// designed window stays as it is. It shows the entry previewed, or once open the
// entry selected, and drives the preview with its buttons, clicks and keys.
#include <exception>

#include "operations/entry_bytes.h"
#include "shell/entry_sound.h"
#include "shell/main_window.h"
#include "shell/preview_panel.h"

namespace qrv::shell {

using qrv::preview::EntryPreview;

void TForm1::BuildPreviewPanel() {
    sound_ = new EntrySound(this);
    panel_ = new PreviewPanel(this);
    // Shown beside the window without taking the keyboard from the listing, where Space
    // stops what it started.
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->hide();

    connect(preview_, &EntryPreview::PositionChanged, panel_, &PreviewPanel::SetPosition);
    // A duration of 0 or less leaves the length as it is, so one already taken from the facts
    // stays.
    connect(preview_, &EntryPreview::Started, this, [this](std::int64_t duration) {
        if (duration > 0) {
            panel_->SetLength(duration);
        }
        panel_->SetPlayable(true);
        panel_->SetPlaying(true, true);
        // A position chosen while stopped waits in startAt_ until playing has begun. It is cleared
        // after use, or the next start would jump there too.
        if (startAt_ > 0) {
            preview_->Seek(startAt_);
        }
        startAt_ = 0;
    });
    connect(preview_, &EntryPreview::PausedChanged, this,
            [this](bool paused) { panel_->SetPlaying(!paused, true); });
    connect(preview_, &EntryPreview::ActiveChanged, this, [this](bool active) {
        // Active without playing: 停止 works at once, while the other button reads 播放 until Started
        // arrives.
        panel_->SetPlaying(false, active);
        if (!active) {
            panel_->SetPosition(0);
        }
    });
    connect(preview_, &EntryPreview::Failed, this, [this] {
        startAt_ = 0;
        panel_->SetPlayable(false);
    });

    connect(panel_, &PreviewPanel::PlayPauseClicked, this, [this] {
        if (preview_->Playing()) {
            if (preview_->Paused()) {
                preview_->Resume();
            } else {
                preview_->Pause();
            }
        } else if (!preview_->Active() && state_.analysed && panel_->Row() < listing_.RowCount()) {
            // ShowPanelEntry zeroes both the position and startAt_, so the position is read before
            // PlayRow and stored after it, in case that call loads the panel anew.
            const std::int64_t from = panel_->Position();
            PlayRow(panel_->Row());
            startAt_ = from;
        }
    });
    connect(panel_, &PreviewPanel::StopClicked, this, &TForm1::N25Click);
    connect(panel_, &PreviewPanel::SeekRequested, this, [this](std::int64_t milliseconds) {
        if (preview_->Playing()) {
            preview_->Seek(milliseconds);
        } else {
            panel_->SetPosition(milliseconds);  // where 播放 starts
        }
    });

    connect(sound_, &EntrySound::FactsRead, this,
            [this](const QString& facts, std::int64_t lengthMs) {
                panel_->SetFacts(facts);
                // The length from the facts only fills a gap. If Started has already set 64800 ms,
                // facts saying 65000 change nothing; if the facts come first, Started overwrites
                // them.
                if (lengthMs > 0 && panel_->Length() == 0) {
                    panel_->SetLength(lengthMs);
                }
            });
    connect(sound_, &EntrySound::PeaksRead, panel_, &PreviewPanel::SetPeaks);
}

void TForm1::ShowPreviewPanel(std::size_t row) {
    // The row alone can't tell whether an entry is loaded, as the panel's row is 0 from the start.
    // An open panel already loaded with this row keeps its waveform and position.
    if (panel_->isHidden() || panel_->Row() != row || !panelLoaded_) {
        ShowPanelEntry(row);
    }
    if (panel_->isHidden()) {
        const QRect frame = frameGeometry();
        // QRect's bottom() is the last row inside: a frame with top 100 and height 400 gives 499,
        // so the panel starts at 500.
        panel_->move(frame.left(), frame.bottom() + 1);
        panel_->show();
    }
}

void TForm1::ShowPanelEntry(std::size_t row) {
    // Comes first because it clears the facts, which the read or the catch below then fills.
    panel_->ShowEntry(row);
    panel_->SetPlayable(preview_->HasOutput());
    panelLoaded_ = true;
    startAt_ = 0;
    try {
        sound_->Read(QRVFile->text().toStdString(),
                     qrv::ops::PlaceOfEntry(listing_, state_.words.tableOffset, row));
    } catch (const std::exception& error) {
        sound_->Stop();
        panel_->SetFacts(QString::fromStdString(error.what()));  // the panel, not a box
    }
}

void TForm1::FollowSelectionInPanel() {
    const std::optional<std::size_t> row = SelectedRow();
    // Selecting the row already shown must not reload it, which would put the position back to 0.
    if (!panel_->isHidden() && state_.analysed && row && *row < listing_.RowCount() &&
        *row != panel_->Row()) {
        ShowPanelEntry(*row);
    }
}

void TForm1::HidePreviewPanel() {
    sound_->Stop();
    panel_->hide();
    panelLoaded_ = false;
}

}  // namespace qrv::shell
