// The history window under the offscreen platform, on generated folders of
// daily files.
#include <QtTest>

#include <QWheelEvent>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "HistoryFixture.h"
#include "app/HistoryPlot.h"
#include "app/HistoryWindow.h"
#include "history/HistoryCommand.h"
#include "history/HistorySettings.h"
#include "settings/IniFile.h"
#include "settings/Language.h"

Q_DECLARE_METATYPE(TLanguage)

namespace {

std::string Std(const QString &s) {
  return s.toStdString();
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

void SendMouse(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// A column "language" with a row for each interface language.
void LanguageRows() {
  QTest::addColumn<TLanguage>("language");
  QTest::newRow("Japanese") << TLanguage::Japanese;
  QTest::newRow("English") << TLanguage::English;
}
} // namespace

class TestHistoryWindow : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void opensOnFolderOfSeveralDays();
  void rangeButtons();
  void logScaleToggle();
  void garbageAndMissingFilesAreShown();
  void wheelZoomDragPanShiftSelect();
  void hoverReadout();
  void exportAndPicture();
  void followsAppendedLines();
  void geometryInItsOwnSection();
  void openedFromTheMainWindowOnce();
  void textsFitInEitherLanguage_data();
  void textsFitInEitherLanguage();
  void statisticsAndExportFollowEveryRangeChange();
  void emptyWindowSaysWhy();
  void folderThatDoesNotExistYet();
  void logScaleLinksTheDoseAxis();
  void absurdValuesAreUnreadable();
  void filesThatCannotBeReadAreNamed();
  void singleLine();
  void tickLabelsTellNeighboursApart_data();
  void tickLabelsTellNeighboursApart();
  void hoverMarksThePointAndNotAcrossAGap();
  void errorTextsInEnglish();
  void bandsAndMovingAverageThroughTheControls();
  void alarmLevelsAsDashedLines();
  void backAndForwardThroughEarlierViews();
  void typedRange();
  void seriesShownHiddenAndRemoved();
  void dailyFilesOfAFolderAreOneSeries();
  void commandLineFormIsTheWindows();
  void pictureHeader_data();
  void pictureHeader();
  void fitsASmallScreenAtTwiceTheScale();

private:
  QTemporaryDir *Tmp = nullptr;
  std::string Folder;
  long long Lines = 0;
};

void TestHistoryWindow::init() {
  Tmp = new QTemporaryDir;
  QVERIFY(Tmp->isValid());
  THistoryFixture fx;
  fx.Folder = Folder = Std(Tmp->path());
  Lines = fx.Write(2024, 4, 28, 5); // 28 April to 2 May
  QFile::remove(QString::fromStdString(SettingsFilePath()));
}

void TestHistoryWindow::cleanup() {
  delete Tmp;
  Tmp = nullptr;
  QFile::remove(QString::fromStdString(SettingsFilePath()));
}

void TestHistoryWindow::opensOnFolderOfSeveralDays() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QVERIFY(w.Loading());
  // While it reads: how many files and how far, and no made-up range or
  // axis.
  const QString reading = QString("%1 個のファイルを読み込み中…").arg(DailyFiles(Folder).size());
  QVERIFY(w.Progress->isVisible());
  QVERIFY2(w.Progress->text().startsWith(reading), qPrintable(w.Progress->text()));
  QCOMPARE(w.StatsText(), reading);
  QCOMPARE(w.StatsLabel->text(), reading);
  QVERIFY(w.Notice->visible());
  QCOMPARE(w.Notice->text(), reading);
  QVERIFY(!w.Plot->xAxis->tickLabels() && !w.Plot->yAxis->tickLabels());
  QVERIFY(w.RangeEdit->text().isEmpty() && !w.RangeEdit->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(!w.Notice->visible());
  QVERIFY(w.Plot->xAxis->tickLabels() && w.Plot->yAxis->tickLabels());
  QVERIFY(w.RangeEdit->isEnabled() && !w.RangeEdit->text().isEmpty());
  QCOMPARE(w.windowTitle(), QString("履歴"));
  QCOMPARE(w.Store().Points().size(), size_t(Lines));
  QVERIFY(w.Progress->isHidden());
  // The whole history is shown first: from the start of the first line's
  // minute.
  QCOMPARE(w.VisibleRange().lower, WallClockSeconds(2024, 4, 28, 0, 0));
  QCOMPARE(w.VisibleRange().upper, WallClockSeconds(2024, 5, 3, 0, 0));
  QVERIFY(w.StatsText().startsWith(QString("%1 行").arg(Lines)));
  QVERIFY(w.UnreadableText().isEmpty());
  QVERIFY(w.FailedFilesText().isEmpty());
  // Drawn thinned: a few points per pixel column, not every line.
  QVERIFY(w.CpmGraph->data()->size() > 10);
  QVERIFY(w.CpmGraph->data()->size() <= w.Plot->axisRect()->width() * 2 + 4);
}

void TestHistoryWindow::rangeButtons() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  const double last = w.Store().LastTime();
  const struct {
    QPushButton *Button;
    double Span;
  } cases[] = {{w.DayButton, 86400.0},
               {w.WeekButton, 7 * 86400.0},
               {w.MonthButton, 30 * 86400.0},
               {w.YearButton, 365 * 86400.0}};
  for (const auto &c : cases) {
    QTest::mouseClick(c.Button, Qt::LeftButton);
    QCOMPARE(w.VisibleRange().upper, last);
    QCOMPARE(w.VisibleRange().size(), c.Span);
  }
  // A day of minute lines holds 1440: the line 23:59–00:00 at the day's
  // start belongs to the day before.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  QVERIFY(w.StatsText().startsWith(QString("1440 行")));
  QTest::mouseClick(w.AllButton, Qt::LeftButton);
  QCOMPARE(w.VisibleRange().lower, w.Store().FirstTime() - 60);
  QCOMPARE(w.VisibleRange().upper, last);
  QVERIFY(w.StatsText().startsWith(QString("%1 行").arg(Lines)));
  // ◀ and ▶ step by the span shown: the day before, and back; Home shows
  // everything. The days stepped through add up to the whole.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  long long days = 0;
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(w.VisibleRange().upper, last - i * 86400.0);
    QCOMPARE(w.VisibleRange().size(), 86400.0);
    QVERIFY(w.StatsText().startsWith(QString("1440 行")));
    w.ExportVisible(Std(QString::fromStdString(Folder) + "/day.csv"));
    days += ReadAll(QString::fromStdString(Folder) + "/day.csv").count('\n');
    QTest::mouseClick(w.BackButton, Qt::LeftButton);
  }
  QCOMPARE(days, Lines);
  QCOMPARE(w.StatsText(), QString("表示範囲に記録がありません"));
  QTest::mouseClick(w.ForwardButton, Qt::LeftButton);
  QCOMPARE(w.VisibleRange().upper, last - 4 * 86400.0);
  QTest::keyClick(&w, Qt::Key_Home);
  QCOMPARE(w.VisibleRange().lower, w.Store().FirstTime() - 60);
  // The span before everything holds none of its lines, and draws none.
  QTest::mouseClick(w.BackButton, Qt::LeftButton);
  QCOMPARE(w.StatsText(), QString("表示範囲に記録がありません"));
  QCOMPARE(w.Store().Stats(w.VisibleRange().lower, w.VisibleRange().upper).Lines, size_t(0));
}

// The value axis: chosen from what is drawn (linear for the fixture's 20 to
// 32 cpm, logarithmic once one spike lies more than two decades above the
// background, so the background stays in sight), or as the user picks it.
void TestHistoryWindow::logScaleToggle() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.Scale(), THistoryWindow::TScale::Auto);
  QCOMPARE(w.ScaleBox->currentText(), QString("目盛 自動"));
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear);
  w.ScaleBox->setCurrentIndex(w.ScaleBox->findText("対数目盛"));
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
  QVERIFY(w.Plot->yAxis->range().lower > 0);
  w.ScaleBox->setCurrentIndex(w.ScaleBox->findText("線形目盛"));
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear);
  QCOMPARE(w.Plot->yAxis->range().lower, 0.0);

  // A spike of 9000 cpm among lines of 20 to 32.
  TLogBacklog backlog;
  QVERIFY(backlog.Append(Folder + "/20240503.csv",
                         "2024/05/03,00:00,1,2024/05/03,00:01,9000,,,9000.0,0,0.0057,51.300"));
  QTRY_COMPARE_WITH_TIMEOUT(w.Store().Points().size(), size_t(Lines + 1), 30000);
  QTest::keyClick(&w, Qt::Key_Home);
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear); // as chosen
  w.ScaleBox->setCurrentIndex(w.ScaleBox->findText("目盛 自動"));
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
  QCOMPARE(w.Plot->yAxis2->scaleType(), QCPAxis::stLogarithmic);
  // The background stands clear of the axis' foot, and its swing from 20 to
  // 32 cpm is tens of pixels, not one (as on a linear axis up to 9000).
  const QCPRange y = w.Plot->yAxis->range();
  QVERIFY(y.lower < 20 && y.upper >= 9000);
  const double foot = w.Plot->yAxis->coordToPixel(y.lower);
  const double background = foot - w.Plot->yAxis->coordToPixel(26);
  QVERIFY2(background > w.Plot->axisRect()->height() / 20.0,
           qPrintable(QString::number(background)));
  const double swing = w.Plot->yAxis->coordToPixel(20) - w.Plot->yAxis->coordToPixel(32);
  QVERIFY2(swing >= 10, qPrintable(QString::number(swing)));
  // A day without the spike: linear again.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  w.StepPeriod(-1);
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear);
}

