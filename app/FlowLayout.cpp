/*
 * Implements Qt's layout interface on top of one routine, Arrange, which walks the items and
 * breaks them into rows. Qt first asks for the height that belongs to a width, which runs Arrange
 * without touching the items, and later calls setGeometry, which runs it again and moves them.
 * Because both go through the same code, the measured height agrees with the placement for the
 * same width.
 */
#include "app/FlowLayout.h"

#include <QWidget>
#include <algorithm>

TFlowLayout::TFlowLayout(QWidget *parent, int spacing) : QLayout(parent), Gap(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout() {
  // The layout owns its items, and takeAt returns null once the list is empty, which ends the
  // loop.
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

void TFlowLayout::addItem(QLayoutItem *item) {
  Items.append(item);
}

int TFlowLayout::count() const {
  return static_cast<int>(Items.size());
}

QLayoutItem *TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < Items.size() ? Items.at(index) : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int index) {
  // The item leaves the list undeleted, so from here on the caller owns it.
  return index >= 0 && index < Items.size() ? Items.takeAt(index) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const {
  return {};
}

bool TFlowLayout::hasHeightForWidth() const {
  return true;
}

int TFlowLayout::heightForWidth(int width) const {
  return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const {
  // As narrow as the widest item; as high as all in one row (the height
  // for a width comes from heightForWidth).
  QSize size;
  for (const QLayoutItem *item : Items)
    if (!item->isEmpty())
      size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  // All in one row.
  int width = 0, height = 0;
  for (const QLayoutItem *item : Items) {
    if (item->isEmpty())
      continue;
    width += (width > 0 ? Gap : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect &rect, bool move) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), rowHeight = 0;
  // Each row's items, centred on the row's height once it is complete.
  QList<QPair<QLayoutItem *, QPoint>> row;
  auto place = [&] {
    for (const auto &[item, at] : row) {
      // An item wider than the whole area is cut to the area's width rather than reaching past its
      // edge.
      const QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
      if (move)
        item->setGeometry(QRect(QPoint(at.x(), at.y() + (rowHeight - size.height()) / 2), size));
    }
    row.clear();
  };
  for (QLayoutItem *item : Items) {
    if (item->isEmpty())
      continue;
    const QSize size = item->sizeHint();
    // QRect's right() is left + width - 1, hence the + 1. In an area 100 wide with a gap of 6, an
    // item of 34 after one of 60 ends at exactly 100 and stays; one of 35 wraps. The first item of
    // a row never wraps, so no row is left empty.
    if (x > area.x() && x + size.width() > area.right() + 1) {
      place();
      x = area.x();
      y += rowHeight + Gap;
      rowHeight = 0;
    }
    row.append({item, QPoint(x, y)});
    x += size.width() + Gap;
    rowHeight = std::max(rowHeight, size.height());
  }
  // The last row has no following item to trigger its placement.
  place();
  const QMargins m = contentsMargins();
  return y + rowHeight - rect.y() + m.bottom();
}
