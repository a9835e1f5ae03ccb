// A layout that places its items in a row and starts another row when the
// next one does not fit: a tool bar that wraps on a narrow screen (or at a
// large scale) instead of pushing its last controls out of the window.
#pragma once

#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
  explicit TFlowLayout(QWidget *parent = nullptr, int spacing = 6);
  ~TFlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;

private:
  // Lays the items out in 'rect' (only measures when 'move' is false);
  // returns the height used.
  int Arrange(const QRect &rect, bool move) const;
  QList<QLayoutItem *> Items;
  int Gap;
};