void TestHistoryWindow::garbageAndMissingFilesAreShown() {
  WriteBytes(QString::fromStdString(Folder) + "/20240503.csv",
             QByteArray("not a log line\r\n,,,\r\n") + QByteArray("\x00\x01\x02\r\n", 5) +
                 "2024/05/03,00:00,1,2024/05/03,00:01,20,,,20.0,0,0.0057,0.114");
  WriteBytes(QString::fromStdString(Folder) + "/20240504.csv", QByteArray("\xff\xfe", 2));
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.Store().Points().size(), size_t(Lines + 1));
  QCOMPARE(w.UnreadableText(), QString("読めない行: 4"));
  QCOMPARE(w.UnreadableLabel->text(), QString("読めない行: 4"));
  // Seen, not only set: shown whole in a row of their own, at any width of
  // the window; each file with its count on hover.
  auto seen = [&](QLabel *label) {
    QCoreApplication::processEvents(); // laid out, as before a paint
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    return label->isVisible() && !label->visibleRegion().isEmpty() && label->width() >= text &&
           w.rect().contains(QRect(label->mapTo(&w, QPoint(0, 0)), QSize(text, label->height())));
  };
  QVERIFY(seen(w.UnreadableLabel));
  QCOMPARE(w.UnreadableLabel->toolTip(),
           QString("%1: 3 行\n%2: 1 行")
               .arg(QDir::toNativeSeparators(QString::fromStdString(Folder) + "/20240503.csv"),
                    QDir::toNativeSeparators(QString::fromStdString(Folder) + "/20240504.csv")));
  w.AddFiles({Folder + "/gone.csv"});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.FailedFilesText().contains("gone.csv"));
  QVERIFY(w.FailedLabel->text().contains("gone.csv"));
  QVERIFY(seen(w.FailedLabel));
  QVERIFY(seen(w.UnreadableLabel));
  QVERIFY(w.FailedLabel->toolTip().contains("gone.csv: "));
  w.resize(w.minimumSizeHint());
  QVERIFY(seen(w.UnreadableLabel));
  QVERIFY(seen(w.FailedLabel));
  // Everything still works.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  w.SetLogScale(true);
  QVERIFY(w.StatsText().contains("行"));
}

