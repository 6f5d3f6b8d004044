#include "shell/listing_model.h"

namespace qrv::shell {

int ListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shownRows_);
}

int ListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<std::size_t>(index.row()) >= listing_.RowCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    switch (index.column()) {
        case Number:
            return QString::number(row);
        case DataOffset:
            return QString::number(listing_.DataOffset(row));
        case TypeLabel: {
            const std::string_view text = listing_.TypeText(row);
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        default:
            return {};
    }
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case Number:
            return QStringLiteral("脚本文件编号");
        case DataOffset:
            return QStringLiteral("文件偏移量");
        case TypeLabel:
            return QStringLiteral("文件类型");
        default:
            return {};
    }
}

Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ListingModel::Refresh() {
    if (shownRows_ == listing_.RowCount() && shownVersion_ == listing_.Version()) {
        return;
    }
    beginResetModel();
    shownRows_ = listing_.RowCount();
    shownVersion_ = listing_.Version();
    endResetModel();
}

}  // namespace qrv::shell
