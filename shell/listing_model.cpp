/*
 * A table model without rows of its own: data reads the listing at each call, while rowCount
 * repeats the count taken by the last Refresh. Refresh must therefore follow a change of the
 * listing, or the view keeps the old count. Drags pass through mimeData, which reduces the
 * selected cells to row numbers and asks dragFiles_ for the files.
 */
#include "shell/listing_model.h"
#include "platform/translate.h"

#include <QMimeData>
#include <algorithm>
#include <memory>

namespace qrv::shell {

int ListingModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(shownRows_);
}

int ListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    // The listing may have shrunk since the last Refresh: with 10 rows shown and 8 left, rows 8
    // and 9 come out blank.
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
            return Tr("脚本文件编号");
        case DataOffset:
            return Tr("文件偏移量");
        case TypeLabel:
            return Tr("文件类型");
        default:
            return {};
    }
}

Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}

QStringList ListingModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ListingModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row comes once for each of its columns.
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.model() == this) {
            rows.push_back(static_cast<std::size_t>(index.row()));
        }
    }
    // Rows 5 and 2 selected across three columns arrive as six indexes. Sorting puts equal numbers
    // side by side, as unique requires, and leaves 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty() || !dragFiles_) {
        return nullptr;
    }
    const QList<QUrl> files = dragFiles_(rows);
    if (files.isEmpty()) {
        return nullptr;
    }
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(files);
    // The caller takes ownership.
    return mime.release();
}

void ListingModel::Refresh() {
    // The version catches changes that leave the count equal. Returning early matters because a
    // reset clears the view's selection.
    if (shownRows_ == listing_.RowCount() && shownVersion_ == listing_.Version()) {
        return;
    }
    // The stored count changes only between these two calls, so the view never meets a new count
    // unannounced.
    beginResetModel();
    shownRows_ = listing_.RowCount();
    shownVersion_ = listing_.Version();
    endResetModel();
}

}  // namespace qrv::shell
