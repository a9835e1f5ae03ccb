// The real executable, a copy beside a settings file of its own: --headless
// ended by Ctrl+C or a hang-up as by SIGTERM, and `--history [FOLDER]`
// opening the history window alone on the folder it names.
#include <QDirIterator>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <set>
#include <sys/stat.h>

#include "HistoryFixture.h"
#include "LinkFixture.h"
#include "ServiceEnvironment.h"

namespace {
int Identifies(const TSimCounter &sim) {
  int n = 0;
  for (const TTraceEntry &e : sim.Trace())
    n += e.Byte == '@';
  return n;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// The inodes a process follows through inotify (as QFileSystemWatcher
// does on Linux), from its descriptors' fdinfo lines
// "inotify wd:1 ino:1a2b sdev:…".
std::set<qulonglong> WatchedInodes(qint64 pid) {
  std::set<qulonglong> inodes;
  const QString proc = QStringLiteral("/proc/%1/fdinfo").arg(pid);
  QDirIterator it(proc, QDir::Files);
  while (it.hasNext()) {
    for (const QByteArray &line : ReadAll(it.next()).split('\n')) {
      if (!line.startsWith("inotify "))
        continue;
      const qsizetype at = line.indexOf(" ino:");
      if (at < 0)
        continue;
      const QByteArray hex = line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5);
      inodes.insert(hex.toULongLong(nullptr, 16));
    }
  }
  return inodes;
}

qulonglong Inode(const QString &path) {
  struct stat st {};
  return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

class TestProgram : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  QString Exe, IniPath;

  void Start(QProcess &p, const QStringList &args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(Exe, args);
    QVERIFY(p.waitForStarted());
  }

private slots:
  void initTestCase() {
    Exe = ProgramCopyIn(Dir);
    QVERIFY(!Exe.isEmpty());
    IniPath = Exe + ".ini";
  }

  // Connected to the counter and running on, until the signal: it ends with
  // status 0 after writing the settings back, as at SIGTERM.
  void headlessEndsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGHUP (hang-up)") << int(SIGHUP);
  }
  void headlessEndsOnSignal() {
    QFETCH(int, signal);
    TSimOptions o;
    o.LinkPath = Dir.filePath("counter").toStdString();
    o.TickIntervalMs = 250;
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());
    const QByteArray ini =
        "[Window]\nTop=10\nLeft=20\n[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) +
        "\n[Logging]\nSave=0\n";
    WriteAll(IniPath, ini);

    QProcess p;
    Start(p, {QStringLiteral("--headless")});
    // Identified and its settings read: connected.
    QTRY_VERIFY_WITH_TIMEOUT(Identifies(sim) == 1 && sim.Trace().size() >= 4, 20000);
    QTest::qWait(500);
    QCOMPARE(p.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains(QStringLiteral("エラー")), qPrintable(err)); // no message box
    const QByteArray written = ReadAll(IniPath);
    QVERIFY2(written.contains("\nCOM=") && written.contains("\n[Logging]\nSave=0\n"),
             written.constData());
  }

  // The history window alone on FOLDER, or on the settings file's log
  // folder without one: it reads the folder's daily files and then follows
  // that folder and its newest file. Nothing of the main window's settings
  // is written back, only the history window's own section.
  void historyOpensItsFolder_data() {
    QTest::addColumn<bool>("named");
    QTest::newRow("--history FOLDER") << true;
    QTest::newRow("--history: the settings file's folder") << false;
  }
  void historyOpensItsFolder() {
    QFETCH(bool, named);
    QTemporaryDir given, logged;
    for (const QTemporaryDir *d : {&given, &logged}) {
      THistoryFixture fx;
      fx.Folder = d->path().toStdString();
      fx.Write(2026, 12, 14, d == &given ? 3 : 2);
    }
    const QString folder = named ? given.path() : logged.path();
    const QString other = named ? logged.path() : given.path();
    const QString newest = folder + (named ? "/20261216.csv" : "/20261215.csv");
    QVERIFY(QFile::exists(newest));
    const QByteArray ini =
        "[Window]\nTop=10\nLeft=20\n[Logging]\nFolder=" + logged.path().toUtf8() + "\n";
    WriteAll(IniPath, ini);

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    Start(p, named ? QStringList{"--history", given.path()} : QStringList{"--history"});
    QTRY_VERIFY_WITH_TIMEOUT(WatchedInodes(p.processId()).count(Inode(folder)) == 1 &&
                                 WatchedInodes(p.processId()).count(Inode(newest)) == 1,
                             30000);
    QVERIFY(!WatchedInodes(p.processId()).count(Inode(other)));

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray written = ReadAll(IniPath);
    QVERIFY2(written.startsWith(ini) && written.contains("[History]") && !written.contains("COM="),
             written.constData());
  }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
