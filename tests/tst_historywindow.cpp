// The history window under the offscreen platform, on generated folders of
// daily files.
#include <QtTest>

#include <QWheelEvent>

#include "HistoryFixture.h"
#include "app/IniFile.h"
#include "app/Language.h"
#include "history/HistoryPlot.h"
#include "history/HistoryWindow.h"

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
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.windowTitle(), QString("履歴"));
  QCOMPARE(w.Store().Points().size(), size_t(Lines));
  QVERIFY(w.Progress->isHidden());
  // The whole history is shown first.
  QCOMPARE(w.VisibleRange().lower, WallClockSeconds(2024, 4, 28, 0, 1));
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
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  QVERIFY(w.StatsText().startsWith(QString("1441 行")));
  QTest::mouseClick(w.AllButton, Qt::LeftButton);
  QCOMPARE(w.VisibleRange().lower, w.Store().FirstTime());
  QCOMPARE(w.VisibleRange().upper, last);
}

void TestHistoryWindow::logScaleToggle() {
  THistoryWindow w;
  w.OpenFolder(Folder);
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear);
  QCOMPARE(w.LogCheck->text(), QString("対数目盛"));
  QTest::mouseClick(w.LogCheck, Qt::LeftButton);
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
  QVERIFY(w.Plot->yAxis->range().lower > 0);
  QTest::mouseClick(w.LogCheck, Qt::LeftButton);
  QCOMPARE(w.Plot->yAxis->scaleType(), QCPAxis::stLinear);
  QCOMPARE(w.Plot->yAxis->range().lower, 0.0);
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
  w.AddFiles({Folder + "/gone.csv"});
  QTRY_VERIFY_WITH_TIMEOUT(!w.Loading(), 60000);
  QVERIFY(w.FailedFilesText().contains("gone.csv"));
  QVERIFY(w.FailedLabel->text().contains("gone.csv"));
  // Everything still works.
  QTest::mouseClick(w.DayButton, Qt::LeftButton);
  QTest::mouseClick(w.LogCheck, Qt::LeftButton);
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
  QCOMPARE(lines.size(), 10 + 1); // 12:00 to 12:09, and the empty rest after the last CR LF
  QVERIFY(lines[0].startsWith(",11:59,"));
  QVERIFY(lines[9].startsWith(",12:08,"));
  const QString png = QString::fromStdString(Folder) + "/plot.png";
  w.SavePicture(Std(png));
  QImage image(png);
  QVERIFY(!image.isNull());
  QCOMPARE(image.size(), w.Plot->size());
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
    w.resize(950, 600);
    w.move(40, 30);
    w.show();
    w.close();
  }
  const QByteArray after = ReadAll(ini);
  QVERIFY(after.startsWith(original));
  TIniFile file(Std(ini));
  QCOMPARE(file.ReadInteger("History", "Width", 0), 950);
  QCOMPARE(file.ReadInteger("History", "Height", 0), 600);
  QCOMPARE(file.ReadInteger("Window", "Top", 0), 5);
  THistoryWindow again;
  QCOMPARE(again.size(), QSize(950, 600));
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
  QTest::addColumn<TLanguage>("language");
  QTest::newRow("Japanese") << TLanguage::Japanese;
  QTest::newRow("English") << TLanguage::English;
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

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
