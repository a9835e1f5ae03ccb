// The command line: modes, Qt's own options passed over, the settings file,
// errors; and the program itself on a command line it does not take.
#include <QProcess>
#include <QTest>

#include "ServiceEnvironment.h"
#include "settings/CommandLine.h"

Q_DECLARE_METATYPE(TRunMode)

class TestCommandLine : public QObject {
  Q_OBJECT
private slots:
  void modes_data();
  void modes();
  void programRejectsUnknownArguments_data();
  void programRejectsUnknownArguments();
};

void TestCommandLine::modes_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<TRunMode>("mode");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("config");
  QTest::newRow("none") << QStringList{} << TRunMode::Window << ""
                        << "";
  QTest::newRow("qt options only")
      << QStringList{"-platform", "offscreen", "-reverse"} << TRunMode::Window << ""
      << "";
  QTest::newRow("help") << QStringList{"--help"} << TRunMode::Help << ""
                        << "";
  QTest::newRow("version") << QStringList{"--version"} << TRunMode::Version << ""
                           << "";
  QTest::newRow("headless with qt option")
      << QStringList{"-style", "fusion", "--headless"} << TRunMode::Headless << ""
      << "";
  QTest::newRow("history") << QStringList{"--history"} << TRunMode::History << ""
                           << "";
  QTest::newRow("history folder") << QStringList{"--history", "/var/log/geiger"}
                                  << TRunMode::History << "/var/log/geiger"
                                  << "";
  QTest::newRow("repeated mode") << QStringList{"--headless", "--headless"} << TRunMode::Headless
                                 << ""
                                 << "";
  QTest::newRow("unknown") << QStringList{"--colour"} << TRunMode::Error << ""
                           << "";
  QTest::newRow("stray word") << QStringList{"folder"} << TRunMode::Error << ""
                              << "";
  QTest::newRow("two folders") << QStringList{"--history", "a", "b"} << TRunMode::Error << ""
                               << "";
  QTest::newRow("two modes") << QStringList{"--headless", "--history"} << TRunMode::Error << ""
                             << "";
  QTest::newRow("value of a qt option is not ours")
      << QStringList{"-platform", "--headless"} << TRunMode::Window << ""
      << "";
  // One dash is Qt's, and only for Qt's documented options.
  QTest::newRow("-h") << QStringList{"-h"} << TRunMode::Error << ""
                      << "";
  QTest::newRow("-x") << QStringList{"-x", "--headless"} << TRunMode::Error << ""
                      << "";
  QTest::newRow("-style=fusion") << QStringList{"-style=fusion"} << TRunMode::Error << ""
                                 << "";
  QTest::newRow("-help") << QStringList{"-help"} << TRunMode::Error << ""
                         << "";
  // The settings file, with any mode.
  QTest::newRow("--config") << QStringList{"--config", "/etc/a.ini"} << TRunMode::Window << ""
                            << "/etc/a.ini";
  QTest::newRow("-c with headless")
      << QStringList{"--headless", "-c", "b.ini"} << TRunMode::Headless << ""
      << "b.ini";
  QTest::newRow("--config=") << QStringList{"--config=/x/c.ini", "--history", "/logs"}
                             << TRunMode::History << "/logs"
                             << "/x/c.ini";
  QTest::newRow("config without file")
      << QStringList{"--headless", "--config"} << TRunMode::Error << ""
      << "";
  QTest::newRow("config empty") << QStringList{"--config="} << TRunMode::Error << ""
                                << "";
  QTest::newRow("config twice") << QStringList{"-c", "a", "-c", "b"} << TRunMode::Error << ""
                                << "";
}

void TestCommandLine::modes() {
  QFETCH(QStringList, args);
  QFETCH(TRunMode, mode);
  QFETCH(QString, folder);
  QFETCH(QString, config);
  std::vector<std::string> list;
  for (const QString &a : args)
    list.push_back(a.toStdString());
  const TCommandLine line = ParseCommandLine(list);
  QCOMPARE(line.Mode, mode);
  QCOMPARE(QString::fromStdString(line.HistoryFolder), folder);
  if (mode != TRunMode::Error)
    QCOMPARE(QString::fromStdString(line.ConfigFile), config);
  QCOMPARE(line.Error.empty(), mode != TRunMode::Error);
}

// Without a display, as from a terminal over ssh: the one-line usage and
// status 2, never a window or Qt's abort for want of one.
void TestCommandLine::programRejectsUnknownArguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::newRow("-h") << QStringList{"-h"};
  QTest::newRow("-x") << QStringList{"-x"};
  QTest::newRow("-style=fusion") << QStringList{"-style=fusion"};
  QTest::newRow("--config without file") << QStringList{"--headless", "--config"};
}

void TestCommandLine::programRejectsUnknownArguments() {
  QFETCH(QStringList, args);
  QProcess p;
  p.setProcessEnvironment(ServiceEnvironment());
  p.start(QStringLiteral(OSTRELLE_EXE), args);
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), UsageExitStatus);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QVERIFY2(err.contains(QStringLiteral("ostrelle [--headless")), qPrintable(err));
  QVERIFY2(err.contains(args.last()), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
