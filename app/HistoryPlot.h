// The history window's plot and its date axis.
#pragma once

#include <qcustomplot.h>

// The plot: a drag pans, a drag with Shift selects a range.
class THistoryPlot : public QCustomPlot {
  Q_OBJECT
public:
  using QCustomPlot::QCustomPlot;
  // Lays the plot out now (the axis rect's size after a change of the axes'
  // labels), before the next replot fits the series to it.
  void Relayout() { updateLayout(); }

signals:
  void left(); // the mouse left the plot
  // The mouse's back (-1) or forward (1) button.
  void navigate(int direction);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
};

// Date-axis labels that always tell neighbouring ticks apart
// (HistoryTickLabels).
class THistoryTicker : public QCPAxisTickerDateTime {
protected:
  QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale,
                                     QChar formatChar, int precision) override;
};