void TestHistoryWindow::wheelZoomDragPanShiftSelect() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QRect rect = w.Plot->axisRect()->rect();
  const QPointF centre = rect.center();
  const QCPRange before = w.VisibleRange();
  const double under = w.Plot->xAxis->pixelToCoord(centre.x());

  // Wheel forward zooms in around the cursor: the time under it stays put.
  QWheelEvent wheel(centre, w.Plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.Plot, &wheel);
  const QCPRange zoomed = w.VisibleRange();
  QVERIFY(zoomed.size() < before.size());
  QVERIFY(std::fabs(w.Plot->xAxis->pixelToCoord(centre.x()) - under) < zoomed.size() / 100);

  // Dragging to the right shows earlier times, by the same span.
  SendMouse(w.Plot, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  SendMouse(w.Plot, QEvent::MouseMove, centre + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
  SendMouse(w.Plot, QEvent::MouseButtonRelease, centre + QPointF(100, 0), Qt::LeftButton,
            Qt::NoButton);
  const QCPRange panned = w.VisibleRange();
  QVERIFY(panned.lower < zoomed.lower);
  QVERIFY(std::fabs(panned.size() - zoomed.size()) < 1.0);

  // With Shift, the dragged stretch becomes the range.
  const QPointF a = centre - QPointF(50, 0), b = centre + QPointF(50, 0);
  const double ta = w.Plot->xAxis->pixelToCoord(a.x()), tb = w.Plot->xAxis->pixelToCoord(b.x());
  SendMouse(w.Plot, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  SendMouse(w.Plot, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  SendMouse(w.Plot, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  const QCPRange selected = w.VisibleRange();
  QVERIFY(std::fabs(selected.lower - ta) < panned.size() / 50);
  QVERIFY(std::fabs(selected.upper - tb) < panned.size() / 50);
  // The statistics follow the range.
  const THistoryStats s = w.Store().Stats(selected.lower, selected.upper);
  QVERIFY(w.StatsText().startsWith(QString("%1 行").arg(s.Lines)));
}

void TestHistoryWindow::hoverReadout() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  const QRect rect = w.Plot->axisRect()->rect();
  // The right edge is the newest line.
  const THistoryPoint &last = w.Store().Points().back();
  SendMouse(w.Plot, QEvent::MouseMove,
            QPointF(w.Plot->xAxis->coordToPixel(last.Time), rect.center().y()), Qt::NoButton,
            Qt::NoButton);
  QCOMPARE(w.ReadoutText(), QString("2024/05/03 00:00  %1 cpm  %2 uSv/h")
                                .arg(last.Cpm, 0, 'f', 1)
                                .arg(last.Dose, 0, 'f', 3));
  // Shown beside the cursor, inside the plot: here, at the right edge, to its
  // left; in the middle, below and to the right.
  for (const QPointF at : {QPointF(w.Plot->xAxis->coordToPixel(last.Time), rect.center().y()),
                           QPointF(rect.center())}) {
    SendMouse(w.Plot, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QVERIFY(w.Readout->isVisible());
    QCOMPARE(w.Readout->parentWidget(), w.Plot);
    const QRect box = w.Readout->geometry();
    const QRect near(at.toPoint() - QPoint(box.width() + 30, box.height() + 30),
                     at.toPoint() + QPoint(box.width() + 30, box.height() + 30));
    QVERIFY2(
        near.contains(box) && w.Plot->rect().contains(box),
        qPrintable(
            QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    QVERIFY(!box.contains(at.toPoint())); // not under the cursor
  }
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w.Plot, &leave);
  QVERIFY(!w.Readout->isVisible());
}

void TestHistoryWindow::exportAndPicture() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  w.SetRange(WallClockSeconds(2024, 5, 1, 12, 0), WallClockSeconds(2024, 5, 1, 12, 9));
  const QString csv = QString::fromStdString(Folder) + "/export.csv";
  w.ExportVisible(Std(csv));
  const QList<QByteArray> lines = ReadAll(csv).split('\n');
  // The lines ending 12:01 to 12:09 (the one ending 12:00 is the range's
  // start), and the empty rest after the last CR LF.
  QCOMPARE(lines.size(), 9 + 1);
  QVERIFY(lines[0].startsWith(",12:00,"));
  QVERIFY(lines[8].startsWith(",12:08,"));
  // The picture: by default larger than the plot on the screen, or at the
  // size chosen; named by its range like the CSV.
  const QString png = QString::fromStdString(Folder) + "/plot.png";
  w.SavePicture(Std(png));
  QImage image(png);
  QVERIFY(!image.isNull());
  QCOMPARE(image.size(), w.DefaultPictureSize());
  QVERIFY(image.width() > w.Plot->width());
  QVERIFY(image.height() > w.Plot->height() + w.PictureHeaderHeight());
  w.SavePicture(Std(png), QSize(1920, 1080));
  QCOMPARE(QImage(png).size(), QSize(1920, 1080));
  QCOMPARE(w.SuggestedFileName(".png"), QString("20240501-20240501.png"));
  QCOMPARE(w.SuggestedFileName(".csv"), QString("20240501-20240501.csv"));
}

void TestHistoryWindow::followsAppendedLines() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  const double last = w.Store().LastTime();
  TLogBacklog backlog;
  QVERIFY(backlog.Append(Folder + "/20240503.csv",
                         "2024/05/03,00:00,1,2024/05/03,00:01,20,,,20.0,0,0.0057,0.114"));
  QTRY_COMPARE_WITH_TIMEOUT(w.Store().Points().size(), size_t(Lines + 1), 30000);
  // A view at the newest line moves along with it.
  QCOMPARE(w.VisibleRange().upper, last + 60);
  QCOMPARE(w.VisibleRange().size(), 86400.0);
}

// Position and size go to the section History; nothing else of the file
// changes, and a missing file is not created.
void TestHistoryWindow::geometryInItsOwnSection() {
  const QString ini = QString::fromStdString(SettingsFilePath());
  {
    THistoryWindow w;
    w.show();
    w.close();
    QVERIFY(!QFile::exists(ini));
  }
  const QByteArray original =
      "; by hand\r\n[Window]\r\nTop=5\r\nLeft=7\r\n\r\n[Logging]\r\nFolder=x\r\n";
  WriteBytes(ini, original);
  {
    THistoryWindow w;
    w.resize(760, 500);
    w.move(40, 30);
    w.show();
    w.close();
  }
  const QByteArray after = ReadAll(ini);
  QVERIFY(after.startsWith(original));
  TIniFile file(Std(ini));
  QCOMPARE(file.ReadInteger("History", "Width", 0), 760);
  QCOMPARE(file.ReadInteger("History", "Height", 0), 500);
  QCOMPARE(file.ReadInteger("Window", "Top", 0), 5);
  THistoryWindow again;
  QCOMPARE(again.size(), QSize(760, 500));
}

// The menu's window: one at a time, raised again rather than opened twice,
// gone when closed.
void TestHistoryWindow::openedFromTheMainWindowOnce() {
  QWidget owner;
  owner.show();
  QPointer<THistoryWindow> w = OpenHistoryWindow(&owner, Folder);
  QVERIFY(w);
  QVERIFY(w->isVisible());
  QVERIFY(w->isWindow());
  QVERIFY(!w->testAttribute(Qt::WA_QuitOnClose));
  QTRY_VERIFY_WITH_TIMEOUT(!w->Loading(), 60000);
  QCOMPARE(w->Store().Points().size(), size_t(Lines));
  QCOMPARE(OpenHistoryWindow(&owner, Folder), w.data());
  w->close();
  QTRY_VERIFY(!w);
}

void TestHistoryWindow::textsFitInEitherLanguage_data() {
  LanguageRows();
}

// At the window's first size every caption and the status line (a year's
// statistics are the longest) are shown whole.
void TestHistoryWindow::textsFitInEitherLanguage() {
  QFETCH(TLanguage, language);
  QVERIFY(UseLanguage(language));
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  for (QWidget *child : w.findChildren<QWidget *>()) {
    if (!child->isVisible())
      continue;
    QString text;
    if (auto *label = qobject_cast<QLabel *>(child))
      text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(child))
      text = button->text();
    else
      continue;
    int room = child->contentsRect().width();
    if (qobject_cast<QAbstractButton *>(child))
      room = child->width() - 8; // the button's frame
    for (const QString &line : text.split('\n'))
      QVERIFY2(child->fontMetrics().horizontalAdvance(line) <= room,
               qPrintable(QStringLiteral("%1: %2 > %3")
                              .arg(line)
                              .arg(child->fontMetrics().horizontalAdvance(line))
                              .arg(room)));
  }
  UseLanguage(TLanguage::Japanese);
}

namespace {

bool HasJapanese(const QString &text) {
  for (const QChar c : text)
    if ((c.unicode() >= 0x3040 && c.unicode() <= 0x30ff) ||
        (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff))
      return true;
  return false;
}

// The number of lines the status line counts ("n 行" / "n line(s)").
long long StatsLines(const QString &text) {
  return text.section(QLatin1Char(' '), 0, 0).toLongLong();
}

qsizetype CsvLines(const QString &path) {
  return ReadAll(path).count('\n');
}

} // namespace

// Wheel, drag, Shift-drag and the buttons: after each the status line counts
// the lines of the visible range, and the export writes exactly those.
void TestHistoryWindow::statisticsAndExportFollowEveryRangeChange() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QPointF centre = w.Plot->axisRect()->rect().center();
  const QString csv = QString::fromStdString(Folder) + "/view.csv";
  auto check = [&](const char *what) {
    QCoreApplication::processEvents(); // a queued replot, as after a real event
    const QCPRange r = w.VisibleRange();
    const size_t lines = w.Store().Stats(r.lower, r.upper).Lines;
    QVERIFY2(StatsLines(w.StatsText()) == static_cast<long long>(lines), what);
    QVERIFY2(StatsLines(w.StatsLabel->text()) == static_cast<long long>(lines), what);
    w.ExportVisible(Std(csv));
    QVERIFY2(CsvLines(csv) == static_cast<qsizetype>(lines), what);
  };
  QTest::mouseClick(w.WeekButton, Qt::LeftButton);
  check("button");
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(centre, w.Plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.Plot, &wheel);
  }
  check("wheel");
  SendMouse(w.Plot, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  SendMouse(w.Plot, QEvent::MouseMove, centre + QPointF(150, 0), Qt::NoButton, Qt::LeftButton);
  SendMouse(w.Plot, QEvent::MouseButtonRelease, centre + QPointF(150, 0), Qt::LeftButton,
            Qt::NoButton);
  check("drag");
  const QPointF a = centre - QPointF(80, 0), b = centre + QPointF(30, 0);
  SendMouse(w.Plot, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  SendMouse(w.Plot, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  SendMouse(w.Plot, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  check("shift-drag");
  // A new line that lands inside the view (typed to reach past the newest
  // line, so the view neither follows nor moves): the figures count it.
  QVERIFY(w.ApplyTypedRange("2024/05/02 12:00 - 2024/05/03 06:00"));
  check("typed range");
  const QCPRange typed = w.VisibleRange();
  const long long before = StatsLines(w.StatsText());
  TLogBacklog backlog;
  QVERIFY(backlog.Append(Folder + "/20240503.csv",
                         "2024/05/03,00:00,1,2024/05/03,00:01,20,,,20.0,0,0.0057,0.114"));
  QTRY_COMPARE_WITH_TIMEOUT(w.Store().Points().size(), size_t(Lines + 1), 30000);
  QCOMPARE(w.VisibleRange(), typed);
  QVERIFY(w.Store().LastTime() > typed.lower && w.Store().LastTime() <= typed.upper);
  check("appended line inside the view");
  QCOMPARE(StatsLines(w.StatsText()), before + 1);
}

// A window with nothing to draw says why, on the plot and in the status
// line: no folder and no settings file, a folder without daily files, files
// without a readable line. Lines written later are shown.
void TestHistoryWindow::emptyWindowSaysWhy() {
  {
    THistoryWindow w; // as `ostrelle --history` without a settings file
    w.OpenFolders({});
    w.show();
    QVERIFY(!w.Loading());
    QVERIFY(w.History().Size() == 0);
    QVERIFY2(w.StatsText().contains("設定ファイル"), qPrintable(w.StatsText()));
    QVERIFY(w.Notice->visible());
    QCOMPARE(w.Notice->text(), w.StatsText());
    QVERIFY(!w.Plot->xAxis->tickLabels() && !w.RangeEdit->isEnabled());
  }
  QTemporaryDir empty;
  THistoryWindow w;
  w.OpenFolder(Std(empty.path()));
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY2(w.StatsText().contains("yyyymmdd.csv") &&
               w.StatsText().contains(QDir::toNativeSeparators(empty.path())),
           qPrintable(w.StatsText()));
  QCOMPARE(w.Notice->text(), w.StatsText());
  // A daily file without a readable line.
  TLogBacklog backlog;
  QVERIFY(backlog.Append(Std(empty.filePath("20240601.csv")), "garbage"));
  QTRY_VERIFY_WITH_TIMEOUT(w.UnreadableLabel->isVisible(), 30000);
  QCOMPARE(w.StatsText(), QString("読める行がありません"));
  // Then a line: drawn, with its axes and range.
  QVERIFY(backlog.Append(Std(empty.filePath("20240601.csv")),
                         "2024/06/01,12:00,0,2024/06/01,12:01,20,,,20.0,0,0.0057,0.114"));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Notice->visible(), 30000);
  QVERIFY(w.StatsText().startsWith("1 行"));
  QVERIFY(w.Plot->xAxis->tickLabels() && w.RangeEdit->isEnabled());
  // Every series hidden: said so, the range stays.
  w.ShowSeries(0, false);
  QCOMPARE(w.StatsText(), QString("表示する系列がありません"));
}

// Opened before the logger has made its folder: the status line says so,
// and the first lines written later are shown.
void TestHistoryWindow::folderThatDoesNotExistYet() {
  const std::string later = Folder + "/not/yet";
  THistoryWindow w;
  w.OpenFolder(later);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.StatsText().contains(QString::fromStdString(later)));
  QVERIFY(w.StatsText().contains("まだありません"));
  QVERIFY(std::filesystem::create_directories(later));
  THistoryFixture fx;
  fx.Folder = later;
  const long long lines = fx.Write(2024, 6, 1, 1);
  QTRY_COMPARE_WITH_TIMEOUT(w.Store().Points().size(), size_t(lines), 30000);
  QCOMPARE(StatsLines(w.StatsText()), lines);
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  QCOMPARE(w.VisibleRange().upper, WallClockSeconds(2024, 6, 2, 0, 0));
  QCOMPARE(w.VisibleRange().size(), 86400.0);
}

// cpm and uSv/h are one quantity: one curve, the right axis follows the
// left in scale type and range.
void TestHistoryWindow::logScaleLinksTheDoseAxis() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  for (bool log : {false, true}) {
    w.SetLogScale(log);
    QCOMPARE(w.Plot->yAxis2->scaleType(), w.Plot->yAxis->scaleType());
    const QCPRange left = w.Plot->yAxis->range(), right = w.Plot->yAxis2->range();
    // The fixture's lines: uSv/h = cpm x 0.0057, written to three decimals.
    QVERIFY(std::fabs(right.lower - left.lower * 0.0057) <= 1e-3 * right.upper);
    QVERIFY(std::fabs(right.upper - left.upper * 0.0057) <= 1e-3 * right.upper);
    for (int i = 0; i < w.Plot->graphCount(); ++i)
      QVERIFY(w.Plot->graph(i)->valueAxis() == w.Plot->yAxis);
    QVERIFY(!w.Plot->yAxis->label().isEmpty());
    QVERIFY(!w.Plot->yAxis2->label().isEmpty());
    QVERIFY(w.Plot->yAxis->label() != w.Plot->yAxis2->label());
  }
}

// Numbers no counter produces count as unreadable lines; the figures stay
// finite and the window keeps its width.
void TestHistoryWindow::absurdValuesAreUnreadable() {
  WriteBytes(QString::fromStdString(Folder) + "/20240503.csv",
             "2024/05/03,00:00,1,2024/05/03,00:01,20,,,1e308,0,0.0057,0.114\r\n"
             "2024/05/03,00:01,1,2024/05/03,00:02,1e300,,,20,0,0.0057,0.114\r\n"
             "2024/05/03,00:02,1,2024/05/03,00:03,20,,,20,0,0.0057,1e300\r\n"
             "2024/05/03,00:03,-5,2024/05/03,00:04,20,,,20,0,0.0057,0.114\r\n");
  WriteBytes(QString::fromStdString(Folder) + "/20240504-device.csv",
             "2024/05/04,00:05,0,1e300,30,60,1e-300,0,0.01,0.200\r\n");
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const int width = w.width();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  w.AddFiles({Folder + "/20240504-device.csv"});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.UnreadableText(), QString("読めない行: 5"));
  QCOMPARE(w.Store().Points().size(), size_t(Lines));
  w.ShowAll();
  for (const char *bad : {"inf", "nan", "e+"})
    QVERIFY2(!w.StatsText().contains(bad, Qt::CaseInsensitive), qPrintable(w.StatsText()));
  // A very long file name among the unreadable ones does not widen it.
  const std::string longName = Folder + "/" + std::string(200, 'x') + ".csv";
  w.AddFiles({longName});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCoreApplication::processEvents();
  QCOMPARE(w.width(), width);
  QVERIFY(w.minimumSizeHint().width() <= width);
}

