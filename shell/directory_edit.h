#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

namespace qrv::shell {

// A folder box: a line edit with a browse button that opens the system's folder
// chooser, and that takes folders dropped from the file manager.
class DirectoryEdit : public QWidget {
    Q_OBJECT

  public:
    // Asks the user for a folder, starting at `start`; empty when cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

    DirectoryEdit(FolderChooser chooser, QWidget* parent = nullptr);

    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    QLineEdit* Edit() const { return edit_; }
    QToolButton* BrowseButton() const { return button_; }

    // Where the chooser opens: the box's folder; with an empty box, the folder last
    // chosen with the chooser; the root when that names no existing folder.
    QString BrowseStart() const;

  signals:
    void textChanged(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void Browse();

    QLineEdit* edit_;
    QToolButton* button_;
    FolderChooser chooser_;
    QString lastChosen_;
};

// What a drop of `url` puts into a folder box: a folder's own path, or a file's
// folder ending in "/"; empty for anything that is not a local file.
QString DroppedFolder(const QUrl& url);

}  // namespace qrv::shell
