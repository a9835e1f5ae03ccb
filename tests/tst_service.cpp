// The real program as a service runs it (--headless, no display): one
// program per settings file and per log folder, settings files it reads in
// any of their encodings or refuses with a line, a port it is never left to
// guess, and a wait for the counter that it says.
#include <QProcess>
#include <QStringDecoder>
#include <QtTest>
#include <algorithm>
#include <csignal>

#include "LinkFixture.h"
#include "ServiceEnvironment.h"

namespace {
int Identifies(const TSimCounter &sim) {
  int n = 0;
  for (const TTraceEntry &e : sim.Trace())
    n += e.Byte == '@';
  return n;
}

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path.toStdString());
  f.write(bytes);
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text in UTF-16BE, without a byte-order mark.
QByteArray Utf16Be(const QString &text) {
  QByteArray bytes;
  for (QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() >> 8));
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
  }
  return bytes;
}

// A running copy of the program with its settings file beside it.
struct TProgram {
  QTemporaryDir Dir;
  QString Exe, Ini;
  QProcess Process;
  TProgram() : Exe(ProgramCopyIn(Dir)), Ini(Exe + QStringLiteral(".ini")) {}
  void Start(const QByteArray &settings) {
    WriteFile(Ini, settings);
    Process.setProcessEnvironment(ServiceEnvironment());
    Process.start(Exe, {QStringLiteral("--headless")});
  }
  // Standard error so far, read without waiting.
  QString Said() {
    Err += QString::fromUtf8(Process.readAllStandardError());
    return Err;
  }
  int Count(const QString &text) { return static_cast<int>(Said().count(text)); }
  bool Finish(int ms = 30000) { return Process.waitForFinished(ms); }
  void Terminate() {
    if (Process.state() == QProcess::Running)
      ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
  }
  ~TProgram() {
    Terminate();
    Process.waitForFinished(30000);
  }
  QString Err;
};
} // namespace

class TestService : public QObject {
  Q_OBJECT

private slots:
  // A second program on the settings file, or on the log folder, of one
  // that runs is refused before it touches the port, the journal or a log
  // file: one line naming the file or folder and the first one's PID, status
  // 1. The first runs on and logs every minute.
  void secondProgramIsRefused_data() {
    QTest::addColumn<bool>("sameSettings");
    QTest::newRow("the same settings file") << true;
    QTest::newRow("the same log folder") << false;
  }
  void secondProgramIsRefused() {
    QFETCH(bool, sameSettings);
    TSimFixture counter, other;
    TSimOptions o;
    o.TickIntervalMs = 250;
    QVERIFY(counter.Start(o));
    QVERIFY(other.Start(o));
    QTemporaryDir logs;
    const auto settings = [&](const std::string &device) {
      return "[Port]\nDevice=" + QByteArray::fromStdString(device) +
             "\nReconnect=1\n[Logging]\nSave=1\nFolder=" + logs.path().toUtf8() + "\n";
    };
    TProgram first;
    QVERIFY(!first.Exe.isEmpty());
    first.Start(settings(counter.Link));
    QTRY_VERIFY_WITH_TIMEOUT(Identifies(*counter.Sim) == 1 && counter.Sim->Trace().size() >= 4,
                             20000);
    const QString pid = QString::number(first.Process.processId());

    QProcess second;
    second.setProcessEnvironment(ServiceEnvironment());
    std::unique_ptr<TProgram> secondCopy;
    QString place;
    if (sameSettings) {
      place = first.Ini;
      second.start(first.Exe, {QStringLiteral("--headless")});
    } else {
      place = logs.path();
      secondCopy = std::make_unique<TProgram>();
      WriteFile(secondCopy->Ini, settings(other.Link));
      second.start(secondCopy->Exe, {QStringLiteral("--headless")});
    }
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QStringList said = QString::fromUtf8(second.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(place) && said[0].contains(QStringLiteral("PID ") + pid),
             qPrintable(said[0]));
    QVERIFY(other.Sim->Trace().empty()); // its port was never asked anything
    QCOMPARE(Identifies(*counter.Sim), 1);

    // The first one goes on: the next minute's line is written.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(logs.path()).entryList({"*.csv"}, QDir::Files).isEmpty(), 75000);
    QCOMPARE(first.Process.state(), QProcess::Running);
    first.Terminate();
    QVERIFY(first.Finish());
    QCOMPARE(first.Process.exitCode(), 0);
  }

