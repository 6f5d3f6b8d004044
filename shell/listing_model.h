#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QUrl>
#include <functional>
#include <vector>

#include "core/listing.h"

namespace qrv::shell {

// The listing as the view `Result` shows it: one row per entry, three text columns.
// Rows are read from the core listing on demand, so a million of them cost nothing.
class ListingModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Number, DataOffset, TypeLabel, ColumnCount };

    // The files that listing rows dragged out of the view are written to, for rows in
    // ascending order; none when the drag is not to go ahead.
    using DragFiles = std::function<QList<QUrl>(const std::vector<std::size_t>& rows)>;

    explicit ListingModel(const core::Listing& listing, QObject* parent = nullptr)
        : QAbstractTableModel(parent), listing_(listing) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows dragged out are files: "text/uri-list" with their file:// addresses, asked of
    // `files` as the drag starts. Copied, never moved: the listing stays as it is.
    void SetDragFiles(DragFiles files) { dragFiles_ = std::move(files); }
    QStringList mimeTypes() const override;
    // Nothing, which calls the drag off, when no row is given or no file is made.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // Shows the listing's current rows; called after every command that may change them.
    void Refresh();

  private:
    const core::Listing& listing_;
    std::size_t shownRows_ = 0;
    std::uint64_t shownVersion_ = 0;
    DragFiles dragFiles_;
};

}  // namespace qrv::shell
