// The count-rate graph, checked pixel by pixel in the off-screen image.
#include <QtTest>

#include <QColor>
#include <QImage>
#include <cmath>
#include <limits>

#include "measure/Graph.h"
#include "measure/TickData.h"

using PointList = QList<QPoint>;

namespace {

const QColor Background(240, 240, 240);
const QRgb Grey = qRgb(128, 128, 128);
const QRgb Red = qRgb(255, 0, 0);

// A ring of 'size' slots that received 'values' in order.
TTickData Ring(uint32_t size, const QList<double> &values) {
  TTickData ring;
  ring.Reset(size);
  double t = 41030.5;
  for (double v : values) {
    ring.Add({t, v});
    t += 1.0 / 86400;
  }
  return ring;
}

QImage Paint(const TTickData &ring, double yStep, bool *drawn = nullptr) {
  QImage image;
  const bool d = PaintGraph(image, ring, yStep, Background);
  if (drawn)
    *drawn = d;
  return image;
}

int Count(const QImage &image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      n += image.pixel(x, y) == colour;
  return n;
}

PointList RedPixels(const QImage &image) {
  PointList points;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Red)
        points << QPoint(x, y);
  return points;
}

QList<int> GreyRows(const QImage &image) {
  QList<int> rows;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Grey) {
        rows << y;
        break;
      }
  return rows;
}

PointList Row(int y, int from, int to) {
  PointList points;
  for (int x = from; x <= to; ++x)
    points << QPoint(x, y);
  return points;
}

int TopmostRed(const QImage &image, int x) {
  for (int y = 0; y < image.height(); ++y)
    if (image.pixel(x, y) == Red)
      return y;
  return -1;
}

} // namespace

class TestGraph : public QObject {
  Q_OBJECT

private slots:
  void emptyRingClearsOnly();
  void allSamplesAtLimitDrawNothing();
  void oneSampleDrawsGridOnly();
  void twoSamplesDrawAHorizontalSegment();
  void allZero();
  void scaleTop_data();
  void scaleTop();
  void traceGeometry_data();
  void traceGeometry();
  void fullRingShowsColumnMaxima();
  void badStepsFinishWithBoundedGrid_data();
  void badStepsFinishWithBoundedGrid();
};

void TestGraph::emptyRingClearsOnly() {
  TTickData ring;
  ring.Reset(60);
  QImage image(GraphImageWidth, GraphImageHeight, QImage::Format_RGB32);
  image.fill(Qt::red); // whatever the previous picture was
  QVERIFY(!PaintGraph(image, ring, 1.0, Background));
  QCOMPARE(image.size(), QSize(281, 73));
  QCOMPARE(Count(image, Background.rgb()), 281 * 73);
  QVERIFY(ComputeGraph(ring, 1.0).Empty);
}

void TestGraph::allSamplesAtLimitDrawNothing() {
  bool drawn = true;
  const QImage image = Paint(Ring(60, {100000, 250000, 100000.5}), 1.0, &drawn);
  QVERIFY(!drawn);
  QCOMPARE(Count(image, Background.rgb()), 281 * 73);
}

void TestGraph::oneSampleDrawsGridOnly() {
  bool drawn = false;
  const QImage image = Paint(Ring(60, {0.5}), 1.0, &drawn);
  QVERIFY(drawn);
  QCOMPARE(GreyRows(image), QList<int>({0, 72}));
  QCOMPARE(Count(image, Red), 0);
}

void TestGraph::twoSamplesDrawAHorizontalSegment() {
  // yStep 10: top 10, 7.2 pixels per cpm; 2 cpm lies on row 57.
  const QImage image = Paint(Ring(60, {2, 5}), 10.0);
  QCOMPARE(RedPixels(image), Row(57, 0, 279));
}

