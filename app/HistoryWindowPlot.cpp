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
  Plot->setMinimumSize(320, 200);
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

  // Back to front: the columns' range, the counting band, the lines, the
  // moving average.
  auto graph = [this](const QPen &pen) {
    QCPGraph *g = Plot->addGraph(Plot->xAxis, Plot->yAxis);
    g->setPen(pen);
    g->setAdaptiveSampling(false); // the series are thinned to the pixels already
    return g;
  };
  SigmaLow = graph(QPen(QColor(200, 60, 20, 90), 1));
  SigmaHigh = graph(QPen(QColor(200, 60, 20, 90), 1));
  SigmaHigh->setBrush(QColor(230, 120, 30, 50));
  SigmaHigh->setChannelFillGraph(SigmaLow);
  CpmGraph = graph(QPen(QColor(20, 80, 200), 1));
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
  PointGraph = graph(Qt::NoPen);
  PointGraph->setLineStyle(QCPGraph::lsNone);
  PointGraph->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(20, 80, 200), QColor(20, 80, 200), 5));
  SmoothGraph = graph(QPen(QColor(200, 60, 20), 2));
  SmoothGraph->setName(tr("移動平均"));
  // The moving average stays in front of the series' own curves.
  Plot->addLayer(QStringLiteral("front"), Plot->layer(QStringLiteral("main")),
                 QCustomPlot::limAbove);
  SmoothGraph->setLayer(QStringLiteral("front"));
  for (QCPGraph *g : {SigmaLow, SigmaHigh, SmoothGraph})
    g->setVisible(false);
  Band->setVisible(false);
  auto alarmLine = [this](const QColor &colour) {
    auto *line = new QCPItemStraightLine(Plot);
    line->setPen(QPen(colour, 1, Qt::DashLine));
    line->setClipToAxisRect(true);
    line->setVisible(false);
    return line;
  };
  AlarmLine1 = alarmLine(QColor(220, 150, 0));
  AlarmLine2 = alarmLine(QColor(220, 0, 0));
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
}