// A folder, a FIFO and a symbolic-link loop named like daily files are
// each named with a reason; the FIFO does not hold up the loader.
void TestHistoryWindow::filesThatCannotBeReadAreNamed() {
  const std::string dir = Folder + "/20240601.csv", fifo = Folder + "/20240602.csv",
                    loop = Folder + "/20240603.csv";
  QVERIFY(std::filesystem::create_directory(dir));
  QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("20240603.csv", loop);
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.Store().Points().size(), size_t(Lines));
  const QString named = w.FailedFilesText() + w.FailedLabel->toolTip();
  for (const char *name : {"20240601.csv", "20240602.csv", "20240603.csv"})
    QVERIFY2(named.contains(name), qPrintable(named));
  // Each with its reason, on a line of its own in the tooltip.
  const QStringList reasons = w.FailedLabel->toolTip().split('\n');
  QCOMPARE(reasons.size(), 3);
  for (const QString &r : reasons)
    QVERIFY2(r.section(": ", 1).size() > 0, qPrintable(r));
}

// A single line is drawn as a point, its spread is not available, and the
// count reads right in both languages.
void TestHistoryWindow::singleLine() {
  QTemporaryDir one;
  WriteBytes(one.path() + "/20240601.csv",
             "2024/06/01,12:00,0,2024/06/01,12:01,20,,,20.0,0,0.0057,0.114\r\n");
  for (TLanguage language : {TLanguage::Japanese, TLanguage::English}) {
    QVERIFY(UseLanguage(language));
    THistoryWindow w;
    w.OpenFolder(Std(one.path()));
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
    const QString stats = w.StatsText();
    QVERIFY2(stats.startsWith(language == TLanguage::English ? "1 line " : "1 行"),
             qPrintable(stats));
    QVERIFY2(!stats.contains("± 0.0"), qPrintable(stats));
    // Some graph draws the line with a symbol.
    bool point = false;
    for (int i = 0; i < w.Plot->graphCount(); ++i) {
      QCPGraph *g = w.Plot->graph(i);
      if (g->visible() && g->scatterStyle().shape() != QCPScatterStyle::ssNone)
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
          point = point || (it->key == WallClockSeconds(2024, 6, 1, 12, 1) && it->value == 20.0);
    }
    QVERIFY(point);
  }
  QVERIFY(UseLanguage(TLanguage::Japanese));
  THistoryWindow two;
  two.OpenFolder(Folder);
  two.show();
  QTRY_VERIFY_WITH_TIMEOUT(!two.Loading(), 60000);
  QVERIFY(two.StatsText().contains("±"));
}

void TestHistoryWindow::tickLabelsTellNeighboursApart_data() {
  QTest::addColumn<double>("hours");
  for (double h : {1.0, 6.0, 24.0, 50.0, 80.0, 4 * 24.0, 6 * 24.0, 20 * 24.0, 100 * 24.0,
                   200 * 24.0, 800 * 24.0})
    QTest::newRow(qPrintable(QString("%1 h").arg(h))) << h;
}

// Whatever the span, no two neighbouring ticks carry the same label.
void TestHistoryWindow::tickLabelsTellNeighboursApart() {
  QFETCH(double, hours);
  THistoryWindow w;
  w.OpenFolder(Folder); // an axis with labels needs lines to show
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  const double t0 = WallClockSeconds(2024, 12, 10, 7, 0);
  w.SetRange(t0, t0 + hours * 3600);
  const QVector<QString> labels = w.Plot->xAxis->tickVectorLabels();
  QVERIFY(labels.size() >= 2);
  for (int i = 1; i < labels.size(); ++i)
    QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels[i]));
}

