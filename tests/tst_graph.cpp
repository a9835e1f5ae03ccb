// The count-rate graph, checked pixel by pixel in the off-screen image.
#include <QtTest>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

#include "app/Graph.h"
#include "measure/TickData.h"

using PointList = QList<QPoint>;
using TValueMaker = std::function<double(uint32_t)>;
Q_DECLARE_METATYPE(std::function<double(uint32_t)>)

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

// The drawing rules read literally, with plain loops and nothing shared with
// the program's painters but the canvas's line rule: the top and the grid
// by repeated addition of the step, the trace sample by sample.
void RuleLine(QImage &image, QPoint from, QPoint to) {
  // From one point towards the other, the end point itself left out.
  int x = from.x(), y = from.y();
  const int dx = std::abs(to.x() - x), sx = x < to.x() ? 1 : -1;
  const int dy = -std::abs(to.y() - y), sy = y < to.y() ? 1 : -1;
  int err = dx + dy;
  while (x != to.x() || y != to.y()) {
    if (image.rect().contains(x, y))
      image.setPixel(x, y, Red);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

QImage RuleImage(const TTickData &ring, double yStep) {
  QImage image(281, 73, QImage::Format_RGB32);
  image.fill(Background.rgb());
  double hi = -1.0, lo = 100000.0;
  for (const TData &d : ring.Data) {
    hi = std::max(hi, d.Value);
    lo = std::min(lo, d.Value);
  }
  if (hi == -1.0 || lo == 100000.0)
    return image;
  const size_t n = ring.Data.size();
  const double dx = 280.0 / double(n);
  double top = yStep;
  while (hi > top)
    top += yStep;
  const double dy = 72.0 / top;
  for (double g = 0; g <= top; g += yStep) {
    const int row = int(72.0 - g * dy);
    for (int x = 0; x < 280; x += 2)
      image.setPixel(x, row, Grey);
  }
  int px = 0, py = 0;
  QPoint at;
  for (size_t i = 0; i < n; ++i) {
    const int y = int(72.0 - ring.Data[(i + ring.Index) % n].Value * dy);
    if (i == 0) {
      py = y;
      at = QPoint(0, y);
      continue;
    }
    const int x = int(double(i) * dx + dx);
    if (i == ring.Size - 1) {
      RuleLine(image, at, QPoint(x, std::min(y, py)));
    } else if (x == px) {
      py = std::min(py, y);
    } else {
      px = x;
      RuleLine(image, at, QPoint(x, py));
      at = QPoint(x, py);
      py = y;
    }
  }
  return image;
}

// Where two images differ first, for the failure message.
QByteArray FirstDifference(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QByteArray("first difference at ") + QByteArray::number(x) + "," +
               QByteArray::number(y);
  return {};
}

QImage FastImage(TGraphPainter &painter, const TTickData &ring, double yStep) {
  QImage image;
  painter.Paint(image, ring, yStep, Background);
  return image;
}

// A ring of 'size' slots that received 'count' samples made by 'value'.
template <class F> TTickData MadeRing(uint32_t size, uint32_t count, F value) {
  TTickData ring;
  ring.Reset(size);
  for (uint32_t i = 0; i < count; ++i)
    ring.Add({0, value(i)});
  return ring;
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
  void peaksFarAboveTheGrid_data();
  void peaksFarAboveTheGrid();
  void issueExampleScale();
  void scaleTopIsTheRepeatedSum();
  void fastPainterMatchesReference_data();
  void fastPainterMatchesReference();
  void fastPainterFollowsTheRingSecondBySecond();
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
    ring.Add({0, logical[i]});
  QCOMPARE(ring.Index, uint32_t(Rotation));
  QCOMPARE(ring.Data[Rotation].Value, logical[0]);

  const TGraphGeometry g = ComputeGraph(ring, 2.5);
  QCOMPARE(g.Top, 10.0);
  const QImage image = Paint(ring, 2.5);
  TGraphPainter painter;
  QImage fast;
  painter.Paint(fast, ring, 2.5, Background);
  QCOMPARE(fast, image);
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
  QTest::newRow("72 steps, one a row") << 1.0 << 72.0 << 72.0 << 73;
  QTest::newRow("73 steps, two share a row") << 1.0 << 72.5 << 73.0 << 74;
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
  QVERIFY(g.Top <= highest + GridStep(yStep));
  if (gridLines != 0)
    QCOMPARE(int(g.GridRows.size()), gridLines);
  QVERIFY(g.GridRows.size() <= 257); // many more steps: each row once
  QCOMPARE(g.GridRows.front(), 72);
  QCOMPARE(g.GridRows.back(), 0);
  for (size_t i = 1; i < g.GridRows.size(); ++i)
    QVERIFY(g.GridRows[i] <= g.GridRows[i - 1]);
  const QImage image = Paint(ring, yStep);
  QVERIFY(Count(image, Red) > 0);
}

void TestGraph::peaksFarAboveTheGrid_data() {
  QTest::addColumn<uint>("size");
  QTest::addColumn<uint>("count");
  QTest::addColumn<TValueMaker>("value");
  QTest::addColumn<double>("yStep");

  const QList<double> example{10, 100.5, 40, 70, 60, 20};
  QTest::newRow("100.5 on steps of 1")
      << 60u << 6u << TValueMaker([=](uint32_t i) { return example[int(i)]; }) << 1.0;
  QTest::newRow("73 steps") << 60u << 2u << TValueMaker([](uint32_t i) { return i ? 3.0 : 72.5; })
                            << 1.0;
  QTest::newRow("one sample of 150")
      << 60u << 1u << TValueMaker([](uint32_t) { return 150.0; }) << 1.0;
  QTest::newRow("1000 cpm in an hour, steps of 1")
      << 3600u << 5000u
      << TValueMaker([](uint32_t i) { return i == 4321 ? 1000.0 : 20.0 + (i * 37) % 23; }) << 1.0;
  QTest::newRow("steps of 7 to 1000")
      << 600u << 900u << TValueMaker([](uint32_t i) { return i % 97 == 0 ? 1000.0 : i % 40; })
      << 7.0;
  QTest::newRow("steps of 0.1 to 50")
      << 600u << 700u << TValueMaker([](uint32_t i) { return 10.0 + (i * 13) % 41; }) << 0.1;
  QTest::newRow("steps of 0.3 to 250")
      << 1000u << 1000u << TValueMaker([](uint32_t i) { return (i * 7919) % 251; }) << 0.3;
  QTest::newRow("steps of 0.7 to 180")
      << 500u << 300u << TValueMaker([](uint32_t i) { return i == 150 ? 180.0 : 30.0; }) << 0.7;
  QTest::newRow("256 and 257 steps")
      << 300u << 400u << TValueMaker([](uint32_t i) { return i % 2 ? 255.5 : 256.5; }) << 1.0;
  QTest::newRow("steps of 2.5 to 5000")
      << 2000u << 2100u << TValueMaker([](uint32_t i) { return (i * 31) % 5001; }) << 2.5;
  QTest::newRow("a day, wrapped, with a peak of 99999")
      << 86400u << 100000u
      << TValueMaker([](uint32_t i) { return i == 70000 ? 99999.0 : 25.0 + i % 9; }) << 1.0;
  QTest::newRow("values from 100000 on beside low ones")
      << 60u << 80u
      << TValueMaker([](uint32_t i) { return i % 3 ? 50.0 + i : 100000.0 + 1000.0 * i; }) << 10.0;
}

// Peaks far above 72 steps keep the rules' top and grid: a line at every
// step, so every row has one, and the trace on the scale of that top.
void TestGraph::peaksFarAboveTheGrid() {
  QFETCH(uint, size);
  QFETCH(uint, count);
  QFETCH(TValueMaker, value);
  QFETCH(double, yStep);
  const TTickData ring = MadeRing(size, count, value);
  const QImage expected = RuleImage(ring, yStep);
  const QImage reference = Paint(ring, yStep);
  QVERIFY2(reference == expected, FirstDifference(reference, expected));
  TGraphPainter painter;
  const QImage fast = FastImage(painter, ring, yStep);
  QVERIFY2(fast == expected, FirstDifference(fast, expected));
}

void TestGraph::issueExampleScale() {
  const TTickData ring = Ring(60, {10, 100.5, 40, 70, 60, 20});
  const TGraphGeometry g = ComputeGraph(ring, 1.0);
  QCOMPARE(g.Top, 101.0);
  QCOMPARE(int(g.GridRows.size()), 102);
  const QImage image = Paint(ring, 1.0);
  QList<int> everyRow;
  for (int row = 0; row <= 72; ++row)
    everyRow << row;
  QCOMPARE(GreyRows(image), everyRow);
  // 70 cpm: row trunc(72 - 70 x 72 / 101) = 22, reached at the right edge of
  // the slot after its own (slot 4 of 6: x 233).
  QCOMPARE(TopmostRed(image, 233), 22);
}

// The top by skipping ahead equals the sum of the same additions done one by
// one, for steps whose sums drift from the exact multiples.
void TestGraph::scaleTopIsTheRepeatedSum() {
  const double steps[] = {1, 0.1, 0.3, 1.0 / 3, 0.7, 2.5, 1e-3, 0.01, 7, 3.3, 1e-5};
  uint64_t state = 5;
  for (double step : steps) {
    for (int k = 0; k < 40; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      double hi = double(state >> 11) / double(1ull << 53) * 2e5 * step;
      if (k % 4 == 0)
        hi = std::floor(hi);
      double top = step;
      uint64_t intervals = 1;
      while (hi > top) {
        top += step;
        ++intervals;
      }
      const TGraphScale scale = ScaleTop(hi, step);
      QCOMPARE(scale.Top, top);
      QCOMPARE(scale.Intervals, intervals);
      QVERIFY(!scale.Endless);
    }
  }
  // A step lost in the rounding of the sum never gets there: hi is the top.
  const TGraphScale endless = ScaleTop(1e17, 1.0);
  QVERIFY(endless.Endless);
  QCOMPARE(endless.Top, 1e17);
}

void TestGraph::fastPainterMatchesReference_data() {
  QTest::addColumn<uint>("size");
  QTest::addColumn<uint>("count");
  QTest::addColumn<int>("pattern");
  QTest::addColumn<double>("yStep");

  const uint sizes[] = {1, 2, 3, 7, 60, 279, 280, 281, 560, 561, 1000, 3600, 4999, 86400};
  const char *patterns[] = {"flat", "spiky", "walk", "all zero", "some >= 100000", "all >= 100000"};
  const double steps[] = {1.0,
                          0.1,
                          0.3,
                          2.5,
                          10.0,
                          1000.0,
                          1e-9,
                          0.0,
                          -1.0,
                          std::nan(""),
                          std::numeric_limits<double>::infinity()};
  int k = 0;
  for (uint size : sizes)
    for (int fill = 0; fill < 4; ++fill) {
      // Filling, just full, wrapped, wrapped many times.
      const uint count = fill == 0   ? size / 2 + 1
                         : fill == 1 ? size
                         : fill == 2 ? size + size / 3 + 1
                                     : 3 * size + 7;
      for (int pattern = 0; pattern < 6; ++pattern) {
        const double yStep = steps[k++ % std::size(steps)];
        QTest::addRow("%u slots, %u added, %s, step %g", size, count, patterns[pattern], yStep)
            << size << count << pattern << yStep;
      }
    }
}

static double PatternValue(int pattern, uint32_t i, uint64_t &state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  const double r = double(state >> 11) / double(1ull << 53);
  switch (pattern) {
  case 0:
    return 42.0;
  case 1:
    return r < 0.01 ? 300.0 + 5000.0 * r * 100 : 20.0 + 10.0 * r;
  case 2:
    return 30.0 + 25.0 * std::sin(i / 500.0) + 3.0 * r;
  case 3:
    return 0.0;
  case 4:
    return r < 0.3 ? 100000.0 + 1e6 * r : 80.0 * r;
  default:
    return 100000.0 + 1e5 * r;
  }
}

// Randomized rings: the fast painter's image equals the sample-by-sample
// painter's, pixel for pixel.
void TestGraph::fastPainterMatchesReference() {
  QFETCH(uint, size);
  QFETCH(uint, count);
  QFETCH(int, pattern);
  QFETCH(double, yStep);
  uint64_t state = size * 31 + count + uint64_t(pattern);
  const TTickData ring =
      MadeRing(size, count, [&](uint32_t i) { return PatternValue(pattern, i, state); });
  bool drawn = false;
  const QImage reference = Paint(ring, yStep, &drawn);
  if (pattern == 5)
    QVERIFY(!drawn); // every sample from 100000 on
  TGraphPainter painter;
  const QImage fast = FastImage(painter, ring, yStep);
  QVERIFY2(fast == reference, FirstDifference(fast, reference));
}

// One painter kept across seconds, as the main window keeps it: while the
// ring fills, when it wraps, and after a reset to another size.
void TestGraph::fastPainterFollowsTheRingSecondBySecond() {
  TGraphPainter painter;
  TTickData ring;
  uint64_t state = 77;
  for (uint32_t size : {700u, 3u, 1200u}) {
    ring.Reset(size);
    for (uint32_t i = 0; i < 2 * size + 50; ++i) {
      ring.Add({0, PatternValue(i % 2000 < 1000 ? 2 : 1, i, state)});
      const QImage reference = Paint(ring, 1.0);
      const QImage fast = FastImage(painter, ring, 1.0);
      QVERIFY2(fast == reference, QByteArray::number(size) + " slots, sample " +
                                      QByteArray::number(i) + ": " +
                                      FirstDifference(fast, reference));
    }
  }
}

QTEST_GUILESS_MAIN(TestGraph)
#include "tst_graph.moc"
