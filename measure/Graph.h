// The count-rate graph: geometry computed from the view ring, and painting
// into the off-screen image.
#pragma once

#include <vector>

#include "measure/TickData.h"

class QImage;
class QColor;

constexpr double PlotWidth = 280.0;
constexpr double PlotHeight = 72.0;
constexpr int GraphImageWidth = static_cast<int>(PlotWidth + 1.0);   // 281
constexpr int GraphImageHeight = static_cast<int>(PlotHeight + 1.0); // 73
constexpr int GraphLeft = 7;
constexpr int GraphTop = 34;

struct TGraphPoint {
  int X = 0, Y = 0;
  bool operator==(const TGraphPoint &o) const { return X == o.X && Y == o.Y; }
};

struct TGraphGeometry {
  bool Empty = true;               // nothing to draw, the image is not copied
  double Top = 0;                  // top of the scale in cpm
  std::vector<int> GridRows;       // dotted grey lines from x 0 to x 280
  TGraphPoint Start;               // the trace starts here
  std::vector<TGraphPoint> LineTo; // then a line to each point in turn
};

// yStep of 0 or below counts as 1.0; the grid never has more lines than the
// plot has pixel rows.
TGraphGeometry ComputeGraph(const TTickData &view, double yStep);

// Clears the image to the background, then draws grid and trace. False when
// the ring is empty (only the clear was done).
bool PaintGraph(QImage &image, const TTickData &view, double yStep, const QColor &background);
