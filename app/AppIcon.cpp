/*
 * Paints a disc with three blades at six pixel sizes and collects the pixmaps in one QIcon; since
 * pixmaps need a running QGuiApplication, the first call must come after that object exists.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
  p.setPen(QPen(QColor(40, 40, 40), size / 32.0 + 0.5));
  p.setBrush(QColor(250, 204, 21));
  p.drawEllipse(box);
  const QPointF c = box.center();
  const double outer = size * 0.42, inner = size * 0.12;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  for (int i = 0; i < 3; ++i) {
    QPainterPath blade;
    // Qt measures angles counterclockwise from three o'clock, so the blades begin at 60, 180 and
    // 300 degrees and the first, spanning 60 to 120, points straight up.
    const double start = 90.0 + i * 120.0 - 30.0;
    blade.arcMoveTo(QRectF(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner), start);
    blade.arcTo(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), start, 60.0);
    blade.arcTo(QRectF(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner), start + 60.0, -60.0);
    blade.closeSubpath();
    p.drawPath(blade);
  }
  p.drawEllipse(c, size * 0.08, size * 0.08);
  return pixmap;
}
} // namespace

QIcon AppIcon() {
  static QIcon icon = [] {
    QIcon i;
    for (int size : {16, 24, 32, 48, 64, 128})
      i.addPixmap(DrawIcon(size));
    return i;
  }();
  return icon;
}
