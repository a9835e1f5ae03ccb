// The count-rate graph's geometry, computed from the view ring: the grid
// rows and the trace's points in the image's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/TickData.h"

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

// The grid step: yStep, or 1.0 when it is 0 or below or not a number.
double GridStep(double yStep);

struct TGraphScale {
  double Top = 0;         // step + step + ..., the first such sum not below hi
  uint64_t Intervals = 0; // how many steps that sum has
  bool Endless = false;   // the sum stopped growing below hi; Top is hi then
};
// The top of the scale by repeated addition of the step, as the sums come
// out in floating point, but with work bounded by the number of powers of
// two between step and hi rather than by hi / step.
TGraphScale ScaleTop(double hi, double step);

// Pixel rows of the grid lines at 0, step, step + step ... up to the top.
std::vector<int> GridRows(const TGraphScale &scale, double step);

// The graph's geometry, read sample by sample from the ring: the plain
// reading of the drawing rules, kept as the reference for TGraphPainter.
TGraphGeometry ComputeGraph(const TTickData &view, double yStep);

// The same geometry as ComputeGraph, from per-column extremes: its work
// grows with the width of the plot, not with the length of the ring. It
// keeps the ring's division into pixel columns between calls; the ring's
// samples must change only through Reset and Add.
class TGraphColumns {
public:
  TGraphGeometry Compute(const TTickData &view, double yStep);

private:
  void Layout(size_t n);
  size_t LayoutSamples = 0;        // n the columns below were computed for
  std::vector<size_t> ColumnStart; // first sample (oldest = 0) of each column
  std::vector<int> ColumnX;        // its pixel column
  std::vector<double> ColumnMax;   // per call: largest value of each column
};
