#include "measure/Graph.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Grid intervals the scale may have: with 72 of them the grid lines (73,
// counting the one at 0 cpm) already fill every pixel row of the plot.
constexpr int MaxGridSteps = 72;

// Pixel coordinate of a computed value: truncation toward zero. Values far
// outside the image (or not numbers at all) are pinned well outside it, so
// the conversion stays defined and such points are simply clipped.
int ToPixel(double v) {
  if (std::isnan(v))
    return -1000000;
  if (v > 1e6)
    return 1000000;
  if (v < -1e6)
    return -1000000;
  return static_cast<int>(v); // truncates toward zero
}

} // namespace

TGraphGeometry ComputeGraph(const TTickData &view, double yStep) {
  TGraphGeometry g;
  const double hi = view.Max();
  const double lo = view.Min();
  if (hi == -1.0 || lo == 100000.0)
    return g;
  g.Empty = false;

  const size_t n = view.Data.size();
  const double dx = PlotWidth / static_cast<double>(n);

  // The scale's top: the smallest multiple of the step, at least one, not
  // below the highest value, found by repeated addition. A step of 0 or less
  // (or not a finite number) would never get there and counts as 1.0. A
  // step so small that the top would need more than MaxGridSteps intervals
  // draws more grid lines than the plot has rows; the step is then raised to
  // just above hi / MaxGridSteps, so exactly MaxGridSteps intervals reach hi
  // (the tiny excess covers the rounding of the repeated addition).
  double step = yStep;
  if (!(step > 0.0) || !std::isfinite(step))
    step = 1.0;
  double top = step;
  int steps = 1;
  while (hi > top && steps < MaxGridSteps) {
    top += step;
    ++steps;
  }
  if (hi > top) {
    step = hi / MaxGridSteps * (1.0 + 1e-9);
    top = step;
    steps = 1;
    while (hi > top && steps < MaxGridSteps + 1) {
      top += step;
      ++steps;
    }
  }
  g.Top = top;
  const double dy = PlotHeight / top;

  // Grid rows at 0, step, 2 step ... top, accumulated the same way as top,
  // so the last line is the one at top. Counting the lines instead of
  // comparing with top keeps the loop finite whatever the values are.
  double level = 0.0;
  for (int i = 0; i <= steps; ++i) {
    g.GridRows.push_back(ToPixel(PlotHeight - level * dy));
    level += step;
  }

  // Trace, oldest sample first. Each column keeps only its highest value;
  // a sample's height is drawn at the right edge of its slot.
  int px = 0, py = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    const TData &sample = view.Data[(i + view.Index) % n];
    const int y = ToPixel(PlotHeight - sample.Value * dy);
    const double di = static_cast<double>(i);
    if (first) {
      px = ToPixel(di * dx);
      py = y;
      g.Start = {px, py};
      first = false;
      continue;
    }
    const int x = ToPixel(di * dx + dx);
    if (i + 1 == view.Size) {
      // The last slot of a full ring: merged with the pending column.
      g.LineTo.push_back({x, std::min(y, py)});
    } else if (x == px) {
      if (y < py)
        py = y;
    } else {
      px = x;
      g.LineTo.push_back({x, py});
      py = y;
    }
  }
  return g;
}

namespace {

void Plot(QImage &image, int x, int y, QRgb colour) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
    return;
  reinterpret_cast<QRgb *>(image.scanLine(y))[x] = colour;
}

// A solid line from (x0, y0) towards (x1, y1), the end point not drawn.
void DrawLine(QImage &image, int x0, int y0, int x1, int y1, QRgb colour) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    Plot(image, x0, y0, colour);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

} // namespace

bool PaintGraph(QImage &image, const TTickData &view, double yStep, const QColor &background) {
  if (image.width() != GraphImageWidth || image.height() != GraphImageHeight ||
      image.format() != QImage::Format_RGB32)
    image = QImage(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  image.fill(background.rgb());

  const TGraphGeometry g = ComputeGraph(view, yStep);
  if (g.Empty)
    return false;

  // Dotted grid: every other pixel, starting with the first; the end point
  // (x 280) is not drawn.
  const QRgb grey = qRgb(128, 128, 128);
  const int gridEnd = static_cast<int>(PlotWidth);
  for (int row : g.GridRows)
    for (int x = 0; x < gridEnd; x += 2)
      Plot(image, x, row, grey);

  const QRgb red = qRgb(255, 0, 0);
  TGraphPoint at = g.Start;
  for (const TGraphPoint &to : g.LineTo) {
    DrawLine(image, at.X, at.Y, to.X, to.Y, red);
    at = to;
  }
  return true;
}