void TestGraph::allZero() {
  const TTickData ring = Ring(60, {0, 0, 0});
  const TGraphGeometry g = ComputeGraph(ring, 1.0);
  QCOMPARE(g.Top, 1.0);
  QCOMPARE(QList<int>(g.GridRows.begin(), g.GridRows.end()), QList<int>({72, 0}));
  const QImage image = Paint(ring, 1.0);
  QCOMPARE(RedPixels(image), Row(72, 0, 279)); // the trace covers the grid at 0 cpm
  QCOMPARE(image.pixel(280, 72), Background.rgb());
  for (int x = 0; x < 281; ++x) // dotted, first pixel drawn, end point not
    QCOMPARE(image.pixel(x, 0), x % 2 == 0 && x < 280 ? Grey : Background.rgb());
  QCOMPARE(Count(image, Grey), 140);
}

void TestGraph::scaleTop_data() {
  QTest::addColumn<QList<double>>("values");
  QTest::addColumn<double>("yStep");
  QTest::addColumn<double>("top");
  QTest::addColumn<QList<int>>("gridRows");
  QTest::addColumn<int>("firstRow"); // row of the first sample

  QTest::newRow("2.5 on steps of 1")
      << QList<double>{2.5, 0.5} << 1.0 << 3.0 << QList<int>{72, 48, 24, 0} << 12;
  QTest::newRow("5 on steps of 10")
      << QList<double>{5, 1} << 10.0 << 10.0 << QList<int>{72, 0} << 36;
  QTest::newRow("exactly a multiple")
      << QList<double>{4, 1} << 2.0 << 4.0 << QList<int>{72, 36, 0} << 0;
  QTest::newRow("lowest value plays no part")
      << QList<double>{35, 30} << 10.0 << 40.0 << QList<int>{72, 54, 36, 18, 0} << 9;
}

void TestGraph::scaleTop() {
  QFETCH(QList<double>, values);
  QFETCH(double, yStep);
  QFETCH(QList<int>, gridRows);
  QFETCH(int, firstRow);
  const TTickData ring = Ring(60, values);
  const TGraphGeometry g = ComputeGraph(ring, yStep);
  QTEST(g.Top, "top");
  QCOMPARE(QList<int>(g.GridRows.begin(), g.GridRows.end()), gridRows);
  const QImage image = Paint(ring, yStep);
  QList<int> sorted = gridRows;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.contains(firstRow))
    QCOMPARE(GreyRows(image), sorted);
  QCOMPARE(RedPixels(image), Row(firstRow, 0, 279));
}

void TestGraph::traceGeometry_data() {
  QTest::addColumn<uint>("size");
  QTest::addColumn<QList<double>>("added");
  QTest::addColumn<QPoint>("start");
  QTest::addColumn<PointList>("lineTo");

  // yStep 4: rows 54, 36, 18 and 0 for 1, 2, 3 and 4 cpm; 70 pixels a slot.
  // Filling: each height is reached one slot late, the newest stays pending.
  QTest::newRow("filling") << 10u << QList<double>{1, 2, 3, 4} << QPoint(0, 54)
                           << PointList{{140, 54}, {210, 36}, {280, 18}};
  // Full and wrapped (oldest at Index): the last slot joins the pending one.
  QTest::newRow("full, oldest first") << 4u << QList<double>{9, 1, 2, 3, 4} << QPoint(0, 54)
                                      << PointList{{140, 54}, {210, 36}, {280, 0}};
  QTest::newRow("full, last slot lower") << 4u << QList<double>{4, 3, 2, 1} << QPoint(0, 0)
                                         << PointList{{140, 0}, {210, 18}, {280, 36}};
}

void TestGraph::traceGeometry() {
  QFETCH(uint, size);
  QFETCH(QList<double>, added);
  QFETCH(QPoint, start);
  QFETCH(PointList, lineTo);
  const TGraphGeometry g = ComputeGraph(Ring(size, added), 4.0);
  QCOMPARE(QPoint(g.Start.X, g.Start.Y), start);
  PointList got;
  for (const TGraphPoint &p : g.LineTo)
    got << QPoint(p.X, p.Y);
  QCOMPARE(got, lineTo);
}

