// The history window's exports: the visible lines as CSV, and the plot as a
// picture under a header band.
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "history/TypedRange.h"
#include "settings/IniFile.h"

// Writes the visible range out in two forms, as CSV lines from the series set and as a PNG that
// stacks text rows above the plot. A click handler asks for a file name and passes it to
// ExportVisible or SavePicture, and both of these throw a runtime_error with a translated message
// when writing fails. The picture's title, legend, settings and statistics are built by small
// const methods that read the same visible range and shown series as the plot. Picture itself is
// not const: it borrows the live plot, refits its series to the picture's width and then hands it
// back to the screen.
void THistoryWindow::ExportVisible(const std::string &path) const {
  const QCPRange r = VisibleRange();
  try {
    Set.Export(r.lower, r.upper, path);
  } catch (const THistoryWriteError &e) {
    // Created separates a file that was made but could not be filled from one that could not be
    // made at all, so the message names the right failure.
    const QString text =
        e.Created ? tr("ファイル \"%1\" に書き込めません") : tr("ファイル \"%1\" を作成できません");
    throw std::runtime_error(text.arg(QDir::toNativeSeparators(ToQString(path))).toStdString());
  }
}

QString THistoryWindow::PictureTitle() const {
  QStringList folders;
  // Only folders still followed count, and an empty path is written as "." so it doesn't leave a
  // blank between the commas.
  for (size_t i = 0; i < Set.Size(); ++i)
    if (Set[i].Followed && !Set[i].Removed)
      folders << QDir::toNativeSeparators(ToQString(Set[i].Path.empty() ? "." : Set[i].Path));
  return folders.isEmpty() ? tr("履歴") : tr("履歴 %1").arg(folders.join(QStringLiteral(", ")));
}

QString THistoryWindow::PictureRange() const {
  return tr("表示範囲 %1")
      .arg(QString::fromStdString(FormatTypedRange({VisibleRange().lower, VisibleRange().upper})));
}

std::vector<THistoryWindow::TLegendEntry> THistoryWindow::PictureLegendEntries() const {
  std::vector<TLegendEntry> entries;
  const std::vector<size_t> shown = Set.Shown();
  // An index from Shown() is valid in both Set and SeriesSet, so the two must keep the same order.
  for (size_t i : shown)
    entries.push_back({SeriesSet[i].Name, SeriesSet[i].Colour, false});
  if (Smoothing > 0) {
    if (shown.size() > 1) {
      // Each series' moving average in a darker shade of its colour.
      for (size_t i : shown)
        entries.push_back({SeriesSet[i].Name + QLatin1Char(' ') + SmoothBox->currentText(),
                           SeriesSet[i].Colour.darker(SmoothDarker), false});
    } else {
      // A single series has its average drawn by the shared SmoothGraph, so the colour comes from
      // that pen and not from a darkened series colour.
      entries.push_back({SmoothBox->currentText(), SmoothGraph->pen().color(), false});
    }
    if (SigmaBand)
      entries.push_back({SigmaCheck->text(), SigmaHigh->brush().color(), false});
  }
  int number = 1;
  for (auto [line, level] : {std::pair{AlarmLine1, Alarm1}, std::pair{AlarmLine2, Alarm2}}) {
    if (level > 0)
      entries.push_back({AlarmName(number, level), line->pen().color(), true});
    // The number advances even when a level is unset, so with Alarm1 at 0 and Alarm2 at 300 the
    // one entry is still alarm 2.
    ++number;
  }
  return entries;
}

std::vector<std::pair<QString, QColor>> THistoryWindow::PictureLegend() const {
  std::vector<std::pair<QString, QColor>> entries;
  for (const TLegendEntry &e : PictureLegendEntries())
    entries.emplace_back(e.Name, e.Colour);
  return entries;
}

QString THistoryWindow::PictureSettings() const {
  // The counter's alarm levels and the coefficient the lines were logged
  // with (each one in force over the range, once).
  QStringList alarms;
  int number = 1;
  for (double level : {Alarm1, Alarm2}) {
    if (level > 0)
      alarms << QStringLiteral("%1: %2 cpm").arg(number).arg(level, 0, 'g', 6);
    ++number;
  }
  std::vector<double> coefficients;
  const QCPRange r = VisibleRange();
  // Coefficients keep the order in which they are first met: series giving 0.5, 0.6 and then 0.6,
  // 0.7 yield 0.5, 0.6, 0.7.
  for (size_t i : Set.Shown())
    for (double c : Set[i].Store.Coefficients(r.lower, r.upper))
      if (std::find(coefficients.begin(), coefficients.end(), c) == coefficients.end())
        coefficients.push_back(c);
  QStringList values;
  for (double c : coefficients)
    values << QString::number(c, 'g', 6);
  const QString alarm = alarms.isEmpty()
                            ? tr("警報レベル 不明")
                            : tr("警報レベル %1").arg(alarms.join(QStringLiteral("  ")));
  const QString coefficient =
      values.isEmpty() ? tr("換算係数 不明")
                       : tr("換算係数 %1 uSv/h / cpm").arg(values.join(QStringLiteral(", ")));
  return alarm + QStringLiteral("    ") + coefficient;
}

int THistoryWindow::PictureRowHeight() const {
  // Glyphs of other scripts reach beyond the font's own line.
  return fontMetrics().height() + 6;
}

// Picture splits the same StatsText into rows, so both must count lines alike or the last rows
// would run under the plot. PictureFixedRows has to cover rows 0 to 3, which Picture fills before
// the statistics.
int THistoryWindow::PictureHeaderHeight() const {
  const int stats = static_cast<int>(StatsText().split(QLatin1Char('\n')).size());
  return PictureMargin * 2 + PictureRowHeight() * (PictureFixedRows + stats);
}

