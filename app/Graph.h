// Painting the count-rate graph into the main window's off-screen image.
#pragma once

#include "measure/GraphGeometry.h"
#include "measure/TickData.h"

class QImage;
class QColor;

// Clears the image to the background, then draws the geometry's grid and
// trace. False when the geometry is empty (only the clear was done).
bool DrawGraph(QImage &image, const TGraphGeometry &geometry, const QColor &background);

// ComputeGraph, then DrawGraph.
bool PaintGraph(QImage &image, const TTickData &view, double yStep, const QColor &background);

// Paints from the view ring's pixel columns, kept between paints (see
// TGraphColumns): the work grows with the plot's width, not the ring's length.
class TGraphPainter {
public:
  TGraphGeometry Compute(const TTickData &view, double yStep) {
    return Columns.Compute(view, yStep);
  }
  bool Paint(QImage &image, const TTickData &view, double yStep, const QColor &background);

private:
  TGraphColumns Columns;
};
