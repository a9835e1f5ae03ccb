// The real program run as a service would run it: --headless, no display,
// its own settings file beside a copy of the executable, the simulated
// counter on a pseudo-terminal that goes away and comes back.
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "LinkFixture.h"
#include "ServiceEnvironment.h"

namespace {
QStringList Lines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList LogLines(const QString &folder) {
  QStringList lines;
  for (const QString &name : QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files))
    lines += Lines(folder + '/' + name);
  return lines;
}

int Identifies(const TSimCounter &sim) {
  int n = 0;
  for (const TTraceEntry &e : sim.Trace())
    n += e.Byte == '@';
  return n;
}
} // namespace

class TestHeadless : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  QString Exe, IniPath;

  void StartProgram(QProcess &p) {
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(Exe, {QStringLiteral("--headless")});
    QVERIFY(p.waitForStarted());
  }

  // The program run as the unprivileged user nobody, where files and
  // folders of the super-user can be out of its reach; false when that
  // cannot be done here.
  bool StartAsNobody(QProcess &p, const QStringList &args) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
      return false;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(QStringLiteral("setpriv"),
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", Exe} + args);
    return p.waitForStarted();
  }

private slots:
  void initTestCase() {
    Exe = ProgramCopyIn(Dir);
    QVERIFY(!Exe.isEmpty());
    IniPath = Exe + ".ini";
    // Another user may run the program copy and read its settings file.
    QVERIFY(QFile::setPermissions(Dir.path(), QFile::permissions(Dir.path()) | QFile::ReadOther |
                                                  QFile::ExeOther));
  }

  // The message names each place looked at with why no file is there, and
  // the sample to copy when there is one; a line each, the first with its
  // caption, in the locale's language (English under ctest's C locale).
  void missingSettingsFileEndsWithStatus1_data() {
    QTest::addColumn<QString>("config"); // --config, in the folder; empty: the usual places
    QTest::addColumn<bool>("sample");    // a source tree's sample above the program
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QStringList>("expected"); // FOLDER: the program's, USER: the user's place
    const QString head = QStringLiteral("Environment error: Cannot read the settings file");
    QTest::newRow("no file, no sample")
        << "" << false << false
        << QStringList{head, "  Looked in:", "    FOLDER/ostrelle.ini: missing",
                       "    USER: missing",
                       "  No sample settings file was found: write one in one of them as the "
                       "README's Settings section describes"};
    QTest::newRow("no file, a sample")
        << "" << true << false
        << QStringList{
               head, "  Looked in:", "    FOLDER/ostrelle.ini: missing", "    USER: missing",
               "  Copy the sample FOLDER/docs/ostrelle.sample.ini to one of them and edit it"};
    QTest::newRow("--config in a folder that may not be entered")
        << "locked/ostrelle.ini" << true << true
        << QStringList{head, "  Looked in:", "    FOLDER/locked/ostrelle.ini: not readable",
                       "  Copy the sample FOLDER/docs/ostrelle.sample.ini there and edit it"};
  }
  void missingSettingsFileEndsWithStatus1() {
    QFETCH(QString, config);
    QFETCH(bool, sample);
    QFETCH(bool, asNobody);
    QFETCH(QStringList, expected);
    QFile::remove(IniPath);
    const QString folder = QFileInfo(Exe).absolutePath();
    const QString samplePath = folder + "/docs/ostrelle.sample.ini";
    if (sample) {
      QVERIFY(QDir().mkpath(folder + "/docs"));
      QVERIFY(QFile(samplePath).open(QIODevice::WriteOnly));
    }
    const auto noSample = qScopeGuard([&] { QDir(folder + "/docs").removeRecursively(); });
    if (asNobody) {
      QVERIFY(QDir().mkpath(folder + "/locked"));
      QVERIFY(QFile::setPermissions(folder + "/locked",
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QProcess p;
    QStringList args{QStringLiteral("--headless")};
    if (!config.isEmpty())
      args << QStringLiteral("--config") << folder + '/' + config;
    if (asNobody) {
      if (!StartAsNobody(p, args))
        QSKIP("needs the super-user and setpriv to run the program as another user");
    } else {
      p.setProcessEnvironment(ServiceEnvironment());
      p.start(Exe, args);
    }
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // Qt may add warnings of its own; the message's lines follow one another.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString user =
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/ostrelle/ostrelle.ini";
    const QString lines =
        expected.join('\n').replace("FOLDER", folder).replace("USER", user) + '\n';
    QVERIFY2(err.contains(lines), qPrintable(err + "\n-- expected --\n" + lines));
    QVERIFY(!QFile::exists(IniPath)); // never created
  }

  // A settings file the program may read but not write: at its end it says
  // why, and which settings were not saved, in one line.
  void unwritableSettingsAtExitInOneLine() {
    QFile::remove(IniPath);
    const QByteArray text =
        "[Port]\nDevice=" + Dir.filePath("no-counter").toUtf8() + "\n[Logging]\nSave=0\n";
    {
      QFile f(IniPath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    const auto removed = qScopeGuard([&] { QFile::remove(IniPath); });
    QProcess p;
    if (!StartAsNobody(p, {QStringLiteral("--headless")}))
      QSKIP("needs the super-user and setpriv to run the program as another user");
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1); // no counter, no reconnect tries
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split('\n');
    const QString expected =
        "設定保存エラー: 設定ファイルに書き込めません: " + IniPath +
        ": 書き込む権限がありません 次の設定は保存されませんでした: [Port] COM";
    QVERIFY2(err.contains(expected), qPrintable(err.join('\n')));
    QVERIFY2(!err.join('\n').contains("Unable to write"), qPrintable(err.join('\n')));
    QFile f(IniPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
  }

  void logsRunsSchedulesSurvivesARestartAndEndsOnSigterm() {
    TSimOptions o;
    o.LinkPath = Dir.filePath("counter").toStdString();
    o.TickIntervalMs = 250;
    o.Cpm = 300;
    o.StartCount = 5000; // after the restart below the last count: a new start
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());

    const QString logs = Dir.filePath("logs");
    const QString marks = Dir.filePath("marks.txt");
    const QString script = Dir.filePath("mark.sh");
    QVERIFY(MakeRecordingScript(script, marks));
    const QByteArray written =
        "[Window]\nTop=10\nLeft=20\n[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) +
        "\nReconnect=1\n[Logging]\nSave=1\nSaveMinute=1\nFolder=" + logs.toUtf8() +
        "\n[Schedule]\n0=1," + script.toUtf8() + "\n";
    {
      QFile f(IniPath);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(written);
    }

    QProcess p;
    StartProgram(p);
    // Connected without a click: identify and the settings read went out.
    QTRY_VERIFY_WITH_TIMEOUT(Identifies(sim) == 1 && sim.Trace().size() >= 4, 20000);
    // The process that does the work has loaded no window library.
    {
      QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
      QVERIFY(maps.open(QIODevice::ReadOnly));
      const QByteArray mapped = maps.readAll();
      QVERIFY(mapped.contains("libQt6Core"));
      for (const char *library :
           {"libQt6Gui", "libQt6Widgets", "libGL", "libX11", "libxcb", "qcustomplot", "platforms/"})
        QVERIFY2(!mapped.contains(library), library);
    }

    // Unplugged and back, counting again from 0.
    sim.GoAway(2000, true);
    QTRY_VERIFY_WITH_TIMEOUT(sim.IsAway(), 5000);
    const size_t sentBefore = sim.CountsSent().size(); // nothing is sent while away
    QTRY_COMPARE_WITH_TIMEOUT(sim.Returns(), 1u, 20000);
    // Identified again; a try that timed out on a busy machine asks once more.
    QTRY_VERIFY2_WITH_TIMEOUT(Identifies(sim) >= 2 && sim.Trace().size() >= 8,
                              qPrintable(QStringLiteral("identified %1 times, %2 exchanges")
                                             .arg(Identifies(sim))
                                             .arg(sim.Trace().size())),
                              20000);
    const qsizetype lines = LogLines(logs).size(), runs = Lines(marks).size();
    // The next minute's line and scheduled start come from the new connection:
    // it started at 0 (the count started again), and its counts are those
    // between two counts the counter sent after its return, at its rate (300
    // cpm) for at most the minute the line covers.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(logs).size() > lines, 90000);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(marks).size() > runs, 30000);
    const QStringList line = LogLines(logs).last().trimmed().split(QLatin1Char(','));
    QCOMPARE(line.size(), 12);
    QCOMPARE(line[2], QStringLiteral("0"));
    const std::vector<uint32_t> sent = sim.CountsSent();
    const uint32_t counts = line[5].toUInt();
    QVERIFY2(counts > 0 && counts < 450, qPrintable(line.join(',')));
    bool between = false;
    for (size_t i = sentBefore; i < sent.size() && !between; ++i)
      between = std::find(sent.begin() + static_cast<std::ptrdiff_t>(i), sent.end(),
                          sent[i] + counts) != sent.end();
    QVERIFY2(between, qPrintable(line.join(',')));
    QCOMPARE(Lines(marks).last(), LogLines(logs).last().trimmed()); // the same summary
    QCOMPARE(p.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains(QStringLiteral("エラー")), qPrintable(err)); // no message box
    // The settings were written back as the window's close does.
    QFile f(IniPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    QVERIFY2(ini.contains("\nCOM="), ini.constData());
    // Everything else, Top and Left included, byte for byte as it was.
    QByteArray rest = ini;
    rest.remove(rest.indexOf("COM="),
                rest.indexOf('\n', rest.indexOf("COM=")) + 1 - rest.indexOf("COM="));
    // The counter's alarm levels, remembered for the history window at
    // connect, are the one section added.
    const qsizetype history = rest.indexOf("[History]\n");
    QVERIFY2(history >= 0 && rest.indexOf("AlarmLevel1=", history) > history, ini.constData());
    const qsizetype next = rest.indexOf("\n[", history);
    rest.remove(history, next < 0 ? rest.size() - history : next + 1 - history);
    QCOMPARE(rest, written);
  }

  // Without Port/Reconnect a run without a window does not idle when it has
  // no counter: a counter that is not there at start, or that goes away,
  // ends it with status 1 (so that Restart=on-failure takes over) and a line
  // on standard error that says what happened. A copy of the settings file
  // that a killed run left beside it is removed at the start.
  void endsWithoutReconnectWhenTheCounterIsLost_data() {
    QTest::addColumn<bool>("present"); // the counter is there at start
    QTest::addColumn<QString>("expected");
    QTest::newRow("no counter at start")
        << false << QStringLiteral("接続エラー: ポートを使用できません");
    QTest::newRow("counter goes away") << true << QStringLiteral("接続終了: ");
  }

  void endsWithoutReconnectWhenTheCounterIsLost() {
    QFETCH(bool, present);
    QFETCH(QString, expected);
    TSimOptions o;
    o.LinkPath = Dir.filePath("lost-counter").toStdString();
    o.TickIntervalMs = 250;
    TSimCounter sim(o);
    if (present)
      QVERIFY2(sim.Start(), sim.LastError().c_str());
    {
      QFile f(IniPath);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) + "\n[Logging]\nSave=0\n");
    }
    const QString stale =
        QFileInfo(IniPath).absolutePath() + "/." + QFileInfo(IniPath).fileName() + ".aB3xYz";
    {
      QFile f(stale);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                            QFileDevice::FileModificationTime));
    }

    QProcess p;
    StartProgram(p);
    if (present) {
      QTRY_VERIFY_WITH_TIMEOUT(Identifies(sim) == 1 && sim.Trace().size() >= 4, 20000);
      QTest::qWait(1000);
      QCOMPARE(p.state(), QProcess::Running);
      sim.Stop();
    }
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
    const QString path = QString::fromStdString(o.LinkPath);
    QVERIFY2(std::any_of(err.begin(), err.end(),
                         [&](const QString &line) {
                           return line.startsWith(expected) && line.contains(path);
                         }),
             qPrintable(err.join('\n')));
    QVERIFY(!QFile::exists(stale));
  }

  // --config chooses the settings file: read at start, written back at the
  // end, and no other file is created or read. What Qt says about the
  // offscreen platform and a missing runtime folder stays out of the log.
  void configChoosesTheSettingsFile() {
    TSimOptions o;
    o.LinkPath = Dir.filePath("config-counter").toStdString();
    o.TickIntervalMs = 250;
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());
    QFile::remove(IniPath);
    const QString config = Dir.filePath("counters/kitchen.ini");
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    {
      QFile f(config);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) + "\n[Logging]\nSave=0\n");
    }

    QProcess p;
    QProcessEnvironment env = ServiceEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    // A relative path, from another working folder: the file stays the one named.
    p.setWorkingDirectory(Dir.filePath("counters"));
    p.start(Exe,
            {QStringLiteral("--headless"), QStringLiteral("-c"), QStringLiteral("kitchen.ini")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Identifies(sim) == 1 && sim.Trace().size() >= 4, 20000);
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(config);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("\nCOM="));
    QVERIFY(!QFile::exists(IniPath));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("This plugin does not support")), qPrintable(err));
  }
};

QTEST_MAIN(TestHeadless)
#include "tst_headless.moc"