  // What the program refuses to start on, with one line each and status 1,
  // and a settings file in another encoding read and written back in it.
  void refusedAtStart_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("said"); // a part of the line said
    QTest::newRow("no port set") << QByteArray("[Logging]\nSave=0\n")
                                 << QStringLiteral("設定されていません: [Port] Device");
    QTest::newRow("UTF-32") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8) << QStringLiteral("UTF-32");
  }
  void refusedAtStart() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, said);
    TProgram program;
    program.Start(settings);
    QVERIFY(program.Finish());
    QCOMPARE(program.Process.exitCode(), 1);
    const QStringList lines = program.Said().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(said), qPrintable(lines[0]));
    if (said == QStringLiteral("UTF-32"))
      QVERIFY2(lines[0].contains(program.Ini), qPrintable(lines[0]));
    QCOMPARE(ReadFile(program.Ini), settings); // nothing written back
  }

  void utf16BigEndianWithoutMarkAndCrOnly() {
    TProgram program;
    const QString missing = program.Dir.filePath(QStringLiteral("no-counter"));
    const QString text = "[Port]\rDevice=" + missing + "\r[Logging]\rSave=0\r";
    program.Start(Utf16Be(text));
    QVERIFY(program.Finish());
    QCOMPARE(program.Process.exitCode(), 1); // no counter and no reconnect
    // The device named was read from the file: that is the port it tried.
    QVERIFY2(program.Said().contains(missing), qPrintable(program.Said()));
    // Written back in the file's own encoding and line ends: the port's
    // position added to its section, every other byte as it was.
    auto decode = QStringDecoder(QStringDecoder::Utf16BE);
    QString back = decode(ReadFile(program.Ini));
    back.remove(QRegularExpression(QStringLiteral("COM=\\d+\r")));
    QCOMPARE(back, text);
  }

  // With Port/Reconnect the program waits for a counter that is not there,
  // and says so once, at once; a counter that appears is connected. A run
  // without a window writes no window position.
  void saysOnceWhileItWaits() {
    TProgram program;
    TSimFixture counter;
    const QString path = QString::fromStdString(program.Dir.filePath("later").toStdString());
    program.Start("[Port]\nDevice=" + path.toUtf8() + "\nReconnect=1\n[Logging]\nSave=0\n");
    QTRY_VERIFY_WITH_TIMEOUT(program.Count(path) == 1, 10000);
    QVERIFY2(program.Said().contains(QStringLiteral("を待っています")), qPrintable(program.Err));
    QTest::qWait(3500); // several tries, each failing alike
    QCOMPARE(program.Count(path), 1);

    TSimOptions o;
    o.LinkPath = path.toStdString();
    o.TickIntervalMs = 250;
    counter.Sim = std::make_unique<TSimCounter>(o);
    QVERIFY(counter.Sim->Start());
    QTRY_VERIFY_WITH_TIMEOUT(Identifies(*counter.Sim) == 1 && counter.Sim->Trace().size() >= 4,
                             20000);
    program.Terminate();
    QVERIFY(program.Finish());
    QCOMPARE(program.Process.exitCode(), 0);
    QCOMPARE(program.Count(path), 1);
    const QByteArray after = ReadFile(program.Ini);
    QVERIFY2(!after.contains("[Window]") && !after.contains("Top=") && after.contains("COM="),
             after.constData());
  }
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
