// The real program run as a service, logging into a day's file that cannot
// be written for a few minutes: its journal says so once when the lines
// start to wait and once when they are written, not every minute.
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "LinkFixture.h"
#include "ServiceEnvironment.h"

class TestLogHold : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;

private slots:
  void heldMinutesAreSaidOnceEachWay() {
    const QString exe = ProgramCopyIn(Dir);
    QVERIFY(!exe.isEmpty());

    TSimOptions o;
    o.LinkPath = Dir.filePath("counter").toStdString();
    o.TickIntervalMs = 250;
    o.Cpm = 300;
    TSimCounter sim(o);
    QVERIFY2(sim.Start(), sim.LastError().c_str());

    // A folder where the day's file should be fails for root too; the next
    // day's as well, should the run cross midnight.
    const QString logs = Dir.filePath("logs");
    QStringList days;
    for (int d = 0; d < 2; ++d) {
      days << logs + '/' + QDate::currentDate().addDays(d).toString("yyyyMMdd") + ".csv";
      QVERIFY(QDir().mkpath(days.last()));
    }
    {
      QFile f(exe + ".ini");
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("[Port]\nDevice=" + QByteArray::fromStdString(o.LinkPath) +
              "\n[Logging]\nSave=1\nSaveMinute=1\nFolder=" + logs.toUtf8() + "\n");
    }

    QProcess p;
    p.setProcessEnvironment(ServiceEnvironment());
    p.start(exe, {QStringLiteral("--headless")});
    QVERIFY(p.waitForStarted());
    QString err;
    const auto lines = [&](const QString &start) {
      err += QString::fromUtf8(p.readAllStandardError());
      qsizetype n = 0;
      for (const QString &line : err.split(QLatin1Char('\n')))
        n += line.startsWith(start);
      return n;
    };
    const QString held = QStringLiteral("ログ保存エラー: ログファイルに書き込めません: ");
    const QString written = QStringLiteral("ログ保存再開: 保留していた ");

    QTRY_VERIFY_WITH_TIMEOUT(lines(held) == 1, 90000);
    // Why, how many lines wait, and what to do.
    QVERIFY2(
        err.contains(QStringLiteral(".csv: 同じ名前のフォルダがあります "
                                    "書き込めるようになるまで行を保留します (1 行が待っています) "
                                    "それを移すか、[Logging] Folder を変えてください "
                                    "(Folder を変えたら接続し直してください)\n")),
        qPrintable(err));
    // Another minute's line held: nothing more is said.
    QTest::qWait(65000);
    QCOMPARE(lines(held), 1);
    QCOMPARE(lines(written), 0);
    QCOMPARE(p.state(), QProcess::Running);

    for (const QString &day : days)
      QVERIFY(QDir().rmdir(day));
    QTRY_VERIFY_WITH_TIMEOUT(lines(written) == 1, 90000);
    // "保留していた N 行をログファイルに書き込みました": the held lines, then
    // the minute's own.
    qsizetype count = 0;
    for (const QString &line : err.split(QLatin1Char('\n')))
      if (line.startsWith(written))
        count = line.mid(written.size()).section(QLatin1Char(' '), 0, 0).toLongLong();
    QVERIFY2(count >= 2, qPrintable(err));
    QStringList logged;
    for (const QString &day : days) {
      QFile f(day);
      if (f.open(QIODevice::ReadOnly))
        logged += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QCOMPARE(logged.size(), count + 1);

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(lines(held), 1);
    QCOMPARE(lines(written), 1);
  }
};

QTEST_MAIN(TestLogHold)
#include "tst_loghold.moc"
