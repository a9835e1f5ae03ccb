// The build: configured for Windows, the program and the tests that can run
// there are built, and nothing that needs POSIX pseudo-terminals is.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestBuild : public QObject {
  Q_OBJECT
private slots:
  void windowsConfigureLeavesOutPosixParts();
};

namespace {
QString Run(const QStringList &arguments, int &exitCode) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(OSTRELLE_CMAKE), arguments);
  if (!process.waitForFinished(240000)) {
    exitCode = -1;
    return QString();
  }
  exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return QString::fromLocal8Bit(process.readAll());
}
} // namespace

// WIN32 forced on this machine's toolchain: every platform decision of the
// build files is taken as for Windows, and the target list shows what would
// be built there.
void TestBuild::windowsConfigureLeavesOutPosixParts() {
  QTemporaryDir tmp;
  int code = 0;
  const QString configure = Run({QStringLiteral("-S"), QStringLiteral(OSTRELLE_SOURCE_DIR),
                                 QStringLiteral("-B"), tmp.path(), QStringLiteral("-DWIN32=ON")},
                                code);
  QVERIFY2(code == 0, qPrintable(configure));
  const QString help = Run(
      {QStringLiteral("--build"), tmp.path(), QStringLiteral("--target"), QStringLiteral("help")},
      code);
  QCOMPARE(code, 0);
  QStringList targets;
  for (const QString &line : help.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("... ")))
      targets << line.mid(4).trimmed();
  for (const char *wanted : {"ostrelle", "ostrelle_core", "tst_measure", "tst_logging"})
    QVERIFY2(targets.contains(QLatin1String(wanted)), wanted);
  for (const char *posix : {"ostrelle-sim", "ostrelle_sim", "tst_sim", "tst_connect", "tst_link",
                            "tst_serial", "tst_timer", "tst_mainform", "tst_config"})
    QVERIFY2(!targets.contains(QLatin1String(posix)), posix);
}

QTEST_GUILESS_MAIN(TestBuild)
#include "tst_build.moc"
