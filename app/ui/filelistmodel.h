#pragma once
// The file list as a Qt item model: one row per item of app::FileList, the
// caption and status picture in column 0, the eight cells in columns 1-8.
#include <QAbstractTableModel>

#include "app/filelist.h"

namespace ui {

class TImageList;

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  FileListModel(app::FileList& list, const TImageList& images, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // After any change of the list's rows, order or cells.
  void Reset();
  // After a change of the column ids or captions.
  void HeadersChanged();

 private:
  app::FileList& list_;
  const TImageList& images_;
};

}  // namespace ui
