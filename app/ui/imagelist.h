#pragma once
// The six status pictures of the file list, drawn at start.
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <array>

namespace ui {

class TImageList : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCount = 6;
  static constexpr int kSize = 16;

  explicit TImageList(QObject* parent = nullptr);

  // Picture `index` (0-5); a null pixmap for any other index.
  QPixmap Picture(int index) const;
  QIcon Icon(int index) const;

 private:
  std::array<QPixmap, kCount> pictures_;
  std::array<QIcon, kCount> icons_;
};

}  // namespace ui