// The hover marks the nearest line; inside a gap it reports no line hours
// away; leaving the plot clears it.
void TestHistoryWindow::hoverMarksThePointAndNotAcrossAGap() {
  QVERIFY(QFile::remove(QString::fromStdString(Folder) + "/20240430.csv")); // a day without lines
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.SetRange(WallClockSeconds(2024, 4, 29, 12, 0), WallClockSeconds(2024, 5, 1, 12, 0));
  const double y = w.Plot->axisRect()->rect().center().y();
  auto markers = [&] {
    int shown = 0;
    for (int i = 0; i < w.Plot->itemCount(); ++i)
      shown += qobject_cast<QCPItemTracer *>(w.Plot->item(i)) && w.Plot->item(i)->visible() ? 1 : 0;
    return shown;
  };
  QCOMPARE(markers(), 0);
  const double near = WallClockSeconds(2024, 4, 29, 18, 0);
  SendMouse(w.Plot, QEvent::MouseMove, QPointF(w.Plot->xAxis->coordToPixel(near), y), Qt::NoButton,
            Qt::NoButton);
  QVERIFY(w.ReadoutText().startsWith("2024/04/29 18:00"));
  QCOMPARE(markers(), 1);
  const double inGap = WallClockSeconds(2024, 4, 30, 12, 0);
  SendMouse(w.Plot, QEvent::MouseMove, QPointF(w.Plot->xAxis->coordToPixel(inGap), y), Qt::NoButton,
            Qt::NoButton);
  QVERIFY2(!w.ReadoutText().contains("cpm"), qPrintable(w.ReadoutText()));
  QCOMPARE(markers(), 0);
  // The gap is named, with the counts the counter registered meanwhile
  // (the fixture's running count went on through the missing day).
  double away = 0;
  for (long long m = 2 * 1440; m < 3 * 1440; ++m)
    away += THistoryFixture().Counts(m);
  QCOMPARE(w.ReadoutText(),
           QString("データなし 2024/04/30 00:00–2024/05/01 00:00  (この間のカウント %1)")
               .arg(away, 0, 'f', 0));
  SendMouse(w.Plot, QEvent::MouseMove, QPointF(w.Plot->xAxis->coordToPixel(near), y), Qt::NoButton,
            Qt::NoButton);
  QCOMPARE(markers(), 1);
  // Past the newest line by more than the gap rule's distance: no line.
  w.SetRange(WallClockSeconds(2024, 5, 2, 12, 0), WallClockSeconds(2024, 5, 4, 12, 0));
  SendMouse(w.Plot, QEvent::MouseMove,
            QPointF(w.Plot->xAxis->coordToPixel(WallClockSeconds(2024, 5, 3, 12, 0)), y),
            Qt::NoButton, Qt::NoButton);
  QCOMPARE(w.ReadoutText(), QString("データなし"));
  QCOMPARE(markers(), 0);
  SendMouse(w.Plot, QEvent::MouseMove,
            QPointF(w.Plot->xAxis->coordToPixel(WallClockSeconds(2024, 5, 3, 0, 0)), y),
            Qt::NoButton, Qt::NoButton);
  QCOMPARE(markers(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w.Plot, &leave);
  QVERIFY(w.ReadoutText().isEmpty());
  QCOMPARE(markers(), 0);
}

// With Language=en every message of the window is English.
void TestHistoryWindow::errorTextsInEnglish() {
  QVERIFY(UseLanguage(TLanguage::English));
  WriteBytes(QString::fromStdString(Folder) + "/20240503.csv", "garbage\r\n");
  QVERIFY(std::filesystem::create_directory(Folder + "/20240604.csv"));
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  w.AddFiles({Folder + "/gone.csv"});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QStringList texts = {w.UnreadableText(), w.FailedFilesText(), w.FailedLabel->toolTip()};
  const std::string bad = Folder + "/no/such/dir/x";
  for (const auto &action : std::vector<std::function<void()>>{
           [&] { w.ExportVisible(bad + ".csv"); }, [&] { w.SavePicture(bad + ".png"); }}) {
    try {
      action();
      QFAIL("no error");
    } catch (const std::exception &e) {
      texts << QString::fromUtf8(e.what());
    }
  }
  for (const char *typed : {"2024/05/02 - 2024/05/01", "tomorrow"}) {
    QVERIFY(!w.ApplyTypedRange(QString::fromUtf8(typed)));
    texts << w.RangeError->text() << w.RangeEdit->toolTip();
  }
  w.SetRange(0, 60);
  texts << w.StatsText();
  THistoryWindow missing;
  missing.OpenFolder(Folder + "/not/yet");
  QTRY_VERIFY_WITH_TIMEOUT(!missing.Loading(), 60000);
  texts << missing.StatsText();
  QTemporaryDir emptyDir;
  THistoryWindow empty, none;
  empty.OpenFolder(Std(emptyDir.path()));
  none.OpenFolders({});
  QTRY_VERIFY_WITH_TIMEOUT(!empty.Loading(), 60000);
  texts << empty.StatsText() << none.StatsText() << w.UnreadableLabel->toolTip();
  UseLanguage(TLanguage::Japanese);
  for (const QString &t : texts) {
    QVERIFY(!t.isEmpty());
    QVERIFY2(!HasJapanese(t), qPrintable(t));
  }
}

namespace {
std::vector<double> Values(QCPGraph *g) {
  std::vector<double> v;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
    v.push_back(it->value);
  return v;
}
} // namespace

// The fixture's lines hold 20 to 32 counts a minute. Thinned, the line is
// the columns' mean inside their band; the moving average and its band
// come with the controls; zoomed in to an hour every line is drawn and
// the band goes.
void TestHistoryWindow::bandsAndMovingAverageThroughTheControls() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.Band->visible());
  QVERIFY(!w.SmoothGraph->visible());
  QVERIFY(!w.SigmaHigh->visible());
  // Without a moving average its counting band has nothing to show.
  QVERIFY(!w.SigmaCheck->isEnabled());
  QCOMPARE(w.CpmGraph->pen().color(), w.Series()[0].Colour);
  const std::vector<double> mean = Values(w.CpmGraph);
  std::vector<double> low, high;
  for (size_t i = 0; i < mean.size(); ++i) {
    low.push_back(mean[i] - w.Band->data()->at(static_cast<int>(i)).errorMinus);
    high.push_back(mean[i] + w.Band->data()->at(static_cast<int>(i)).errorPlus);
  }
  QCOMPARE(mean.size(), low.size());
  // About a value per pixel column (the width may have moved by a few
  // pixels with the axis labels since the series were made).
  QVERIFY(mean.size() <= size_t(w.Plot->axisRect()->width()) + 16);
  for (size_t i = 0; i < mean.size(); ++i)
    QVERIFY(low[i] <= mean[i] && mean[i] <= high[i] && low[i] >= 20 && high[i] <= 32);

  w.SmoothBox->setCurrentIndex(w.SmoothBox->findText("移動平均 1時間"));
  QVERIFY(w.SmoothGraph->visible());
  const std::vector<double> smooth = Values(w.SmoothGraph);
  QVERIFY(smooth.size() > 10);
  // The fixture's counts cycle through 20 … 32 every 13 minutes: an hour's
  // mean stays near their mean of 26.
  for (double v : smooth)
    QVERIFY2(v > 24.5 && v < 27.5, qPrintable(QString::number(v)));
  QVERIFY(w.SigmaCheck->isEnabled());
  QTest::mouseClick(w.SigmaCheck, Qt::LeftButton);
  // Back to front: the lines, lightened; the counting band over them; the
  // moving average in front.
  const QColor raw = w.CpmGraph->pen().color(), own = w.Series()[0].Colour;
  QVERIFY(raw != own && raw.red() >= own.red() && raw.green() >= own.green() &&
          raw.blue() >= own.blue());
  QVERIFY(w.SigmaHigh->layer()->index() > w.CpmGraph->layer()->index());
  QVERIFY(w.SigmaHigh->layer()->index() > w.Band->layer()->index());
  QVERIFY(w.SmoothGraph->layer()->index() > w.SigmaHigh->layer()->index());
  QVERIFY(w.Plot->legend->visible());
  QVERIFY(w.SigmaHigh->visible() && w.SigmaLow->visible());
  const std::vector<double> up = Values(w.SigmaHigh), down = Values(w.SigmaLow);
  QCOMPARE(up.size(), smooth.size());
  // Two counting errors of an hour of about 26 counts a minute: about 1.3
  // (up to 1.8 at the ends of the data, where a window holds half an hour).
  for (size_t i = 0; i < smooth.size(); ++i) {
    const double half = up[i] - smooth[i];
    QVERIFY2(half > 0.95 * 2 * std::sqrt(26.0 * 60) / 60 &&
                 half < 1.05 * 2 * std::sqrt(26.0 * 30) / 30,
             qPrintable(QString::number(half)));
    QVERIFY(std::fabs(smooth[i] - down[i] - half) < 1e-9);
  }

  w.SetRange(WallClockSeconds(2024, 5, 1, 12, 0), WallClockSeconds(2024, 5, 1, 13, 0));
  QVERIFY(!w.Band->visible());
  QCOMPARE(w.CpmGraph->data()->size(), 60 + 2);
  QCOMPARE(w.SmoothGraph->data()->size(), 60 + 2);
  w.SmoothBox->setCurrentIndex(0);
  QVERIFY(!w.SmoothGraph->visible() && !w.SigmaHigh->visible());
  QVERIFY(!w.SigmaCheck->isEnabled());
  QCOMPARE(w.CpmGraph->pen().color(), w.Series()[0].Colour);
}

