// The per-second processing of the main window with a driven clock: queue
// drain, rates, status bar, minute samples, log lines, the folder error and
// painting only while the window is shown.
#include <QtTest>

#include "LinkFixture.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "measure/Graph.h"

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
      MainForm->Geiger.Ticks.push_back(v);
  }
  void Second(TDateTime t) {
    Clock = t;
    MainForm->TimerTimer();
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
    Ini = std::make_unique<TSettingsFile>("[Window]\n");
    MainForm = new TMainForm;
    // The state a connect leaves behind.
    MainForm->AverageData.Reset(60);
    MainForm->ViewData.Reset(60);
    MainForm->SecondData.Reset(60);
    MainForm->SaveData.Reset(1);
    MainForm->SaveState = 0;
    MainForm->YStep = 1.0;
    MainForm->Timer->Tag = 1;
    MainForm->Button->setText(QStringLiteral("切断"));
    MainForm->Geiger.Connected = 1;
  }
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    Ini.reset();
    SetMessageBoxHook({});
  }

  void firstValueIsTheBaseline() {
    Queue({1000});
    Second(At(12, 0, 5, 500));
    QCOMPARE(MainForm->Timer->interval(), 500);
    QCOMPARE(Panel(0), QStringLiteral("12:00:05"));
    QCOMPARE(Panel(1), QStringLiteral("1000"));
    QCOMPARE(Panel(2), QStringLiteral("0 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.000 uSv/h"));
    QCOMPARE(MainForm->Timer->Tag, 0);
    QCOMPARE(MainForm->LastCount, 1000u);
    QCOMPARE(MainForm->SecondData.Data.size(), size_t(1));
    QCOMPARE(MainForm->SecondData.Data[0].Value, 0.0);
  }

  void earlyEventInTheSameSecondDoesNothing() {
    Queue({1000});
    Second(At(12, 0, 5, 0));
    Queue({1003});
    Second(At(12, 0, 5, 998));
    QCOMPARE(MainForm->Timer->interval(), 2);
    QCOMPARE(MainForm->SecondData.Data.size(), size_t(1));
    QCOMPARE(MainForm->Geiger.Ticks.size(), size_t(1)); // left for the next second
  }

  void queuedValuesMakeOneSample() {
    Queue({95});
    Second(At(12, 0, 0));
    Queue({100, 103, 110});
    Second(At(12, 0, 1));
    QCOMPARE(MainForm->SecondData.Data.back().Value, 15.0);
    QCOMPARE(Panel(1), QStringLiteral("110"));
    // 15 counts over two samples, damped: 15 / 15.5 x 60.
    QCOMPARE(Panel(2), QStringLiteral("58 cpm"));
  }

  void doseRateFromTheCountRate() {
    MainForm->Coefficient = 0.01;
    MainForm->BackGround = 10;
    Queue({0});
    Second(At(12, 0, 0));
    Queue({3});
    Second(At(12, 0, 1));
    // 3 / 15.5 x 60 = 11.6 cpm; (11.6 - 10) x 0.01
    QCOMPARE(Panel(2), QStringLiteral("12 cpm"));
    QCOMPARE(Panel(3), QStringLiteral("0.016 uSv/h"));
    MainForm->BackGround = 100;
    Second(At(12, 0, 2));
    QCOMPARE(Panel(3), QStringLiteral("0.000 uSv/h"));
  }

  void wrapIsAcceptedAndBackwardsDisconnects() {
    Queue({4294967290u});
    Second(At(12, 0, 0));
    Queue({5});
    Second(At(12, 0, 1));
    QCOMPARE(MainForm->SecondData.Data.back().Value, 11.0);

    MainForm->LastCount = 1000;
    Queue({10});
    const size_t samples = MainForm->SecondData.Data.size();
    Second(At(12, 0, 2));
    QCOMPARE(MainForm->SecondData.Data.size(), samples);
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    QCOMPARE(int(MainForm->Geiger.Connected), 0);
    QVERIFY(Boxes.empty());
  }

  void minuteSampleAndLogLine() {
    MainForm->SaveState = 1;
    MainForm->Folder = (Dir.path() + "/logs").toStdString();
    Queue({500});
    Second(At(12, 0, 30));
    for (int s = 31; s <= 60; ++s) {
      Queue({500u + static_cast<uint32_t>(s - 30)});
      Second(s < 60 ? At(12, 0, s) : At(12, 1, 0));
    }
    QCOMPARE(MainForm->SaveData.StartTime, At(12, 1, 0));
    QCOMPARE(MainForm->SaveData.StartCount, 530.0);
    QFile log(Dir.path() + "/logs/20261216.csv");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(),
             QByteArray("2026/12/16,12:00,0,2026/12/16,12:01,30,,,30.0,0,0,0.000\r\n"));
  }

  // The clock set back while logging, one count a second: no
  // line ends before it starts, and every count is in exactly one line (a
  // line's start count plus its counts is the next line's start count).
  void clockJumps_data() {
    QTest::addColumn<int>("saveMinute");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("jumpAt"); // last second before the jump
    QTest::addColumn<QDateTime>("jumpTo"); // first second after it
    QTest::addColumn<QDateTime>("until");
    const QDate d16(2026, 12, 16), d17(2026, 12, 17);
    QTest::newRow("back 90 s across midnight")
        << 1 << QDateTime(d16, QTime(23, 57, 30)) << QDateTime(d17, QTime(0, 0, 20))
        << QDateTime(d16, QTime(23, 58, 50)) << QDateTime(d17, QTime(0, 3, 0));
    QTest::newRow("back one hour")
        << 1 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 3, 10))
        << QDateTime(d16, QTime(9, 3, 10)) << QDateTime(d16, QTime(9, 6, 0));
    QTest::newRow("back 5 min in a 10 min period")
        << 10 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 18, 30))
        << QDateTime(d16, QTime(10, 13, 31)) << QDateTime(d16, QTime(10, 30, 0));
    QTest::newRow("back 12 min across a period end")
        << 10 << QDateTime(d16, QTime(10, 0, 30)) << QDateTime(d16, QTime(10, 18, 30))
        << QDateTime(d16, QTime(10, 6, 31)) << QDateTime(d16, QTime(10, 30, 0));
  }
  void clockJumps() {
    QFETCH(int, saveMinute);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, jumpAt);
    QFETCH(QDateTime, jumpTo);
    QFETCH(QDateTime, until);
    auto encode = [](const QDateTime &t) {
      return EncodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                            t.time().minute(), t.time().second());
    };
    MainForm->SaveState = 1;
    MainForm->SaveData.Reset(static_cast<uint32_t>(saveMinute));
    QTemporaryDir folder;
    MainForm->Folder = folder.path().toStdString();
    uint32_t count = 1000;
    auto run = [&](QDateTime a, const QDateTime &b) {
      for (; a <= b; a = a.addSecs(1)) {
        Queue({count++});
        Second(encode(a));
      }
    };
    run(from, jumpAt);
    run(jumpTo, until);

    struct TLine {
      QString Start, End;
      double StartCount, Counts;
    };
    std::vector<TLine> lines;
    const QDir logs(folder.path());
    for (const QString &name : logs.entryList({"*.csv"}, QDir::Files)) {
      QFile f(logs.filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> x = line.trimmed().split(',');
        if (x.size() < 6)
          continue;
        lines.push_back({x[0] + " " + x[1], x[3] + " " + x[4], x[2].toDouble(), x[5].toDouble()});
      }
    }
    QVERIFY(lines.size() >= 3);
    std::sort(lines.begin(), lines.end(),
              [](const TLine &a, const TLine &b) { return a.StartCount < b.StartCount; });
    for (const TLine &line : lines)
      QVERIFY2(line.End >= line.Start, qPrintable(line.Start + " ... " + line.End));
    // The first line starts before the first count is known; from the
    // second on the chain is exact, up to the period now running.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
      QCOMPARE(lines[i].StartCount + lines[i].Counts, lines[i + 1].StartCount);
    QCOMPARE(lines.back().StartCount + lines.back().Counts, MainForm->SaveData.StartCount);
    QCOMPARE(MainForm->SaveData.StartCount, double(MainForm->LastCount));
  }

  // The program stopped for longer than a second across a minute boundary
  // (and a period end): the counter counts on, one count a second, and what
  // came meanwhile falls into the next processed second. Every line and
  // every scheduled summary then holds each minute once, and its rate is its
  // counts over the minutes it spans: 60 cpm, 0.600 uSv/h.
  void skippedMinuteBoundary_data() {
    QTest::addColumn<int>("saveMinute");
    QTest::addColumn<QTime>("stopAt"); // last second processed before the stop
    QTest::addColumn<QTime>("resumeAt");
    QTest::addColumn<QString>("skippedEnd"); // the line that covers the skipped boundary
    QTest::newRow("1 min, boundary") << 1 << QTime(9, 22, 59) << QTime(9, 23, 13) << "09:22-09:24";
    QTest::newRow("1 min, two boundaries")
        << 1 << QTime(9, 22, 30) << QTime(9, 24, 10) << "09:22-09:25";
    QTest::newRow("2 min, boundary mid-period")
        << 2 << QTime(9, 22, 59) << QTime(9, 23, 2) << "09:22-09:24";
    QTest::newRow("2 min, period end") << 2 << QTime(9, 23, 59) << QTime(9, 24, 5) << "09:22-09:26";
    QTest::newRow("3 min, period end and the boundary after")
        << 3 << QTime(9, 23, 50) << QTime(9, 25, 1) << "09:21-09:27";
  }
  void skippedMinuteBoundary() {
    QFETCH(int, saveMinute);
    QFETCH(QTime, stopAt);
    QFETCH(QTime, resumeAt);
    QFETCH(QString, skippedEnd);
    QTemporaryDir folder;
    const QString out = folder.filePath("summaries.txt");
    const QString script = folder.filePath("summary.sh");
    {
      QFile f(script);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out.toUtf8() + "'\n");
      f.close();
      QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    MainForm->SaveState = 1;
    MainForm->Coefficient = 0.01;
    MainForm->Folder = (folder.path() + "/logs").toStdString();
    MainForm->SaveData.Reset(static_cast<uint32_t>(saveMinute));
    MainForm->Schedules.resize(1);
    MainForm->Schedules[0].Reset(static_cast<uint32_t>(saveMinute));
    MainForm->Schedules[0].Command = script.toStdString();

    uint32_t count = 1000;
    for (QTime t(9, 20, 0); t <= QTime(9, 30, 0); t = t.addSecs(1)) {
      Queue({count++}); // the counter counts on while the program is stopped
      if (t <= stopAt || t >= resumeAt)
        Second(At(t.hour(), t.minute(), t.second()));
    }

    // "start-end" of a line's period, its start count, counts, rate and dose.
    struct TLine {
      QString Period;
      double StartCount, Counts;
      QString Cpm, Dose;
    };
    auto parse = [](const QString &text) {
      const QStringList f = text.split(QLatin1Char(','));
      return f.size() == 12
                 ? TLine{f[1] + '-' + f[4], f[2].toDouble(), f[5].toDouble(), f[8], f[11]}
                 : TLine{text, 0, 0, {}, {}};
    };
    auto check = [&](const QStringList &texts) {
      std::vector<TLine> lines;
      for (const QString &t : texts)
        lines.push_back(parse(t));
      QVERIFY(lines.size() >= 3);
      bool covered = false;
      // The first line starts at the connect, before the first count.
      for (size_t i = 1; i < lines.size(); ++i) {
        const TLine &l = lines[i];
        const QTime from = QTime::fromString(l.Period.left(5), "hh:mm");
        const QTime to = QTime::fromString(l.Period.mid(6), "hh:mm");
        QVERIFY2(from.isValid() && to.isValid(), qPrintable(l.Period));
        QCOMPARE(l.Counts, 60.0 * (from.secsTo(to) / 60));
        QCOMPARE(l.Cpm, QStringLiteral("60.0"));
        QCOMPARE(l.Dose, QStringLiteral("0.600"));
        if (i + 1 < lines.size())
          QCOMPARE(l.StartCount + l.Counts, lines[i + 1].StartCount);
        covered = covered || l.Period == skippedEnd;
      }
      QVERIFY2(covered, qPrintable(texts.join('\n')));
    };
    QFile log(folder.path() + "/logs/20261216.csv");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList logLines =
        QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    check(logLines);
    if (QTest::currentTestFailed())
      return;
    // The scheduled summaries are the same lines. Each is a program of its
    // own, started one after another, so they may finish in any order.
    QStringList sortedLogLines = logLines;
    sortedLogLines.sort();
    const auto summaries = [&] {
      QFile f(out);
      QStringList lines =
          QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray())
              .split('\n', Qt::SkipEmptyParts);
      lines.sort();
      return lines;
    };
    QTRY_COMPARE(summaries(), sortedLogLines);
  }

  void folderErrorEndsTheConnection() {
    MainForm->SaveState = 1;
    MainForm->Folder = (Dir.path() + "/no/such").toStdString();
    Queue({1});
    Second(At(12, 0, 59));
    const TDateTime start = MainForm->SaveData.StartTime;
    Second(At(12, 1, 0));
    QCOMPARE(Boxes, std::vector<QString>{
                        QStringLiteral("指定されたフォルダが作成できません\n") + Dir.path() +
                        QStringLiteral("/no/such: 作成する場所のフォルダがありません")});
    QCOMPARE(MainForm->SaveData.StartTime, start); // the period did not advance
    QVERIFY(MainForm->IdThreadComponent->Terminated());
  }

  // A day's file that cannot be written (a folder stands in its place) holds
  // the lines, and the window says so over the graph, without a message box,
  // until they are written again.
  void heldLinesAreShownUntilWritten() {
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->SaveState = 1;
    MainForm->Folder = Dir.filePath("held").toStdString();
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
    QCOMPARE(MainForm->LogBacklog.Waiting(), size_t(2));
    QVERIFY(MainForm->LogHoldText->isVisible());
    QVERIFY2(MainForm->LogHoldText->text().startsWith(
                 QStringLiteral("ログを保留中: 同じ名前のフォルダがあります\n")),
             qPrintable(MainForm->LogHoldText->text()));
    QVERIFY(MainForm->LogHoldText->text().endsWith(QStringLiteral("20261216.csv")));
    QCOMPARE(MainForm->LogHoldText->toolTip(),
             QStringLiteral("ログファイルに書き込めません: ") + day +
                 QStringLiteral(": 同じ名前のフォルダがあります\n"
                                "書き込めるようになるまで行を保留します"));
    QVERIFY(Boxes.empty());

    QVERIFY(QDir().rmdir(day));
    minutes(2, 3);
    QCOMPARE(MainForm->LogBacklog.Waiting(), size_t(0));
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
    QCOMPARE(MainForm->GraphImage->pixelColor(0, 72), background);
    MainForm->TrayIcon->setVisible(false);
    Second(At(12, 0, 2));
    QVERIFY(MainForm->GraphImage->pixelColor(0, 72) != background); // grid drawn
    QCOMPARE(MainForm->ViewData.Data.size(), size_t(3));
  }
};

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