// A plot 900 wide gives 1600, since 1300 is below the minimum; one 1500 wide gives 1900.
QSize THistoryWindow::DefaultPictureSize() const {
  // Larger than the plot on the screen, for a print or a report.
  return QSize(std::max(1600, Plot->width() + 400),
               std::max(1000, Plot->height() + PictureHeaderHeight() + 300));
}

// Joins the first ten characters of both ends' clock texts. Slashes are removed because they would
// split the name into folders.
QString THistoryWindow::SuggestedFileName(const QString &extension) const {
  const QCPRange r = VisibleRange();
  return QString::fromStdString(FormatWallClock(r.lower).substr(0, 10) + "-" +
                                FormatWallClock(r.upper).substr(0, 10))
             .remove(QLatin1Char('/')) +
         extension;
}

QImage THistoryWindow::Picture(QSize size) {
  if (!size.isValid())
    size = DefaultPictureSize();
  const QFontMetrics metrics(font());
  const int line = PictureRowHeight();
  const QStringList stats = StatsText().split(QLatin1Char('\n'));
  const int header = PictureHeaderHeight();
  // The plot at the picture's size, its lines thinned for that width.
  const int plotHeight = std::max(100, size.height() - header);
  // The axis labels and margins keep their pixel size, so only the rest holds columns: a plot 900
  // wide with an axis rectangle of 800 leaves 1500 columns in a picture of 1600.
  PictureWidth = std::max(1, size.width() - (Plot->width() - Plot->axisRect()->width()));
  // PrepareSeries returns early when nothing it compares has changed; its width is at least 1, so
  // -1 never matches and forces a refit.
  PreparedWidth = -1;
  PrepareSeries();
  const QPixmap plot = Plot->toPixmap(size.width(), plotHeight);
  // Zero returns PrepareSeries to the on-screen width. The graphs still hold data thinned for the
  // picture, hence the second reset and the queued replot.
  PictureWidth = 0;
  PreparedWidth = -1;
  Plot->replot(QCustomPlot::rpQueuedReplot);

  QImage image(plot.width(), plot.height() + header, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  painter.setPen(Qt::black);
  // drawText takes a baseline, so the row's spare height is halved above the glyphs and the ascent
  // added.
  auto text = [&](int row, int x, const QString &t) {
    painter.drawText(
        QPoint(x, PictureMargin + row * line + (line - metrics.height()) / 2 + metrics.ascent()),
        t);
  };
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  text(0, PictureMargin, PictureTitle());
  painter.setFont(font());
  text(1, PictureMargin, PictureRange());
  int x = PictureMargin;
  for (const TLegendEntry &e : PictureLegendEntries()) {
    const int y = PictureMargin + 2 * line + line / 2;
    if (e.Dashed) {
      painter.save();
      painter.setPen(QPen(e.Colour, 2, Qt::DashLine));
      painter.drawLine(x, y, x + 18, y);
      painter.restore();
    } else {
      painter.fillRect(QRect(x, y - 2, 18, 4), e.Colour);
    }
    // The swatch is 18 wide, which leaves a gap of 6 before the name; 16 more separate it from the
    // next entry.
    x += 24;
    text(2, x, e.Name);
    x += metrics.horizontalAdvance(e.Name) + 16;
  }
  text(3, PictureMargin, PictureSettings());
  for (int i = 0; i < stats.size(); ++i)
    text(PictureFixedRows + i, PictureMargin, stats[i]);
  painter.drawPixmap(0, header, plot);
  return image;
}

void THistoryWindow::SavePicture(const std::string &path, QSize size) {
  if (!Picture(size).save(ToQString(path), "PNG"))
    throw std::runtime_error(tr("ファイル \"%1\" に書き込めません")
                                 .arg(QDir::toNativeSeparators(ToQString(path)))
                                 .toStdString());
}

QString THistoryWindow::DialogFolder() const {
  // The log folder, or the nearest folder above it that exists.
  return ToQString(NearestExistingFolder(WatchedFolder));
}

void THistoryWindow::ExportClick() {
  const QString name = QFileDialog::getSaveFileName(
      this, tr("CSVで書き出し"), QDir(DialogFolder()).filePath(SuggestedFileName(".csv")),
      tr("CSV ファイル (*.csv)"));
  if (!name.isEmpty())
    ExportVisible(FromQString(name));
}

void THistoryWindow::PictureClick() {
  // The size first: larger than the window by default, for a report.
  const QSize sizes[] = {DefaultPictureSize(), QSize(1920, 1080), QSize(2560, 1440),
                         QSize(1280, 800), Plot->size() + QSize(0, PictureHeaderHeight())};
  QStringList items;
  for (const QSize &s : sizes)
    items << QStringLiteral("%1 × %2").arg(s.width()).arg(s.height());
  // The last size is the plot plus its header, so Picture gives the plot its on-screen height
  // again. Relabelling also keeps it distinct from a preset of equal size.
  items.last() = tr("表示と同じ (%1)").arg(items.last());
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(this, tr("画像を保存"), tr("大きさ (ピクセル)"), items, 0, false, &ok);
  if (!ok)
    return;
  // Items and sizes share their indexes; a text not found gives -1, which falls back to the
  // default size.
  const QSize size = sizes[std::max<qsizetype>(0, items.indexOf(chosen))];
  const QString name = QFileDialog::getSaveFileName(
      this, tr("画像を保存"), QDir(DialogFolder()).filePath(SuggestedFileName(".png")),
      tr("PNG 画像 (*.png)"));
  if (!name.isEmpty())
    SavePicture(FromQString(name), size);
}