void THistoryWindow::SetLogScale(bool on) {
  if (LogCheck->isChecked() != on)
    LogCheck->setChecked(on); // comes back here through toggled
  for (QCPAxis *axis : {Plot->yAxis, Plot->yAxis2}) {
    if (on) {
      axis->setScaleType(QCPAxis::stLogarithmic);
      axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    } else {
      axis->setScaleType(QCPAxis::stLinear);
      axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
  }
  Redraw();
}

void THistoryWindow::SetSmoothing(double seconds) {
  Smoothing = seconds;
  for (int i = 0; i < static_cast<int>(std::size(SmoothWidths)); ++i)
    if (SmoothWidths[i] == seconds && SmoothBox->currentIndex() != i)
      SmoothBox->setCurrentIndex(i); // comes back here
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
  PreparedWidth = -1; // fit the series anew
  Plot->replot(QCustomPlot::rpImmediateRefresh);
  UpdateStatus();
}

void THistoryWindow::PrepareSeries() {
  const QCPRange r = Plot->xAxis->range();
  const int width = std::max(1, Plot->axisRect()->width());
  const bool log = Plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
  if (r.lower == PreparedT0 && r.upper == PreparedT1 && width == PreparedWidth &&
      Data.Points().size() == PreparedPoints && log == PreparedLog)
    return;
  PreparedT0 = r.lower;
  PreparedT1 = r.upper;
  PreparedWidth = width;
  PreparedPoints = Data.Points().size();
  PreparedLog = log;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // More lines than columns: the columns' means as the line and their
  // range as a band; else every line as it is.
  const auto [first, last] = Data.Range(r.lower, r.upper);
  const bool thinned = last - first > static_cast<size_t>(width);
  std::vector<double> keys, values, low, high;
  if (thinned) {
    THistoryColumns c = Data.Columns(r.lower, r.upper, width);
    keys = std::move(c.Keys);
    values = std::move(c.Mean);
    low = std::move(c.Min);
    high = std::move(c.Max);
  } else {
    THistorySeries s = Data.Decimate(r.lower, r.upper, width);
    keys = std::move(s.Keys);
    values = std::move(s.Cpm);
  }
  THistorySmooth smooth;
  if (Smoothing > 0)
    smooth = Data.MovingAverage(r.lower, r.upper, Smoothing, width);
  std::vector<double> sigmaLow, sigmaHigh;
  if (SigmaBand && Smoothing > 0) {
    for (size_t i = 0; i < smooth.Keys.size(); ++i) {
      sigmaLow.push_back(smooth.Mean[i] - 2 * smooth.Sigma[i]);
      sigmaHigh.push_back(smooth.Mean[i] + 2 * smooth.Sigma[i]);
    }
  }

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
  fit(keys, thinned ? high : values);
  fit(keys, thinned ? low : values);
  fit(smooth.Keys, sigmaHigh);
  fit(smooth.Keys, smooth.Mean);
  double floor = 0;
  if (log) {
    floor = std::isfinite(bottom) ? std::max(bottom / 1.5, 0.1) : 0.1;
    // Zero has no place on a logarithmic axis: it is drawn on its floor.
    for (std::vector<double> *v : {&values, &low, &high, &sigmaLow, &sigmaHigh, &smooth.Mean})
      for (double &x : *v)
        if (!std::isnan(x) && x < floor)
          x = floor;
  }
  const THistoryStats &stats = VisibleStats();
  if (stats.Lines > 0 && stats.MeanCpm > 0 && stats.MeanDose > 0)
    DoseRatio = stats.MeanDose / stats.MeanCpm;
  else if (DoseRatio <= 0)
    DoseRatio = 1;
  if (log)
    Plot->yAxis->setRange(floor, std::max(top * 1.5, floor * 10));
  else
    Plot->yAxis->setRange(0, top > 0 ? top * 1.1 : 1.0);
  Plot->yAxis2->setRange(Plot->yAxis->range().lower * DoseRatio,
                         Plot->yAxis->range().upper * DoseRatio);

  auto set = [](QCPGraph *g, const std::vector<double> &k, const std::vector<double> &v) {
    g->setData(QVector<double>(k.begin(), k.end()), QVector<double>(v.begin(), v.end()), true);
  };
  set(CpmGraph, keys, values);
  // Several series: each its own curve and a legend; one: the curve of the
  // shown lines, with its band.
  const bool several = ShownSeries() > 1;
  CpmGraph->setVisible(!several);
  PointGraph->setVisible(!several);
  Plot->legend->setVisible(several);
  for (size_t i = 0; i < SeriesSet.size(); ++i) {
    TSeries &series = SeriesSet[i];
    if (!several || series.Removed || !series.Shown) {
      if (series.Graph) {
        series.Graph->setVisible(false);
        series.Graph->removeFromLegend();
      }
      continue;
    }
    if (!series.Graph) {
      series.Graph = Plot->addGraph(Plot->xAxis, Plot->yAxis);
      series.Graph->setPen(QPen(series.Colour, 1.5));
      series.Graph->setAdaptiveSampling(false);
      series.Graph->setName(series.Name);
    }
    std::vector<char> mine(SourceSeries.size());
    for (size_t source = 0; source < SourceSeries.size(); ++source)
      mine[source] = SourceSeries[source] == static_cast<int>(i);
    // Within the shown lines' columns: the value axis fits already.
    THistoryColumns c = Data.ColumnsOf(r.lower, r.upper, width, mine);
    if (log)
      for (double &x : c.Mean)
        if (!std::isnan(x) && x < floor)
          x = floor;
    set(series.Graph, c.Keys, c.Mean);
    series.Graph->setVisible(true);
    series.Graph->addToLegend();
  }
  if (several && Smoothing > 0)
    SmoothGraph->addToLegend();
  else
    SmoothGraph->removeFromLegend();
  Band->setVisible(thinned && !several);
  QVector<double> below, above;
  if (thinned) {
    below.reserve(static_cast<qsizetype>(keys.size()));
    above.reserve(static_cast<qsizetype>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
      const bool gap = std::isnan(values[i]);
      below.push_back(gap ? 0.0 : values[i] - low[i]);
      above.push_back(gap ? 0.0 : high[i] - values[i]);
    }
  }
  Band->setData(below, above);
  // A line with no neighbour to be joined to is drawn as a point.
  std::vector<double> pointKeys, pointValues;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool alone = (i == 0 || std::isnan(values[i - 1])) &&
                       (i + 1 == keys.size() || std::isnan(values[i + 1]));
    if (alone && !std::isnan(values[i])) {
      pointKeys.push_back(keys[i]);
      pointValues.push_back(values[i]);
    }
  }
  set(PointGraph, pointKeys, pointValues);
  SmoothGraph->setVisible(Smoothing > 0);
  set(SmoothGraph, smooth.Keys, smooth.Mean);
  SigmaLow->setVisible(!sigmaLow.empty());
  SigmaHigh->setVisible(!sigmaHigh.empty());
  set(SigmaLow, sigmaLow.empty() ? std::vector<double>() : smooth.Keys, sigmaLow);
  set(SigmaHigh, sigmaHigh.empty() ? std::vector<double>() : smooth.Keys, sigmaHigh);
  for (auto [line, level] : {std::pair{AlarmLine1, Alarm1}, std::pair{AlarmLine2, Alarm2}}) {
    line->setVisible(level > 0);
    line->point1->setCoords(r.lower, level);
    line->point2->setCoords(r.upper, level);
  }
  (void)nan;
}

void THistoryWindow::HoverAt(double x) {
  const double t = Plot->xAxis->pixelToCoord(x);
  QString text;
  bool marked = false;
  if (const std::optional<THistoryGap> gap = Data.GapAt(t)) {
    // The end shows its date only when it differs from the start's.
    const QString from = Wall(gap->From), to = Wall(gap->To);
    const QString toShown = from.left(10) == to.left(10) ? to.mid(11) : to;
    text = gap->Counts ? tr("データなし %1–%2  (この間のカウント %3)")
                             .arg(from, toShown, Number(*gap->Counts, 0))
                       : tr("データなし %1–%2").arg(from, toShown);
  } else if (const std::optional<size_t> i = Data.Nearest(t);
             i &&
             std::fabs(Data.Points()[*i].Time - t) <= THistoryStore::Reach(Data.Points()[*i])) {
    const THistoryPoint &p = Data.Points()[*i];
    text = tr("%1  %2 cpm  %3 uSv/h").arg(Wall(p.Time), Number(p.Cpm, 1), Number(p.Dose, 3));
    double value = p.Cpm;
    if (Plot->yAxis->scaleType() == QCPAxis::stLogarithmic)
      value = std::max(value, Plot->yAxis->range().lower);
    Marker->position->setCoords(p.Time, value);
    marked = true;
  } else if (!Data.Empty()) {
    text = tr("データなし");
  }
  Readout->setText(text);
  if (Marker->visible() != marked || marked) {
    Marker->setVisible(marked);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}

void THistoryWindow::ClearHover() {
  Readout->clear();
  if (Marker->visible()) {
    Marker->setVisible(false);
    Plot->layer(QStringLiteral("overlay"))->replot();
  }
}
