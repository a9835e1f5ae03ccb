// The history window's plot: its curves (the lines or their columns' mean
// and range, each series in its colour, the moving average and its band),
// the value axes, the alarm lines and the hover read-out.
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/HistoryPlot.h"
#include "app/HistoryText.h"
#include "app/HistoryWindow.h"

void THistoryPlot::leaveEvent(QEvent *event) {
  QCustomPlot::leaveEvent(event);
  emit left();
}

QVector<QString> THistoryTicker::createLabelVector(const QVector<double> &ticks, const QLocale &,
                                                   QChar, int) {
  const std::vector<std::string> labels =
      HistoryTickLabels(std::vector<double>(ticks.begin(), ticks.end()));
  QVector<QString> out;
  out.reserve(static_cast<qsizetype>(labels.size()));
  for (const std::string &l : labels)
    out.push_back(QString::fromStdString(l));
  return out;
}

void THistoryPlot::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
    emit navigate(event->button() == Qt::BackButton ? -1 : 1);
    event->accept();
    return;
  }
  // With Shift a drag marks a range to show; without, it pans.
  setSelectionRectMode(event->modifiers().testFlag(Qt::ShiftModifier) ? QCP::srmCustom
                                                                      : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void THistoryWindow::CreatePlot() {
  Plot = new THistoryPlot(this);
  Plot->setMinimumSize(320, 150);
  Plot->setAutoAddPlottableToLegend(false); // the legend names the series
  Plot->setNoAntialiasingOnDrag(true);
  Plot->setPlottingHint(QCP::phCacheLabels, true);
  Plot->setPlottingHint(QCP::phFastPolylines, true);
  // Two thousand segments a column apart look the same without smoothing,
  // and draw several times faster.
  Plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeFills);
  Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  Plot->axisRect()->setRangeDrag(Qt::Horizontal);
  Plot->axisRect()->setRangeZoom(Qt::Horizontal);
  Plot->setSelectionRectMode(QCP::srmNone);

  auto ticker = QSharedPointer<THistoryTicker>::create();
  // Keys are the lines' own clock times; shown without any zone shift.
  ticker->setTimeZone(QTimeZone::utc());
  ticker->setTickCount(8);
  Plot->xAxis->setTicker(ticker);
  // One quantity in two units: the right axis is the left one in uSv/h.
  Plot->yAxis->setLabel(tr("計数率 (cpm)"));
  Plot->yAxis2->setVisible(true);
  Plot->yAxis2->setLabel(tr("線量率 (uSv/h)"));
  Plot->xAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
  Plot->yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));

  // Back to front: the lines (lightened while a moving average is drawn) with
  // their columns' range, the counting band over them, the moving average in
  // front of both.
  Plot->addLayer(QStringLiteral("sigma"), Plot->layer(QStringLiteral("main")),
                 QCustomPlot::limAbove);
  Plot->addLayer(QStringLiteral("front"), Plot->layer(QStringLiteral("sigma")),
                 QCustomPlot::limAbove);
  auto graph = [this](const QPen &pen, const QString &layer) {
    QCPGraph *g = Plot->addGraph(Plot->xAxis, Plot->yAxis);
    g->setPen(pen);
    g->setAdaptiveSampling(false); // the series are thinned to the pixels already
    g->setLayer(layer);
    return g;
  };
  const QString main = QStringLiteral("main");
  CpmGraph = graph(QPen(QColor(20, 80, 200), 1), main);
  // The columns' range: a light stroke per column from its least to its
  // greatest value, which draws far faster than a filled outline that
  // zigzags from column to column.
  Band = new QCPErrorBars(Plot->xAxis, Plot->yAxis);
  Band->setDataPlottable(CpmGraph);
  Band->setErrorType(QCPErrorBars::etValueError);
  Band->setPen(QPen(QColor(20, 80, 200, 60), 1));
  Band->setWhiskerWidth(0);
  Band->setSymbolGap(0);
  Band->setAntialiased(false);
  PointGraph = graph(Qt::NoPen, main);
  PointGraph->setLineStyle(QCPGraph::lsNone);
  PointGraph->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(20, 80, 200), QColor(20, 80, 200), 5));
  SigmaLow = graph(QPen(QColor(200, 60, 20, 90), 1), QStringLiteral("sigma"));
  SigmaHigh = graph(QPen(QColor(200, 60, 20, 90), 1), QStringLiteral("sigma"));
  SigmaHigh->setBrush(QColor(230, 120, 30, 60));
  SigmaHigh->setChannelFillGraph(SigmaLow);
  SmoothGraph = graph(QPen(QColor(200, 60, 20), 2), QStringLiteral("front"));
  SmoothGraph->setName(tr("移動平均"));
  for (QCPGraph *g : {SigmaLow, SigmaHigh, SmoothGraph})
    g->setVisible(false);
  Band->setVisible(false);
  // The counter's alarm levels: dashed across the plot, named with their
  // level in the legend.
  auto alarmLine = [&](const QColor &colour) {
    QCPGraph *line = graph(QPen(colour, 1.5, Qt::DashLine), QStringLiteral("front"));
    line->setVisible(false);
    return line;
  };
  AlarmLine1 = alarmLine(QColor(220, 150, 0));
  AlarmLine2 = alarmLine(QColor(220, 0, 0));
  // Why nothing is drawn, in the middle of the plot.
  Notice = new QCPItemText(Plot);
  Notice->position->setType(QCPItemPosition::ptAxisRectRatio);
  Notice->position->setCoords(0.5, 0.5);
  Notice->setPositionAlignment(Qt::AlignCenter);
  Notice->setTextAlignment(Qt::AlignCenter);
  Notice->setColor(QColor(80, 80, 80));
  Notice->setVisible(false);
  Marker = new QCPItemTracer(Plot);
  Marker->setStyle(QCPItemTracer::tsCircle);
  Marker->setSize(9);
  Marker->setPen(QPen(QColor(0, 0, 0), 1.5));
  Marker->setBrush(QColor(255, 255, 255, 160));
  Marker->setLayer(QStringLiteral("overlay"));
  Marker->setVisible(false);
  Plot->legend->setVisible(false);
  Plot->legend->setBrush(QColor(255, 255, 255, 220));
  Plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
  // The read-out beside the cursor, over the plot; the mouse passes through.
  Readout = new QLabel(Plot);
  Readout->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(255, 255, 255, 225); border: 1px solid #a0a0a0; padding: 2px; }"));
  Readout->setAttribute(Qt::WA_TransparentForMouseEvents);
  Readout->setVisible(false);
}