// 3600 samples over 280 columns: each column shows the highest of its
// samples, also when a lower one follows it in the same column.
void TestGraph::fullRingShowsColumnMaxima() {
  constexpr int N = 3600;
  constexpr int Rotation = 1234; // the ring has wrapped: its oldest sample is at Index
  QList<double> logical(N, 0.0);
  const int columns[] = {10, 100, 200, 270};
  const double heights[] = {10, 7.5, 5, 2.5}; // rows 0, 18, 36, 54 with yStep 2.5
  for (int k = 0; k < 4; ++k) {
    // A sample whose slot ends in the middle of the column, then a lower one.
    const int i = int(std::lround((columns[k] + 0.5) * N / PlotWidth)) - 1;
    logical[i] = heights[k];
    logical[i + 1] = 1.0;
  }
  // A wrapped ring: logical sample i (oldest first) lies in slot (i + Index) mod N.
  TTickData ring;
  ring.Reset(N);
  for (int k = 0; k < Rotation; ++k)
    ring.Add({0, 99.0});
  for (int i = 0; i < N; ++i)
    ring.Add({0, 0.0});
  for (int i = 0; i < N; ++i)
    ring.Data[(i + ring.Index) % N].Value = logical[i];
  QCOMPARE(ring.Index, uint32_t(Rotation));

  const TGraphGeometry g = ComputeGraph(ring, 2.5);
  QCOMPARE(g.Top, 10.0);
  const QImage image = Paint(ring, 2.5);
  const int rows[] = {0, 18, 36, 54};
  for (int k = 0; k < 4; ++k) {
    // A column's height is drawn at the right edge of its slots, and only
    // there: the lines to and from it leave the neighbours lower.
    const int x = columns[k] + 1;
    QCOMPARE(TopmostRed(image, x), rows[k]);
    QVERIFY(TopmostRed(image, x - 1) > rows[k]);
    QVERIFY(TopmostRed(image, x + 1) > rows[k]);
  }
  QCOMPARE(TopmostRed(image, 50), 72);
  QCOMPARE(TopmostRed(image, 150), 72);
}

void TestGraph::badStepsFinishWithBoundedGrid_data() {
  QTest::addColumn<double>("yStep");
  QTest::addColumn<double>("highest");
  QTest::addColumn<double>("top");    // 0: only bounds are checked
  QTest::addColumn<int>("gridLines"); // 0: at most 73

  QTest::newRow("0 counts as 1") << 0.0 << 0.5 << 1.0 << 2;
  QTest::newRow("negative counts as 1") << -2.0 << 2.5 << 3.0 << 4;
  QTest::newRow("NaN counts as 1") << std::nan("") << 2.5 << 3.0 << 4;
  QTest::newRow("infinity counts as 1")
      << std::numeric_limits<double>::infinity() << 2.5 << 3.0 << 4;
  QTest::newRow("72 steps is the limit") << 1.0 << 72.0 << 72.0 << 73;
  QTest::newRow("73 steps are too many") << 1.0 << 72.5 << 0.0 << 73;
  QTest::newRow("tiny step") << 1e-9 << 100.0 << 0.0 << 73;
  QTest::newRow("smallest step") << 5e-324 << 100.0 << 0.0 << 73;
  QTest::newRow("rounding at the limit") << 0.1 << 7.2 << 0.0 << 0;
}

void TestGraph::badStepsFinishWithBoundedGrid() {
  QFETCH(double, yStep);
  QFETCH(double, highest);
  QFETCH(double, top);
  QFETCH(int, gridLines);
  const TTickData ring = Ring(60, {highest / 2, highest});
  const TGraphGeometry g = ComputeGraph(ring, yStep);
  if (top != 0)
    QCOMPARE(g.Top, top);
  QVERIFY(g.Top >= highest);
  QVERIFY(g.Top <= highest * (1 + 1e-6) || top != 0);
  if (gridLines != 0)
    QCOMPARE(int(g.GridRows.size()), gridLines);
  QVERIFY(g.GridRows.size() <= 73);
  QCOMPARE(g.GridRows.front(), 72);
  QCOMPARE(g.GridRows.back(), 0);
  for (size_t i = 1; i < g.GridRows.size(); ++i)
    QVERIFY(g.GridRows[i] <= g.GridRows[i - 1]);
  const QImage image = Paint(ring, yStep);
  QVERIFY(Count(image, Red) > 0);
}

QTEST_GUILESS_MAIN(TestGraph)
#include "tst_graph.moc"
