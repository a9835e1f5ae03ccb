// The history window's exports: the visible lines as CSV, and the plot as a
// picture under a header band.
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <stdexcept>

#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "history/TypedRange.h"
#include "settings/IniFile.h"

void THistoryWindow::ExportVisible(const std::string &path) const {
  const QCPRange r = VisibleRange();
  try {
    Set.Export(r.lower, r.upper, path);
  } catch (const THistoryWriteError &e) {
    const QString text =
        e.Created ? tr("ファイル \"%1\" に書き込めません") : tr("ファイル \"%1\" を作成できません");
    throw std::runtime_error(text.arg(QDir::toNativeSeparators(ToQString(path))).toStdString());
  }
}

QString THistoryWindow::PictureTitle() const {
  QStringList folders;
  for (size_t i = 0; i < Set.Size(); ++i)
    if (Set[i].Followed && !Set[i].Removed)
      folders << QDir::toNativeSeparators(ToQString(Set[i].Path.empty() ? "." : Set[i].Path));
  return folders.isEmpty() ? tr("履歴") : tr("履歴 %1").arg(folders.join(QStringLiteral(", ")));
}

QString THistoryWindow::PictureRange() const {
  return tr("表示範囲 %1")
      .arg(QString::fromStdString(FormatTypedRange({VisibleRange().lower, VisibleRange().upper})));
}

std::vector<std::pair<QString, QColor>> THistoryWindow::PictureLegend() const {
  std::vector<std::pair<QString, QColor>> entries;
  const std::vector<size_t> shown = Set.Shown();
  for (size_t i : shown)
    entries.emplace_back(SeriesSet[i].Name, SeriesSet[i].Colour);
  if (Smoothing > 0) {
    if (shown.size() > 1) {
      // Each series' moving average in a darker shade of its colour.
      for (size_t i : shown)
        entries.emplace_back(SeriesSet[i].Name + QLatin1Char(' ') + SmoothBox->currentText(),
                             SeriesSet[i].Colour.darker(SmoothDarker));
    } else {
      entries.emplace_back(SmoothBox->currentText(), SmoothGraph->pen().color());
    }
    if (SigmaBand)
      entries.emplace_back(SigmaCheck->text(), SigmaHigh->brush().color());
  }
  return entries;
}

int THistoryWindow::PictureRowHeight() const {
  // Glyphs of other scripts reach beyond the font's own line.
  return fontMetrics().height() + 6;
}

QImage THistoryWindow::Picture() {
  const QPixmap plot = Plot->toPixmap(Plot->width(), Plot->height());
  const QFontMetrics metrics(font());
  const int line = PictureRowHeight();
  const QStringList stats = StatsText().split(QLatin1Char('\n'));
  const int header = PictureMargin * 2 + line * (3 + static_cast<int>(stats.size()));
  QImage image(plot.width(), plot.height() + header, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  painter.setPen(Qt::black);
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
  for (const auto &[name, colour] : PictureLegend()) {
    const int y = PictureMargin + 2 * line + line / 2;
    painter.fillRect(QRect(x, y - 2, 18, 4), colour);
    x += 24;
    text(2, x, name);
    x += metrics.horizontalAdvance(name) + 16;
  }
  for (int i = 0; i < stats.size(); ++i)
    text(3 + i, PictureMargin, stats[i]);
  painter.drawPixmap(0, header, plot);
  return image;
}

void THistoryWindow::SavePicture(const std::string &path) {
  if (!Picture().save(ToQString(path), "PNG"))
    throw std::runtime_error(tr("ファイル \"%1\" に書き込めません")
                                 .arg(QDir::toNativeSeparators(ToQString(path)))
                                 .toStdString());
}

QString THistoryWindow::DialogFolder() const {
  // The log folder, or the nearest folder above it that exists.
  return ToQString(NearestExistingFolder(WatchedFolder));
}

void THistoryWindow::ExportClick() {
  const QCPRange r = VisibleRange();
  const QString suggested = QString::fromStdString(FormatWallClock(r.lower).substr(0, 10) + "-" +
                                                   FormatWallClock(r.upper).substr(0, 10))
                                .remove(QLatin1Char('/')) +
                            QStringLiteral(".csv");
  const QString name = QFileDialog::getSaveFileName(this, tr("CSVで書き出し"),
                                                    QDir(DialogFolder()).filePath(suggested),
                                                    tr("CSV ファイル (*.csv)"));
  if (!name.isEmpty())
    ExportVisible(FromQString(name));
}

void THistoryWindow::PictureClick() {
  const QString name = QFileDialog::getSaveFileName(
      this, tr("画像を保存"), QDir(DialogFolder()).filePath(QStringLiteral("history.png")),
      tr("PNG 画像 (*.png)"));
  if (!name.isEmpty())
    SavePicture(FromQString(name));
}