void THistoryWindow::SetScale(TScale scale) {
  ScaleMode = scale;
  if (ScaleBox->currentIndex() != static_cast<int>(scale))
    ScaleBox->setCurrentIndex(static_cast<int>(scale)); // comes back here
  Redraw();
}

void THistoryWindow::SetLogScale(bool on) {
  SetScale(on ? TScale::Log : TScale::Linear);
}

bool THistoryWindow::LogScale() const {
  return Plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
}

void THistoryWindow::SetSmoothing(double seconds) {
  Smoothing = seconds;
  for (int i = 0; i < static_cast<int>(std::size(SmoothWidths)); ++i)
    if (SmoothWidths[i] == seconds && SmoothBox->currentIndex() != i)
      SmoothBox->setCurrentIndex(i); // comes back here
  // The counting band is the moving average's: without one it does nothing.
  SigmaCheck->setEnabled(Smoothing > 0);
  Redraw();
}

void THistoryWindow::SetSigmaBand(bool on) {
  SigmaBand = on;
  if (SigmaCheck->isChecked() != on)
    SigmaCheck->setChecked(on);
  Redraw();
}

void THistoryWindow::SetAlarmLevels(double level1, double level2) {
  Alarm1 = level1 > 0 && std::isfinite(level1) ? level1 : 0;
  Alarm2 = level2 > 0 && std::isfinite(level2) ? level2 : 0;
  Redraw();
}

