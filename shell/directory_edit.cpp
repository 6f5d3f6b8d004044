/*
 * Joins a line edit and a narrow button into one widget whose value is the line edit's text.
 * Browsing and dropping both write that text through setText, so a change from either reaches
 * listeners by the same textChanged signal as typing. A drop is judged by DroppedFolder twice, as
 * the drag enters and again as it lands.
 */
#include "shell/directory_edit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace qrv::shell {
namespace {

constexpr int kButtonWidth = 20;

QString FirstDroppedFolder(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) {
        return {};
    }
    return DroppedFolder(mime->urls().first());
}

}  // namespace

QString DroppedFolder(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {};
    }
    const QFileInfo info(url.toLocalFile());
    if (info.isDir()) {
        return info.absoluteFilePath();
    }
    // The file /a/b.qrv gives "/a/", while the folder /a gives "/a" with no slash added; a path
    // that does not exist gives nothing.
    return info.exists() ? info.absolutePath() + "/" : QString();
}

DirectoryEdit::DirectoryEdit(FolderChooser chooser, QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)),
      chooser_(std::move(chooser)) {
    button_->setText("…");
    button_->setFocusPolicy(Qt::NoFocus);
    edit_->setAcceptDrops(false);  // drops go to the box as a whole
    setAcceptDrops(true);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &DirectoryEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, &DirectoryEdit::Browse);
}

QString DirectoryEdit::BrowseStart() const {
    const QString start = text().isEmpty() ? lastChosen_ : text();
    // A half-typed path goes straight to the root, even when lastChosen_ still names a good
    // folder.
    return QFileInfo(start).isDir() ? start : QStringLiteral("/");
}

void DirectoryEdit::Browse() {
    const QString chosen = chooser_(this, BrowseStart());
    if (!chosen.isEmpty()) {
        // Typed or dropped folders are not remembered here.
        lastChosen_ = chosen;
        setText(chosen);
    }
}

void DirectoryEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    edit_->setGeometry(0, 0, width() - kButtonWidth, height());
    button_->setGeometry(width() - kButtonWidth, 0, kButtonWidth, height());
}

void DirectoryEdit::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt sends no drop event.
    if (!FirstDroppedFolder(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void DirectoryEdit::dropEvent(QDropEvent* event) {
    const QString folder = FirstDroppedFolder(event->mimeData());
    if (!folder.isEmpty()) {
        setText(folder);
        event->acceptProposedAction();
    }
}

}  // namespace qrv::shell
