// The window's commands that hand entries to other programs: 用默认程序打开, and rows
// dragged out of the listing.
#include <QMouseEvent>

#include "shell/main_window.h"

namespace qrv::shell {

void TForm1::N28Click() {
    RunLong([this] { Apply(qrv::ops::OpenEntryCommand(session_, Input(), entryFiles_)); });
}

// The lambda writes into `paths` by reference and the list is read straight after, so RunLong has
// to have finished it on return.
QList<QUrl> TForm1::DragFiles(const std::vector<std::size_t>& rows) {
    std::vector<std::string> paths;
    RunLong([&] {
        qrv::ops::CommandInput input = Input();
        // The dragged rows replace the selection that Input() filled in.
        input.selection = rows;
        Apply(qrv::ops::DragEntriesCommand(session_, input, entryFiles_, paths));
    });
    QList<QUrl> files;
    for (const std::string& path : paths) {
        files.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    return files;
}

// Decided anew at each press: with Ctrl or Shift held, or on a row not yet selected, dragging is
// off and the press is left to selecting.
void TForm1::AllowDragFrom(const QMouseEvent& press) {
    const QModelIndex index = Result->indexAt(press.position().toPoint());
    Result->setDragEnabled(press.button() == Qt::LeftButton &&
                           press.modifiers() == Qt::NoModifier && index.isValid() &&
                           Result->selectionModel()->isSelected(index));
}

}  // namespace qrv::shell
