#include "app/ui/imagelist.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

// Green: everything decodable; orange: part of it; red: nothing; grey: unused.
const QColor kGreen(0x2e, 0x9e, 0x3e), kOrange(0xe8, 0x8a, 0x12), kRed(0xd0, 0x2b, 0x2b), kGrey(0x9a, 0x9a, 0x9a);

enum class Glyph { Cross, Question, Note, Film, Check };

void DrawGlyph(QPainter& p, Glyph glyph) {
  p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::Cross:
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    case Glyph::Question: {
      QPainterPath path;
      path.moveTo(5.6, 6.2);
      path.cubicTo(5.6, 3.6, 10.4, 3.6, 10.4, 6.2);
      path.cubicTo(10.4, 8.0, 8.0, 8.0, 8.0, 9.8);
      p.drawPath(path);
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(8.0, 12.2), 1.0, 1.0);
      break;
    }
    case Glyph::Note:
      // An eighth note: stem, flag and head.
      p.drawLine(QPointF(9.5, 4.0), QPointF(9.5, 10.5));
      p.drawLine(QPointF(9.5, 4.0), QPointF(12.0, 6.0));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(7.4, 11.0), 2.3, 1.8);
      break;
    case Glyph::Film:
      // A frame with perforated edges.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.0, 4.5, 8.0, 7.0));
      p.setBrush(kOrange);
      for (double y : {5.3, 7.3, 9.3}) {
        p.drawRect(QRectF(4.6, y, 1.2, 1.2));
        p.drawRect(QRectF(10.2, y, 1.2, 1.2));
      }
      break;
    case Glyph::Check:
      p.drawLine(QPointF(4.5, 8.3), QPointF(7.0, 10.8));
      p.drawLine(QPointF(7.0, 10.8), QPointF(11.6, 5.2));
      break;
  }
}

// The picture drawn for a screen of that scale: its pixels are kSize times
// the scale, its size in the window's coordinates stays kSize.
QPixmap Draw(const QColor& color, Glyph glyph, qreal scale = 1.0) {
  const int pixels = qRound(TImageList::kSize * scale);
  QPixmap pixmap(pixels, pixels);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color.darker(130), 1.0));
  p.setBrush(color);
  p.drawEllipse(QRectF(0.5, 0.5, 15.0, 15.0));
  DrawGlyph(p, glyph);
  return pixmap;
}

}  // namespace

TImageList::TImageList(QObject* parent) : QObject(parent) {
  struct Look {
    QColor color;
    Glyph glyph;
  };
  const Look looks[kCount] = {
      {kRed, Glyph::Cross},      // 0: nothing can be decoded
      {kGrey, Glyph::Question},  // 1: not used by the file list
      {kOrange, Glyph::Note},    // 2: only the audio
      {kOrange, Glyph::Film},    // 3: only the video
      {kGreen, Glyph::Note},     // 4: an audio file, decodable
      {kGreen, Glyph::Check},    // 5: everything
  };
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    pictures_[i] = Draw(looks[i].color, looks[i].glyph);
    // Sharp at the usual screen scales: the list takes the one of its screen.
    for (qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
      icons_[i].addPixmap(Draw(looks[i].color, looks[i].glyph, scale));
  }
}

QPixmap TImageList::Picture(int index) const {
  if (index < 0 || index >= kCount) return {};
  return pictures_[static_cast<std::size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
  if (index < 0 || index >= kCount) return {};
  return icons_[static_cast<std::size_t>(index)];
}

}  // namespace ui
