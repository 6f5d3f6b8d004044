// The main window's enabling rules, all in one place: which event enables or
// disables which button. A button keeps its state until one of these changes it.
//
//   event                              enables                         disables
//   archive box's text changes         ButtonAnalyze, when not empty    ButtonAnalyze, when empty
//   an archive is opened               -                               TakeupF TakeupA DeleteF
//                                                                      ReplaceF AddF
//   an analysis lists the archive      TakeupA DeleteF; AddF with an   ReplaceF with an
//                                      additional file                 additional file
//   a listed row is selected           TakeupF; ReplaceF with an       -
//                                      additional file
//   the additional file box changes    AddF when analysed; ReplaceF    ReplaceF AddF, when
//                                      when a row is selected          emptied
//
// The menu items without a button follow the state instead, after every command and
// whenever the preview starts or stops:
//   N23 检查QRV文件       always enabled
//   N24 试听              an analysed archive with a listed row selected, as the
//                        extract-selected command is reached
//   N25 停止试听          while an entry is loading or playing
//   N28 用默认程序打开    an analysed archive with exactly one listed row selected
//   N26 从文件夹导入...   an analysed archive
// and the 最近打开 submenu (N27) is enabled while the settings file lists an archive
// (UpdateRecentMenu, run as the file menu opens and after every change of the list).
#include "shell/main_window.h"

namespace qrv::shell {

namespace {

// The one row selected, told from the selection's ranges (quick however many rows are
// selected); nothing when no row or several are.
std::optional<std::size_t> OnlySelectedRow(const QItemSelection& selection) {
    std::optional<std::size_t> only;
    for (const QItemSelectionRange& range : selection) {
        const auto row = static_cast<std::size_t>(range.top());
        if (range.bottom() != range.top() || (only && *only != row)) {
            return std::nullopt;
        }
        only = row;
    }
    return only;
}

}  // namespace

void TForm1::UpdateButtons(ButtonEvent event) {
    const bool additionalFile = !AddFile->text().isEmpty();
    switch (event) {
        case ButtonEvent::ArchivePathChanged:
            ButtonAnalyze->setEnabled(!QRVFile->text().isEmpty());
            break;
        case ButtonEvent::ArchiveOpened:
            for (QPushButton* button : {TakeupF, TakeupA, DeleteF, ReplaceF, AddF}) {
                button->setEnabled(false);
            }
            break;
        case ButtonEvent::ArchiveListed:
            TakeupA->setEnabled(true);
            DeleteF->setEnabled(true);
            if (additionalFile) {
                AddF->setEnabled(true);
                ReplaceF->setEnabled(false);
            }
            break;
        case ButtonEvent::RowSelected:
            if (additionalFile) {
                ReplaceF->setEnabled(true);
            }
            TakeupF->setEnabled(true);
            break;
        case ButtonEvent::AdditionalFileChanged:
            if (!additionalFile) {
                ReplaceF->setEnabled(false);
                AddF->setEnabled(false);
            } else {
                if (state_.analysed) {
                    AddF->setEnabled(true);
                }
                if (SelectedRow()) {
                    ReplaceF->setEnabled(true);
                }
            }
            break;
    }
}

void TForm1::UpdateMenuItems() {
    const std::optional<std::size_t> row = SelectedRow();
    N24->setEnabled(state_.analysed && row && *row < listing_.RowCount());
    N25->setEnabled(preview_->Active());
    N26->setEnabled(state_.analysed);
    const std::optional<std::size_t> only = OnlySelectedRow(Result->selectionModel()->selection());
    N28->setEnabled(state_.analysed && only && *only < listing_.RowCount());
}

}  // namespace qrv::shell