void THistoryWindow::Redraw() {
  UpdateBlank();      // the axes' labels as they will be drawn
  PreparedWidth = -1; // fit the series anew
  Plot->replot(QCustomPlot::rpImmediateRefresh);
  UpdateStatus();
}

namespace {

// What is drawn of one series over the visible range.
struct TDrawn {
  std::vector<double> Keys, Values, Low, High; // Low and High when thinned
  bool Thinned = false;
  THistorySmooth Smooth;
  std::vector<double> SigmaLow, SigmaHigh;
};

TDrawn Drawn(const THistoryStore &store, const QCPRange &r, int width, double smoothing,
             bool sigma) {
  TDrawn d;
  // More lines than columns: the columns' means as the line and their
  // range as a band; else every line as it is.
  const auto [first, last] = store.Range(r.lower, r.upper);
  d.Thinned = last - first > static_cast<size_t>(width);
  if (d.Thinned) {
    THistoryColumns c = store.Columns(r.lower, r.upper, width);
    d.Keys = std::move(c.Keys);
    d.Values = std::move(c.Mean);
    d.Low = std::move(c.Min);
    d.High = std::move(c.Max);
  } else {
    THistoryTrace t = store.Decimate(r.lower, r.upper, width);
    d.Keys = std::move(t.Keys);
    d.Values = std::move(t.Cpm);
  }
  if (smoothing > 0)
    d.Smooth = store.MovingAverage(r.lower, r.upper, smoothing, width);
  if (sigma && smoothing > 0) {
    for (size_t i = 0; i < d.Smooth.Keys.size(); ++i) {
      d.SigmaLow.push_back(d.Smooth.Mean[i] - 2 * d.Smooth.Sigma[i]);
      d.SigmaHigh.push_back(d.Smooth.Mean[i] + 2 * d.Smooth.Sigma[i]);
    }
  }
  return d;
}

// The colour moved towards white by 'amount' (0: itself, 1: white).
QColor Lightened(const QColor &c, double amount) {
  auto toWhite = [amount](int v) { return v + static_cast<int>((255 - v) * amount); };
  return QColor(toWhite(c.red()), toWhite(c.green()), toWhite(c.blue()), c.alpha());
}

void SetData(QCPGraph *g, const std::vector<double> &k, const std::vector<double> &v) {
  g->setData(QVector<double>(k.begin(), k.end()), QVector<double>(v.begin(), v.end()), true);
}

} // namespace