// The levels remembered in the settings file are drawn as dashed lines at
// their cpm; a counter connected later replaces them.
void TestHistoryWindow::alarmLevelsAsDashedLines() {
  const QString ini = QString::fromStdString(SettingsFilePath());
  WriteBytes(ini, "[History]\r\nAlarmLevel1=25\r\nAlarmLevel2=30.5\r\n");
  QPointer<THistoryWindow> w = OpenHistoryWindow(nullptr, Folder);
  QTRY_VERIFY_WITH_TIMEOUT(!w->Loading(), 60000);
  for (auto [line, level] : {std::pair{w->AlarmLine1, 25.0}, std::pair{w->AlarmLine2, 30.5}}) {
    QVERIFY(line->visible());
    QCOMPARE(line->pen().style(), Qt::DashLine);
    QCOMPARE(Values(line), (std::vector<double>{level, level}));
    QCOMPARE(line->data()->at(0)->key, w->VisibleRange().lower);
    QCOMPARE(line->data()->at(1)->key, w->VisibleRange().upper);
    // Named with its level in the legend and the picture's.
    QVERIFY(w->Plot->legend->visible() && w->Plot->legend->hasItemWithPlottable(line));
  }
  QCOMPARE(w->AlarmLine1->name(), QString("警報1 25 cpm"));
  QCOMPARE(w->AlarmLine2->name(), QString("警報2 30.5 cpm"));
  const auto legend = w->PictureLegendEntries();
  QVERIFY(legend.size() >= 3);
  QCOMPARE(legend[legend.size() - 2].Name, QString("警報1 25 cpm"));
  QVERIFY(legend[legend.size() - 2].Dashed && legend.back().Dashed);
  QVERIFY2(w->PictureSettings().startsWith("警報レベル 1: 25 cpm  2: 30.5 cpm"),
           qPrintable(w->PictureSettings()));
  QVERIFY2(w->PictureSettings().endsWith("換算係数 0.0057 uSv/h / cpm"),
           qPrintable(w->PictureSettings()));
  // As a connect gives them: kept, and drawn in the open window.
  StoreAlarmLevels(40, 0);
  ShowAlarmLevelsInHistory(40, 0);
  QCOMPARE(Values(w->AlarmLine1), (std::vector<double>{40.0, 40.0}));
  QVERIFY(!w->AlarmLine2->visible());
  QVERIFY(!w->Plot->legend->hasItemWithPlottable(w->AlarmLine2));
  QCOMPARE(TIniFile(Std(ini)).ReadFloat("History", "AlarmLevel1", 0), 40.0);
  w->close();
  QTRY_VERIFY(!w);
  // Without a settings file nothing is known and nothing drawn.
  QFile::remove(ini);
  THistoryWindow plain;
  QVERIFY(!plain.AlarmLine1->visible() && !plain.AlarmLine2->visible());
  QVERIFY(plain.PictureSettings().startsWith("警報レベル 不明"));
}

// Buttons, a wheel scroll and a drag each make one step; the mouse's back
// and forward buttons and Alt+Left / Alt+Right walk through them.
void TestHistoryWindow::backAndForwardThroughEarlierViews() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QCPRange all = w.VisibleRange();
  QTest::keyClick(&w, Qt::Key_Left, Qt::AltModifier);
  QCOMPARE(w.VisibleRange(), all); // nothing before the first view
  QTest::mouseClick(w.WeekButton, Qt::LeftButton);
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  const QCPRange day = w.VisibleRange();
  QTest::mouseClick(w.BackButton, Qt::LeftButton);
  const QCPRange dayBefore = w.VisibleRange();

  // Several wheel steps make one view.
  const QPointF centre = w.Plot->axisRect()->rect().center();
  for (int i = 0; i < 4; ++i) {
    QWheelEvent wheel(centre, w.Plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.Plot, &wheel);
  }
  const QCPRange zoomed = w.VisibleRange();
  QVERIFY(zoomed.size() < dayBefore.size());
  QTRY_VERIFY(!w.Views().Pending());
  // So does a drag, however many moves.
  SendMouse(w.Plot, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  for (int dx = 10; dx <= 60; dx += 10)
    SendMouse(w.Plot, QEvent::MouseMove, centre + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
  SendMouse(w.Plot, QEvent::MouseButtonRelease, centre + QPointF(60, 0), Qt::LeftButton,
            Qt::NoButton);
  const QCPRange dragged = w.VisibleRange();
  QVERIFY(dragged.lower < zoomed.lower);

  auto mouseButton = [&](Qt::MouseButton button) {
    SendMouse(w.Plot, QEvent::MouseButtonPress, centre, button, button);
    SendMouse(w.Plot, QEvent::MouseButtonRelease, centre, button, Qt::NoButton);
  };
  const QCPRange back[] = {zoomed, dayBefore, day};
  mouseButton(Qt::BackButton);
  QCOMPARE(w.VisibleRange(), back[0]);
  QTest::keyClick(&w, Qt::Key_Left, Qt::AltModifier);
  QCOMPARE(w.VisibleRange(), back[1]);
  mouseButton(Qt::BackButton);
  QCOMPARE(w.VisibleRange(), back[2]);
  // The figures follow the view shown again.
  QVERIFY(w.StatsText().startsWith(QString("1440 行")));
  mouseButton(Qt::ForwardButton);
  QCOMPARE(w.VisibleRange(), dayBefore);
  QTest::keyClick(&w, Qt::Key_Right, Qt::AltModifier);
  QCOMPARE(w.VisibleRange(), zoomed);
  // A new view drops the ones ahead.
  QTest::keyClick(&w, Qt::Key_Home);
  QCOMPARE(w.VisibleRange(), all);
  QTest::keyClick(&w, Qt::Key_Right, Qt::AltModifier);
  QCOMPARE(w.VisibleRange(), all);
  QTest::keyClick(&w, Qt::Key_Left, Qt::AltModifier);
  QCOMPARE(w.VisibleRange(), zoomed);
}

// A range typed into the field and Enter shows it; one that does not read
// or runs backwards is refused with its reason and changes nothing. The
// field follows the view.
void TestHistoryWindow::typedRange() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.RangeEdit->text(), QString("2024/04/28 00:00 – 2024/05/03 00:00"));
  auto type = [&](const QString &text) {
    w.RangeEdit->setFocus();
    w.RangeEdit->selectAll();
    QTest::keyClicks(w.RangeEdit, text);
    QTest::keyClick(w.RangeEdit, Qt::Key_Return);
  };
  type("2024/05/01 06:00 - 2024/05/01 12:00");
  QCOMPARE(w.VisibleRange().lower, WallClockSeconds(2024, 5, 1, 6, 0));
  QCOMPARE(w.VisibleRange().upper, WallClockSeconds(2024, 5, 1, 12, 0));
  QCOMPARE(w.RangeEdit->text(), QString("2024/05/01 06:00 – 2024/05/01 12:00"));
  QVERIFY(w.RangeError->isHidden());
  QVERIFY(w.StatsText().startsWith(QString("360 行")));
  const struct {
    const char *Text, *Reason;
  } refused[] = {{"2024/05/01 12:00 - 2024/05/01 06:00", "終わりが始まりより前です"},
                 {"2024/13/01 - 2024/05/02", "範囲を読めません"}};
  for (const auto &c : refused) {
    type(QString::fromUtf8(c.Text));
    QVERIFY(w.RangeError->isVisible());
    QVERIFY2(w.RangeError->text().startsWith(QString::fromUtf8(c.Reason)), c.Text);
    QCOMPARE(w.VisibleRange().lower, WallClockSeconds(2024, 5, 1, 6, 0));
    QCOMPARE(w.VisibleRange().upper, WallClockSeconds(2024, 5, 1, 12, 0));
  }
  // A typed range is a view of its own for back.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  QCOMPARE(w.RangeEdit->text(), QString("2024/05/02 00:00 – 2024/05/03 00:00"));
  QVERIFY(w.RangeError->isHidden());
  QVERIFY(w.GoBack());
  QCOMPARE(w.RangeEdit->text(), QString("2024/05/01 06:00 – 2024/05/01 12:00"));
}

