// The command line: modes, Qt's own options passed over, errors.
#include <QTest>

#include "app/CommandLine.h"

Q_DECLARE_METATYPE(TRunMode)

class TestCommandLine : public QObject {
  Q_OBJECT
private slots:
  void modes_data();
  void modes();
};

void TestCommandLine::modes_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<TRunMode>("mode");
  QTest::addColumn<QString>("folder");
  QTest::newRow("none") << QStringList{} << TRunMode::Window << "";
  QTest::newRow("qt options only")
      << QStringList{"-platform", "offscreen", "-reverse"} << TRunMode::Window << "";
  QTest::newRow("help") << QStringList{"--help"} << TRunMode::Help << "";
  QTest::newRow("version") << QStringList{"--version"} << TRunMode::Version << "";
  QTest::newRow("headless with qt option")
      << QStringList{"-style", "fusion", "--headless"} << TRunMode::Headless << "";
  QTest::newRow("history") << QStringList{"--history"} << TRunMode::History << "";
  QTest::newRow("history folder") << QStringList{"--history", "/var/log/geiger"}
                                  << TRunMode::History << "/var/log/geiger";
  QTest::newRow("repeated mode") << QStringList{"--headless", "--headless"} << TRunMode::Headless
                                 << "";
  QTest::newRow("unknown") << QStringList{"--colour"} << TRunMode::Error << "";
  QTest::newRow("stray word") << QStringList{"folder"} << TRunMode::Error << "";
  QTest::newRow("two folders") << QStringList{"--history", "a", "b"} << TRunMode::Error << "";
  QTest::newRow("two modes") << QStringList{"--headless", "--history"} << TRunMode::Error << "";
  QTest::newRow("value of a qt option is not ours")
      << QStringList{"-platform", "--headless"} << TRunMode::Window << "";
}

void TestCommandLine::modes() {
  QFETCH(QStringList, args);
  QFETCH(TRunMode, mode);
  QFETCH(QString, folder);
  std::vector<std::string> list;
  for (const QString &a : args)
    list.push_back(a.toStdString());
  const TCommandLine line = ParseCommandLine(list);
  QCOMPARE(line.Mode, mode);
  QCOMPARE(QString::fromStdString(line.HistoryFolder), folder);
  QCOMPARE(line.Error.empty(), mode != TRunMode::Error);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
