// What the main window shows of each processed second, with a driven clock:
// the status bar, the graph painted only while the window is shown, and the
// notice over the graph while log lines are held.
#include <QtTest>

#include "LinkFixture.h"
#include "app/Graph.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "settings/IniFile.h"

namespace {
TDateTime Clock = 0;
TDateTime At(int h, int n, int s, int ms = 0) {
  return EncodeDateTime(2026, 12, 16, h, n, s, ms);
}
} // namespace

// The regions of the paint events each watched widget received.
class TPaintRecorder : public QObject {
public:
  QHash<QObject *, QRegion> Painted;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      Painted[watched] += static_cast<QPaintEvent *>(event)->region();
    return false;
  }
};

class TestTimer : public QObject {
  Q_OBJECT

  std::vector<QString> Boxes;
  std::unique_ptr<TSettingsFile> Ini;
  QTemporaryDir Dir;

  void Queue(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
      MainForm->Monitor.QueueCount(v);
  }
  void Second(TDateTime t) {
    Clock = t;
    MainForm->Monitor.TimerTimer();
  }
  QString Panel(int i) { return MainForm->StatusBar->PanelText(i); }

private slots:
  void initTestCase() {
    SetClockForTesting([] { return Clock; });
  }
  void cleanupTestCase() { SetClockForTesting({}); }

  void init() {
    Boxes.clear();
    SetMessageBoxHook(
        [this](const QString &t, const QString &, TMessageIcon) { Boxes.push_back(t); });
    Ini = std::make_unique<TSettingsFile>("[Window]\n[Logging]\nSave=0\n");
    MainForm = new TMainForm;
    // The state a connect leaves behind.
    MainForm->Monitor.AssumeConnected(TIniFile(SettingsFilePath()), false);
  }
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    Ini.reset();
    SetMessageBoxHook({});
  }

  // The status bar shows each second's values, and the graph its cpm.
  void panelsShowTheSecond() {
    MainForm->Monitor.Measurement().Coefficient = 0.01;
    MainForm->Monitor.Measurement().BackGround = 10;
    Queue({1000});
    Second(At(12, 0, 5, 500));
    QCOMPARE(Panel(0), QStringLiteral("12:00:05"));
    QCOMPARE(Panel(1), QStringLiteral("1000"));
    QCOMPARE(Panel(2), QStringLiteral("0 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.000 uSv/h"));
    Queue({1003});
    Second(At(12, 0, 6));
    // 3 / 15.5 x 60 = 11.6 cpm; (11.6 - 10) x 0.01
    QCOMPARE(Panel(1), QStringLiteral("1003"));
    QCOMPARE(Panel(2), QStringLiteral("12 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.016 uSv/h"));
  }

  // A day's file that cannot be written (a folder stands in its place) holds
  // the lines, and the window says so over the graph, without a message box,
  // until they are written again.
  void heldLinesAreShownUntilWritten() {
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->Monitor.Measurement().SaveState = TSaveState::FullLineNext;
    MainForm->Monitor.Measurement().Folder = Dir.filePath("held").toStdString();
    const QString day = Dir.filePath("held/20261216.csv");
    QVERIFY(QDir().mkpath(day));
    uint32_t count = 0;
    const auto minutes = [&](int from, int to) {
      for (int n = from; n < to; ++n)
        for (int s = 0; s < 60; s += 20) {
          Queue({count += 20});
          Second(At(12, n, s));
        }
    };
    Queue({count});
    Second(At(11, 59, 30));
    QVERIFY(!MainForm->LogHoldText->isVisible());
    minutes(0, 2); // two lines held
    QCOMPARE(MainForm->Monitor.Backlog().Waiting(), size_t(2));
    QVERIFY(MainForm->LogHoldText->isVisible());
    // How many wait (counted on as they come), why, the file, what to do.
    const QStringList lines = MainForm->LogHoldText->text().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("ログ保留中 (2 行): 同じ名前のフォルダがあります"));
    QVERIFY2(lines[1].endsWith(QStringLiteral("20261216.csv")), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("それを移すか、[Logging] Folder を変えてください"));
    QCOMPARE(MainForm->LogHoldText->toolTip(),
             QStringLiteral("ログファイルに書き込めません: ") + day +
                 QStringLiteral(": 同じ名前のフォルダがあります\n"
                                "書き込めるようになるまで行を保留します (2 行が待っています)\n"
                                "それを移すか、[Logging] Folder を変えてください (Folder "
                                "を変えたら接続し直してください)"));
    QVERIFY(Boxes.empty());

    QVERIFY(QDir().rmdir(day));
    minutes(2, 3);
    QCOMPARE(MainForm->Monitor.Backlog().Waiting(), size_t(0));
    QVERIFY(!MainForm->LogHoldText->isVisible());
    QFile log(day);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count("\r\n"), 3);
    QVERIFY(Boxes.empty());
  }

  // A second repaints the graph and the panels whose text changed, nothing
  // else of the window.
  void secondRepaintsOnlyTheGraphAndChangedPanels() {
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    Queue({0});
    Second(At(12, 0, 0));
    Second(At(12, 0, 1));
    QCoreApplication::processEvents();

    TPaintRecorder recorder;
    MainForm->installEventFilter(&recorder);
    for (int i = 0; i < 4; ++i)
      MainForm->StatusBar->Panel(i)->installEventFilter(&recorder);
    Second(At(12, 0, 2)); // only the time of day changes
    QCoreApplication::processEvents();
    const QRect graph(GraphLeft, GraphTop, GraphImageWidth, GraphImageHeight);
    QVERIFY(recorder.Painted.contains(MainForm));
    QVERIFY(recorder.Painted.contains(MainForm->StatusBar->Panel(0)));
    for (int i = 1; i < 4; ++i)
      QVERIFY(!recorder.Painted.contains(MainForm->StatusBar->Panel(i)));
    const QRect panel0(MainForm->StatusBar->Panel(0)->mapTo(MainForm, QPoint(0, 0)),
                       MainForm->StatusBar->Panel(0)->size());
    QVERIFY((recorder.Painted[MainForm] - QRegion(graph) - QRegion(panel0)).isEmpty());
    QVERIFY(recorder.Painted[MainForm].contains(graph));
  }

  void noPaintingWhileInTheTray() {
    const QColor background = MainForm->palette().color(QPalette::Window);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->TrayIcon->setVisible(true);
    Queue({0});
    Second(At(12, 0, 0));
    Queue({100});
    Second(At(12, 0, 1));
    QCOMPARE(MainForm->GraphPicture().pixelColor(0, 72), background);
    MainForm->TrayIcon->setVisible(false);
    Second(At(12, 0, 2));
    QVERIFY(MainForm->GraphPicture().pixelColor(0, 72) != background); // grid drawn
    QCOMPARE(MainForm->Monitor.Measurement().ViewData.Data.size(), size_t(3));
  }
};

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
