// The history window's plot: a drag pans, a drag with Shift selects a range.
#pragma once

#include <qcustomplot.h>

class THistoryPlot : public QCustomPlot {
  Q_OBJECT
public:
  using QCustomPlot::QCustomPlot;

protected:
  void mousePressEvent(QMouseEvent *event) override;
};
