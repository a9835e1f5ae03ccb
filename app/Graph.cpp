#include "app/Graph.h"

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace {

// The image's pixels, written directly: one detach for the whole drawing.
struct TPixels {
  explicit TPixels(QImage &image)
      : Bits(image.bits()), Stride(image.bytesPerLine()), Width(image.width()),
        Height(image.height()) {}
  QRgb *Row(int y) { return reinterpret_cast<QRgb *>(Bits + static_cast<ptrdiff_t>(y) * Stride); }
  void Plot(int x, int y, QRgb colour) {
    if (x < 0 || y < 0 || x >= Width || y >= Height)
      return;
    Row(y)[x] = colour;
  }
  uchar *const Bits;
  const qsizetype Stride;
  const int Width;
  const int Height;
};

// A solid line from (x0, y0) towards (x1, y1), the end point not drawn.
void DrawLine(TPixels &pixels, int x0, int y0, int x1, int y1, QRgb colour) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    pixels.Plot(x0, y0, colour);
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

bool DrawGraph(QImage &image, const TGraphGeometry &g, const QColor &background) {
  if (image.width() != GraphImageWidth || image.height() != GraphImageHeight ||
      image.format() != QImage::Format_RGB32)
    image = QImage(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  image.fill(background.rgb());
  if (g.Empty)
    return false;
  TPixels pixels(image);

  // Dotted grid: every other pixel, starting with the first; the end point
  // (x 280) is not drawn. A row with several lines is drawn once.
  const QRgb grey = qRgb(128, 128, 128);
  const int gridEnd = static_cast<int>(PlotWidth);
  bool drawn[GraphImageHeight] = {};
  for (int row : g.GridRows) {
    if (row < 0 || row >= pixels.Height || drawn[row])
      continue;
    drawn[row] = true;
    QRgb *line = pixels.Row(row);
    for (int x = 0; x < gridEnd && x < pixels.Width; x += 2)
      line[x] = grey;
  }

  const QRgb red = qRgb(255, 0, 0);
  TGraphPoint at = g.Start;
  for (const TGraphPoint &to : g.LineTo) {
    DrawLine(pixels, at.X, at.Y, to.X, to.Y, red);
    at = to;
  }
  return true;
}

bool PaintGraph(QImage &image, const TTickData &view, double yStep, const QColor &background) {
  return DrawGraph(image, ComputeGraph(view, yStep), background);
}

bool TGraphPainter::Paint(QImage &image, const TTickData &view, double yStep,
                          const QColor &background) {
  return DrawGraph(image, Columns.Compute(view, yStep), background);
}