// A file added beside the log folder is a series of its own in the list,
// the folder named by its folder: each drawn in its colour with a legend,
// each with its own figures, moving average and column in the export (two
// counters at about 26 and at 100 cpm are never pooled); unchecked, it
// leaves the plot, the figures and the export; removed, it is gone. A
// followed folder cannot be removed.
void TestHistoryWindow::seriesShownHiddenAndRemoved() {
  QTemporaryDir deviceDir;
  THistoryFixture device;
  device.Folder = Std(deviceDir.path());
  device.Counts = [](long long) { return 100.0; };
  device.Write(2024, 5, 1, 1);
  const std::string deviceFile = Std(deviceDir.filePath("device.csv"));
  QVERIFY(QFile::rename(deviceDir.filePath("20240501.csv"), QString::fromStdString(deviceFile)));

  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.SeriesPanel->isHidden()); // one series: no list
  QVERIFY(!w.Plot->legend->visible());
  w.AddFiles({deviceFile});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.SeriesPanel->isVisible());
  QCOMPARE(w.SeriesView->count(), 2);
  const QString folderName = QDir(Tmp->path()).dirName() + "/";
  QCOMPARE(w.SeriesView->item(0)->text(), folderName);
  QCOMPARE(w.SeriesView->item(1)->text(), QString("device.csv"));
  const QString day = "2024/05/01 00:00 - 2024/05/02 00:00";
  QVERIFY(w.ApplyTypedRange(day));
  // One line of figures for each series, each its own.
  const QStringList rows = w.StatsText().split('\n');
  QCOMPARE(rows.size(), 2);
  QVERIFY2(rows[0].startsWith(folderName + ": 1440 行  平均 2"), qPrintable(rows[0]));
  QVERIFY2(
      rows[1].startsWith("device.csv: 1440 行  平均 100.0 ± 0.3 cpm  最小 100.0  最大 100.0 cpm"
                         "  総カウント 144000  平均 0.570 uSv/h  積算 13.680 uSv"),
      qPrintable(rows[1]));
  const THistoryStats folderDay = w.VisibleStats(0);
  QCOMPARE(folderDay.Lines, size_t(1440));
  QVERIFY(rows[0].contains(QString("総カウント %1 ").arg(folderDay.TotalCounts, 0, 'f', 0)));
  QVERIFY(rows[0].contains(QString("積算 %1 uSv").arg(folderDay.AccumulatedDose, 0, 'f', 3)));
  QVERIFY(folderDay.MaxCpm < 40);
  // Two curves in their colours, named in the legend.
  QVERIFY(w.Plot->legend->visible());
  QCOMPARE(w.Plot->legend->itemCount(), 2);
  QVERIFY(!w.CpmGraph->visible());
  for (const auto &s : w.Series())
    QVERIFY(s.Graph && s.Graph->visible() && s.Graph->pen().color() == s.Colour);
  QCOMPARE(w.Series()[1].Graph->data()->at(10)->value, 100.0);
  QVERIFY(w.Series()[0].Graph->data()->at(10)->value < 40.0);
  // Each series' moving average runs along its own curve.
  w.SmoothBox->setCurrentIndex(w.SmoothBox->findText("移動平均 1時間"));
  QCOMPARE(w.Plot->legend->itemCount(), 4);
  for (double v : Values(w.Series()[1].Smooth))
    QCOMPARE(v, 100.0);
  for (double v : Values(w.Series()[0].Smooth))
    QVERIFY2(v > 24.5 && v < 27.5, qPrintable(QString::number(v)));
  QVERIFY(!w.SmoothGraph->visible());
  w.SmoothBox->setCurrentIndex(0);
  // The export names each line's series in a first column, in time order.
  const QString csv = QString::fromStdString(Folder) + "/export.csv";
  w.ExportVisible(Std(csv));
  const QList<QByteArray> both = ReadAll(csv).split('\n');
  QCOMPARE(both.size(), 2880 + 1);
  int ofDevice = 0;
  for (int i = 0; i < 2880; ++i) {
    const QByteArray &line = both[i];
    QVERIFY2(line.startsWith(folderName.toUtf8() + ",") || line.startsWith("device.csv,"),
             line.constData());
    if (line.startsWith("device.csv,")) {
      QVERIFY(line.contains(",100,"));
      ++ofDevice;
    }
  }
  QCOMPARE(ofDevice, 1440);
  QVERIFY(both[0].startsWith(folderName.toUtf8() + ",2024/05/01,00:00,"));
  QVERIFY(both[1].startsWith("device.csv,2024/05/01,00:00,"));

  // Unchecked with the keyboard: the device's lines leave everything.
  w.SeriesView->setFocus();
  w.SeriesView->setCurrentRow(1);
  QTest::keyClick(w.SeriesView, Qt::Key_Space);
  QCOMPARE(w.SeriesView->item(1)->checkState(), Qt::Unchecked);
  QVERIFY(w.StatsText().startsWith(QString("1440 行")));
  QVERIFY(!w.StatsText().contains("100.0 cpm"));
  QVERIFY(!w.Plot->legend->visible());
  QVERIFY(w.CpmGraph->visible() && !w.Series()[1].Graph->visible());
  // The one series shown keeps the colour of its swatch.
  QCOMPARE(w.CpmGraph->pen().color(), w.Series()[0].Colour);
  // A single series exports as it always has: its lines alone.
  w.ExportVisible(Std(csv));
  QCOMPARE(ReadAll(csv).count('\n'), 1440);
  QVERIFY(!ReadAll(csv).contains(",100,"));
  QVERIFY(ReadAll(csv).startsWith("2024/05/01,00:00,"));
  QTest::keyClick(w.SeriesView, Qt::Key_Space);
  QCOMPARE(w.StatsText().split('\n').size(), 2);
  // The device alone: drawn in its own colour, not the folder's.
  w.SeriesView->setCurrentRow(0);
  QTest::keyClick(w.SeriesView, Qt::Key_Space);
  QVERIFY(w.StatsText().startsWith(QString("1440 行  平均 100.0 ")));
  QCOMPARE(w.CpmGraph->pen().color(), w.Series()[1].Colour);
  QVERIFY(w.Series()[1].Colour != w.Series()[0].Colour);
  QTest::keyClick(w.SeriesView, Qt::Key_Space);

  // A new day's file joining the hidden folder stays hidden with it: not
  // drawn, counted or exported, until the folder is shown again.
  QVERIFY(w.ApplyTypedRange("2024/05/01 00:00 - 2024/05/04 00:00"));
  w.SeriesView->setCurrentRow(0);
  QTest::keyClick(w.SeriesView, Qt::Key_Space);
  QCOMPARE(w.SeriesView->item(0)->checkState(), Qt::Unchecked);
  const QCPRange view = w.VisibleRange();
  TLogBacklog backlog;
  QVERIFY(backlog.Append(Folder + "/20240503.csv",
                         "2024/05/03,00:00,1,2024/05/03,00:01,20,,,20.0,0,0.0057,0.114"));
  QTRY_COMPARE_WITH_TIMEOUT(w.Store(0).Points().size(), size_t(Lines + 1), 30000);
  QCoreApplication::processEvents();
  QCOMPARE(w.SeriesView->item(0)->checkState(), Qt::Unchecked);
  QVERIFY2(w.StatsText().startsWith(QString("1440 行  平均 100.0 ")), qPrintable(w.StatsText()));
  QCOMPARE(w.VisibleRange(), view);
  QVERIFY(!w.Series()[0].Graph->visible());
  QCOMPARE(Values(w.CpmGraph).front(), 100.0);
  QCOMPARE(Values(w.CpmGraph).back(), 100.0);
  w.ExportVisible(Std(csv));
  QCOMPARE(ReadAll(csv).count('\n'), 1440);
  QVERIFY(!ReadAll(csv).contains("2024/05/03,00:01"));
  QTest::keyClick(w.SeriesView, Qt::Key_Space);
  QCOMPARE(w.StatsText().split('\n').size(), 2);
  QVERIFY(w.StatsText().startsWith(folderName + ": 2881 行"));

  // The followed folder can be hidden, not removed; the added file can.
  w.SeriesView->setCurrentRow(0);
  QVERIFY(!w.RemoveButton->isEnabled());
  w.SeriesView->setCurrentRow(1);
  QVERIFY(w.RemoveButton->isEnabled());
  QTest::mouseClick(w.RemoveButton, Qt::LeftButton);
  QCOMPARE(w.SeriesView->count(), 1);
  QVERIFY(w.SeriesPanel->isHidden());
  QVERIFY(w.StatsText().startsWith(QString("2881 行")));
  QVERIFY(!w.Plot->legend->visible());
  // Added again, it is back.
  w.AddFiles({deviceFile});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.SeriesView->count(), 2);
  QCOMPARE(w.StatsText().split('\n').size(), 2);
}

// The daily files of a folder are one series however they come (here
// without the log folder opened): a year of them is not 365 curves.
void TestHistoryWindow::dailyFilesOfAFolderAreOneSeries() {
  QTemporaryDir otherDir;
  THistoryFixture other;
  other.Folder = Std(otherDir.path());
  other.Write(2024, 5, 1, 3);
  THistoryWindow w;
  w.show();
  w.AddFiles(DailyFiles(Folder));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.SeriesView->count(), 1);
  QVERIFY(w.SeriesPanel->isHidden());
  QVERIFY(w.CpmGraph->visible());
  w.AddFiles(DailyFiles(other.Folder));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.SeriesView->count(), 2);
  QCOMPARE(w.SeriesView->item(1)->text(), QDir(otherDir.path()).dirName() + "/");
  QCOMPARE(w.Plot->legend->itemCount(), 2);
}