void THistoryWindow::PrepareSeries() {
  const QCPRange r = Plot->xAxis->range();
  const int width = PictureWidth > 0 ? PictureWidth : std::max(1, Plot->axisRect()->width());
  size_t points = 0;
  for (size_t i = 0; i < Set.Size(); ++i)
    points += Set[i].Store.Points().size();
  if (r.lower == PreparedT0 && r.upper == PreparedT1 && width == PreparedWidth &&
      points == PreparedPoints && ScaleMode == PreparedScale)
    return;
  PreparedT0 = r.lower;
  PreparedT1 = r.upper;
  PreparedWidth = width;
  PreparedPoints = points;
  PreparedScale = ScaleMode;

  // Each shown series drawn from its own lines.
  const std::vector<size_t> shown = Set.Shown();
  std::vector<TDrawn> drawn;
  for (size_t i : shown)
    drawn.push_back(Drawn(Set[i].Store, r, width, Smoothing, SigmaBand));

  // The value axis fits what is drawn of the visible range.
  double top = 0, bottom = std::numeric_limits<double>::infinity();
  auto fit = [&](const std::vector<double> &k, const std::vector<double> &v) {
    for (size_t i = 0; i < std::min(k.size(), v.size()); ++i) {
      if (k[i] < r.lower || k[i] > r.upper || !std::isfinite(v[i]))
        continue;
      top = std::max(top, v[i]);
      if (v[i] > 0)
        bottom = std::min(bottom, v[i]);
    }
  };
  for (const TDrawn &d : drawn) {
    fit(d.Keys, d.Thinned ? d.High : d.Values);
    fit(d.Keys, d.Thinned ? d.Low : d.Values);
    fit(d.Smooth.Keys, d.SigmaHigh);
    fit(d.Smooth.Keys, d.Smooth.Mean);
  }
  // The scale: as chosen, or by the values drawn. One spike of a
  // thousand cpm over a background of twenty flattens a linear axis to a
  // line at its foot; on a logarithmic one the background, its swings and
  // its gaps stay in sight, and every value is still drawn where it is.
  const bool log =
      ScaleMode == TScale::Log ||
      (ScaleMode == TScale::Auto && std::isfinite(bottom) && top > AutoLogSpan * bottom);
  if (log != LogScale()) {
    for (QCPAxis *axis : {Plot->yAxis, Plot->yAxis2}) {
      axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
      if (log)
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
      else
        axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
  }
  double floor = 0;
  if (log) {
    floor = std::isfinite(bottom) ? std::max(bottom / 1.5, 0.1) : 0.1;
    // Zero has no place on a logarithmic axis: it is drawn on its floor.
    for (TDrawn &d : drawn)
      for (std::vector<double> *v :
           {&d.Values, &d.Low, &d.High, &d.SigmaLow, &d.SigmaHigh, &d.Smooth.Mean})
        for (double &x : *v)
          if (!std::isnan(x) && x < floor)
            x = floor;
  }
  // One scale for the dose axis: the visible lines' mean uSv/h per cpm.
  double cpm = 0, dose = 0;
  for (size_t i : shown) {
    const THistoryStats &stats = VisibleStats(i);
    cpm += stats.MeanCpm * static_cast<double>(stats.Lines);
    dose += stats.MeanDose * static_cast<double>(stats.Lines);
  }
  if (cpm > 0 && dose > 0)
    DoseRatio = dose / cpm;
  else if (DoseRatio <= 0)
    DoseRatio = 1;
  if (log)
    Plot->yAxis->setRange(floor, std::max(top * 1.5, floor * 10));
  else
    Plot->yAxis->setRange(0, top > 0 ? top * 1.1 : 1.0);
  Plot->yAxis2->setRange(Plot->yAxis->range().lower * DoseRatio,
                         Plot->yAxis->range().upper * DoseRatio);

  // One series: its curve in its colour, with its band, its lone points
  // and its moving average. Several: each its own curve and moving average,
  // named in a legend.
  const bool several = shown.size() > 1;
  const TDrawn none;
  const TDrawn &one = shown.size() == 1 ? drawn[0] : none;
  // Under a moving average the lines step back: lightened, so the average
  // and its counting band drawn over them stand out.
  const double lighten = Smoothing > 0 ? 0.55 : 0.0;
  if (shown.size() == 1) {
    const QColor colour = Lightened(SeriesSet[shown[0]].Colour, lighten);
    CpmGraph->setPen(QPen(colour, 1));
    CpmGraph->setName(SeriesSet[shown[0]].Name);
    QColor light = colour;
    light.setAlpha(60);
    Band->setPen(QPen(light, 1));
    PointGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 5));
  }
  SetData(CpmGraph, one.Keys, one.Values);
  CpmGraph->setVisible(!several);
  PointGraph->setVisible(!several);
  Band->setVisible(one.Thinned && !several);
  QVector<double> below, above;
  if (one.Thinned) {
    below.reserve(static_cast<qsizetype>(one.Keys.size()));
    above.reserve(static_cast<qsizetype>(one.Keys.size()));
    for (size_t i = 0; i < one.Keys.size(); ++i) {
      const bool gap = std::isnan(one.Values[i]);
      below.push_back(gap ? 0.0 : one.Values[i] - one.Low[i]);
      above.push_back(gap ? 0.0 : one.High[i] - one.Values[i]);
    }
  }
  Band->setData(below, above);
  // A line with no neighbour to be joined to is drawn as a point.
  std::vector<double> pointKeys, pointValues;
  for (size_t i = 0; i < one.Keys.size(); ++i) {
    const bool alone = (i == 0 || std::isnan(one.Values[i - 1])) &&
                       (i + 1 == one.Keys.size() || std::isnan(one.Values[i + 1]));
    if (alone && !std::isnan(one.Values[i])) {
      pointKeys.push_back(one.Keys[i]);
      pointValues.push_back(one.Values[i]);
    }
  }
  SetData(PointGraph, pointKeys, pointValues);
  SmoothGraph->setVisible(!several && Smoothing > 0);
  SetData(SmoothGraph, one.Smooth.Keys, one.Smooth.Mean);
  SigmaLow->setVisible(!several && !one.SigmaLow.empty());
  SigmaHigh->setVisible(!several && !one.SigmaHigh.empty());
  SetData(SigmaLow, one.SigmaLow.empty() ? std::vector<double>() : one.Smooth.Keys, one.SigmaLow);
  SetData(SigmaHigh, one.SigmaHigh.empty() ? std::vector<double>() : one.Smooth.Keys,
          one.SigmaHigh);

  Plot->legend->clearItems();
  if (!several && !shown.empty()) {
    CpmGraph->addToLegend();
    if (Smoothing > 0) {
      SmoothGraph->setName(SmoothBox->currentText());
      SmoothGraph->addToLegend();
    }
  }
  for (size_t i = 0; i < SeriesSet.size(); ++i) {
    TSeries &series = SeriesSet[i];
    const auto at = std::find(shown.begin(), shown.end(), i);
    if (!several || at == shown.end()) {
      for (QCPGraph *g : {series.Graph, series.Smooth, series.SigmaLow, series.SigmaHigh})
        if (g)
          g->setVisible(false);
      continue;
    }
    const TDrawn &d = drawn[static_cast<size_t>(at - shown.begin())];
    if (!series.Graph) {
      auto graph = [this](const QPen &pen, const QString &layer) {
        QCPGraph *g = Plot->addGraph(Plot->xAxis, Plot->yAxis);
        g->setPen(pen);
        g->setAdaptiveSampling(false);
        g->setLayer(layer);
        return g;
      };
      QColor band = series.Colour;
      band.setAlpha(90);
      series.Graph = graph(QPen(series.Colour, 1.5), QStringLiteral("main"));
      series.SigmaLow = graph(QPen(band, 1), QStringLiteral("sigma"));
      series.SigmaHigh = graph(QPen(band, 1), QStringLiteral("sigma"));
      band.setAlpha(40);
      series.SigmaHigh->setBrush(band);
      series.SigmaHigh->setChannelFillGraph(series.SigmaLow);
      series.Smooth = graph(QPen(series.Colour.darker(SmoothDarker), 2.5), QStringLiteral("front"));
    }
    series.Graph->setName(series.Name);
    series.Graph->setPen(QPen(Lightened(series.Colour, lighten), 1.5));
    series.Smooth->setName(series.Name + QLatin1Char(' ') + SmoothBox->currentText());
    SetData(series.Graph, d.Keys, d.Values);
    SetData(series.Smooth, d.Smooth.Keys, d.Smooth.Mean);
    SetData(series.SigmaLow, d.SigmaLow.empty() ? std::vector<double>() : d.Smooth.Keys,
            d.SigmaLow);
    SetData(series.SigmaHigh, d.SigmaHigh.empty() ? std::vector<double>() : d.Smooth.Keys,
            d.SigmaHigh);
    series.Graph->setVisible(true);
    series.Smooth->setVisible(Smoothing > 0);
    series.SigmaLow->setVisible(!d.SigmaLow.empty());
    series.SigmaHigh->setVisible(!d.SigmaHigh.empty());
    series.Graph->addToLegend();
  }
  if (several && Smoothing > 0)
    for (size_t i : shown)
      SeriesSet[i].Smooth->addToLegend();
  if (!several && !one.SigmaHigh.empty()) {
    SigmaHigh->setName(SigmaCheck->text());
    SigmaHigh->addToLegend();
  }
  // The alarm levels across the whole range, named with their level.
  int number = 1;
  for (auto [line, level] : {std::pair{AlarmLine1, Alarm1}, std::pair{AlarmLine2, Alarm2}}) {
    line->setVisible(level > 0);
    const double y = log ? std::max(level, floor) : level;
    SetData(line, {r.lower, r.upper}, {y, y});
    line->setName(AlarmName(number++, level));
    if (level > 0)
      line->addToLegend();
  }
  // A legend whenever there is more than one thing to tell apart.
  Plot->legend->setVisible(Plot->legend->itemCount() > 1);
}

