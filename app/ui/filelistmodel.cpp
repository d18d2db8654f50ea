#include "app/ui/filelistmodel.h"

#include "app/ui/imagelist.h"

namespace ui {

FileListModel::FileListModel(app::FileList& list, const TImageList& images, QObject* parent)
    : QAbstractTableModel(parent), list_(list), images_(images) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.Count(); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::kListColumns; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count() || index.column() >= app::kListColumns) return {};
  // Only the rows on screen are asked for: each cell is formatted here.
  const int row = index.row();
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole: {
      if (column != 0) return QString::fromStdString(list_.Cell(row, column));
      const std::string_view caption = list_.Caption(row);
      return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    }
    case Qt::DecorationRole:
      if (column == 0 && list_.Picture(row) >= 0) return images_.Icon(list_.Picture(row));
      return {};
    case Qt::ToolTipRole: {
      // The full path, also when the caption hides it.
      if (column != 0) return {};
      const std::string_view path = list_.Path(row);
      return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    }
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= app::kListColumns)
    return {};
  const int id = app::columnIds[static_cast<std::size_t>(section)];
  if (id < 0 || id >= app::kColumnDefCount) return QString();
  return QString::fromStdString(app::ColumnDefs[static_cast<std::size_t>(id)].caption);
}

void FileListModel::Reset() {
  beginResetModel();
  endResetModel();
}

void FileListModel::HeadersChanged() { emit headerDataChanged(Qt::Horizontal, 0, app::kListColumns - 1); }

}  // namespace ui