// Two counters' folders opened together (as --history A --history B does):
// a series each, followed; `ostrelle --history A --history B --from --to
// --export` writes exactly what the window's export writes for that range,
// and --summary has each series' figures of the status line.
void TestHistoryWindow::commandLineFormIsTheWindows() {
  QTemporaryDir otherDir;
  THistoryFixture other;
  other.Folder = Std(otherDir.path());
  other.Counts = [](long long m) { return 40.0 + static_cast<double>(m % 5); };
  other.Write(2024, 4, 30, 2);
  THistoryWindow w;
  w.OpenFolders({Folder, other.Folder});
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.SeriesView->count(), 2);
  QVERIFY(w.History()[0].Followed && w.History()[1].Followed);
  QVERIFY(w.ApplyTypedRange("2024/04/30 12:00 - 2024/05/01 12:00"));
  const QString mine = QString::fromStdString(Folder) + "/window.csv";
  w.ExportVisible(Std(mine));

  TCommandLine line;
  line.Mode = TRunMode::HistoryCommand;
  line.HistoryFolders = {Folder, other.Folder};
  line.HistoryFrom = "2024/04/30 12:00";
  line.HistoryTo = "2024/05/01 12:00";
  line.HistoryExport = Std(QString::fromStdString(Folder) + "/command.csv");
  std::ostringstream out, err;
  QCOMPARE(RunHistoryCommand(line, out, err), 0);
  QVERIFY2(err.str().empty(), err.str().c_str());
  const QByteArray exported = ReadAll(QString::fromStdString(line.HistoryExport));
  QCOMPARE(exported, ReadAll(mine));
  QCOMPARE(exported.count('\n'), 2 * 1440);

  line.HistoryExport.clear();
  line.HistorySummary = true;
  std::ostringstream summary;
  QCOMPARE(RunHistoryCommand(line, summary, err), 0);
  const QStringList rows = QString::fromStdString(summary.str()).trimmed().split('\n');
  const QStringList status = w.StatsText().split('\n');
  QCOMPARE(rows.size(), 3);
  QCOMPARE(status.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const QStringList f = rows[i + 1].split('\t');
    QCOMPARE(f[0], QString::fromStdString(w.History()[static_cast<size_t>(i)].Path));
    // lines, mean ± error, min, max, counts, mean uSv/h, dose: as the status line has them
    const QString expected =
        QString("%1: %2 行  平均 %3 ± %4 cpm  最小 %5  最大 %6 cpm  総カウント %7  "
                "平均 %8 uSv/h  積算 %9 uSv")
            .arg(w.Series()[static_cast<size_t>(i)].Name, f[1], f[3], f[4], f[5], f[6], f[2], f[7],
                 f[8]);
    QCOMPARE(status[i], expected);
  }
}

void TestHistoryWindow::pictureHeader_data() {
  LanguageRows();
}

// The saved picture: the plot as drawn under a band with the title, the
// range, the legend and the statistics, the last as the status line has
// them (each line compared with a rendering of the same text).
void TestHistoryWindow::pictureHeader() {
  QFETCH(TLanguage, language);
  QVERIFY(UseLanguage(language));
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  w.SmoothBox->setCurrentIndex(2);
  w.SetAlarmLevels(25, 0);
  const QString png = QString::fromStdString(Folder) + "/picture.png";
  const QFontMetrics metrics(w.font());
  const int line = w.PictureRowHeight();
  const QStringList stats = w.StatsText().split('\n');
  QCOMPARE(stats.size(), 2);
  const int header = 2 * THistoryWindow::PictureMargin + (4 + 2) * line;
  QCOMPARE(w.PictureHeaderHeight(), header);
  // At the plot's own size, to compare it with the plot as drawn.
  w.SavePicture(Std(png), QSize(w.Plot->width(), w.Plot->height() + header));
  const QImage image = QImage(png).convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(image.size(), QSize(w.Plot->width(), w.Plot->height() + header));
  // Below the band, the plot as it is drawn.
  const QImage plot = w.Plot->toPixmap(w.Plot->width(), w.Plot->height()).toImage();
  QCOMPARE(image.copy(0, header, plot.width(), plot.height()),
           plot.convertToFormat(QImage::Format_ARGB32));
  // Each row of the band holds its text.
  auto row = [&](int i) {
    return image.copy(0, THistoryWindow::PictureMargin + i * line, image.width(), line);
  };
  auto rendering = [&](const QString &text, bool bold) {
    QImage strip(image.width(), line, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    QFont font = w.font();
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(
        QPoint(THistoryWindow::PictureMargin, (line - metrics.height()) / 2 + metrics.ascent()),
        text);
    return strip;
  };
  auto blank = [&](const QImage &strip) {
    for (int y = 0; y < strip.height(); ++y)
      for (int x = 0; x < strip.width(); ++x)
        if (strip.pixel(x, y) != qRgb(255, 255, 255))
          return false;
    return true;
  };
  QCOMPARE(row(0), rendering(w.PictureTitle(), true));
  QCOMPARE(row(1), rendering(w.PictureRange(), false));
  QVERIFY(!blank(row(2))); // the legend's swatches and names
  QCOMPARE(row(3), rendering(w.PictureSettings(), false));
  QCOMPARE(row(4), rendering(stats[0], false));
  QCOMPARE(row(5), rendering(stats[1], false));
  QVERIFY(w.PictureRange().contains("2024/05/02 00:00"));
  const auto legend = w.PictureLegend();
  QCOMPARE(legend.size(), size_t(3)); // the folder, the moving average, the alarm level
  QCOMPARE(legend[1].first, w.SmoothBox->currentText());
  QCOMPARE(legend[2].first, w.AlarmName(1, 25));
  QStringList texts = {w.PictureTitle(), w.PictureRange(), w.PictureSettings(), stats[0], stats[1]};
  for (const auto &entry : legend)
    texts << entry.first;
  UseLanguage(TLanguage::Japanese);
  if (language == TLanguage::English)
    for (const QString &t : texts)
      QVERIFY2(!HasJapanese(t), qPrintable(t));
}

// A 1280 x 800 screen at 200 % (QT_SCALE_FACTOR=2) is 640 x 400 of the
// window's pixels, less a panel and the window's frame: the window fits
// there with every control in sight (its rows wrap), none over another, and
// a plot to look at; and it never opens larger than its screen.
void TestHistoryWindow::fitsASmallScreenAtTwiceTheScale() {
  for (TLanguage language : {TLanguage::Japanese, TLanguage::English}) {
    QVERIFY(UseLanguage(language));
    THistoryWindow w;
    w.OpenFolder(Folder);
    w.AddFiles({Folder + "/gone.csv"}); // and its warning row
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
    const QSize screen(1280 / 2, 800 / 2 - 15 - 15); // a panel, a title bar
    QVERIFY2(w.minimumSizeHint().width() <= screen.width(),
             qPrintable(QString::number(w.minimumSizeHint().width())));
    w.resize(screen);
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), screen);
    std::vector<QWidget *> controls;
    for (QWidget *child : w.findChildren<QWidget *>())
      if (child->isVisible() &&
          (qobject_cast<QAbstractButton *>(child) || qobject_cast<QComboBox *>(child) ||
           qobject_cast<QLineEdit *>(child)))
        controls.push_back(child);
    QVERIFY(controls.size() >= 14);
    for (QWidget *c : controls) {
      const QRect at(c->mapTo(&w, QPoint(0, 0)), c->size());
      QVERIFY2(w.rect().contains(at),
               qPrintable(c->objectName() + " " + c->property("text").toString()));
      QVERIFY2(c->width() >= std::min(c->minimumSizeHint().width(), c->maximumWidth()),
               qPrintable(c->property("text").toString()));
      for (QWidget *other : controls)
        if (other != c && !c->isAncestorOf(other) && !other->isAncestorOf(c))
          QVERIFY2(!at.intersects(QRect(other->mapTo(&w, QPoint(0, 0)), other->size())),
                   qPrintable(c->property("text").toString() + " / " +
                              other->property("text").toString()));
    }
    const QRect plot(w.Plot->mapTo(&w, QPoint(0, 0)), w.Plot->size());
    QVERIFY2(w.Plot->height() >= 120, qPrintable(QString::number(w.Plot->height())));
    QVERIFY(w.rect().contains(plot));
    for (QWidget *row : {static_cast<QWidget *>(w.StatusBar), w.NoticeRow}) {
      QVERIFY(row->isVisible());
      QVERIFY(w.rect().contains(QRect(row->mapTo(&w, QPoint(0, 0)), row->size())));
      QVERIFY(!plot.intersects(QRect(row->mapTo(&w, QPoint(0, 0)), row->size())));
    }
  }
  QVERIFY(UseLanguage(TLanguage::Japanese));
  // Opened on a screen smaller than its first size, or than the size kept
  // in the settings file, it takes the screen's room.
  WriteBytes(QString::fromStdString(SettingsFilePath()),
             "[History]\r\nWidth=5000\r\nHeight=4000\r\n");
  THistoryWindow big;
  const QSize room = big.screen()->availableGeometry().size();
  QVERIFY(big.width() <= room.width() && big.height() <= room.height());
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
