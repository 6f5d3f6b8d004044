#pragma once

#include <QAbstractTableModel>

#include "core/listing.h"

namespace qrv::shell {

// The listing as the view `Result` shows it: one row per entry, three text columns.
// Rows are read from the core listing on demand, so a million of them cost nothing.
class ListingModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Number, DataOffset, TypeLabel, ColumnCount };

    explicit ListingModel(const core::Listing& listing, QObject* parent = nullptr)
        : QAbstractTableModel(parent), listing_(listing) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows the listing's current rows; called after every command that may change them.
    void Refresh();

  private:
    const core::Listing& listing_;
    std::size_t shownRows_ = 0;
    std::uint64_t shownVersion_ = 0;
};

}  // namespace qrv::shell