QString THistoryWindow::AlarmName(int number, double level) const {
  return tr("警報%1 %2 cpm").arg(number).arg(level, 0, 'g', 6);
}

void THistoryWindow::HoverAt(QPointF pos) {
  const double t = Plot->xAxis->pixelToCoord(pos.x());
  const std::vector<size_t> shown = Set.Shown();
  QStringList rows;
  const THistoryPoint *best = nullptr;
  for (size_t i : shown) {
    const THistoryStore &store = Set[i].Store;
    QString row;
    if (const std::optional<THistoryGap> gap = store.GapAt(t)) {
      // The end shows its date only when it differs from the start's.
      const QString from = Wall(gap->From), to = Wall(gap->To);
      const QString toShown = from.left(10) == to.left(10) ? to.mid(11) : to;
      row = gap->Counts ? tr("データなし %1–%2  (この間のカウント %3)")
                              .arg(from, toShown, Number(*gap->Counts, 0))
                        : tr("データなし %1–%2").arg(from, toShown);
    } else if (const std::optional<size_t> n = store.Nearest(t);
               n &&
               std::fabs(store.Points()[*n].Time - t) <= THistoryStore::Reach(store.Points()[*n])) {
      const THistoryPoint &p = store.Points()[*n];
      row = tr("%1  %2 cpm  %3 uSv/h").arg(Wall(p.Time), Number(p.Cpm, 1), Number(p.Dose, 3));
      if (!best || std::fabs(p.Time - t) < std::fabs(best->Time - t))
        best = &p;
    }
    if (!row.isEmpty())
      rows << (shown.size() > 1 ? SeriesSet[i].Name + QStringLiteral(": ") + row : row);
  }
  QString text = rows.join(QLatin1Char('\n'));
  if (text.isEmpty() && !Set.Empty())
    text = tr("データなし");
  Readout->setText(text);
  // Beside the cursor, below and to the right, or where the plot has room.
  Readout->setVisible(!text.isEmpty());
  if (!text.isEmpty()) {
    Readout->adjustSize();
    const int gap = 14;
    QPoint at = pos.toPoint() + QPoint(gap, gap);
    if (at.x() + Readout->width() > Plot->width())
      at.setX(std::max(0, pos.toPoint().x() - gap - Readout->width()));
    if (at.y() + Readout->height() > Plot->height())
      at.setY(std::max(0, pos.toPoint().y() - gap - Readout->height()));
    Readout->move(at);
    Readout->raise();
  }
  const bool marked = best != nullptr;
  if (best) {
    double value = best->Cpm;
    if (Plot->yAxis->scaleType() == QCPAxis::stLogarithmic)
      value = std::max(value, Plot->yAxis->range().lower);
    Marker->position->setCoords(best->Time, value);
  }
  if (Marker->visible() != marked || marked) {
    Marker->setVisible(marked);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}

void THistoryWindow::ClearHover() {
  Readout->clear();
  Readout->setVisible(false);
  if (Marker->visible()) {
    Marker->setVisible(false);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}
