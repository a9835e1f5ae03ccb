// The command line: modes, Qt's own options passed over, the settings file,
// errors; and the program itself on a command line it does not take.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

#include "HistoryFixture.h"
#include "ServiceEnvironment.h"
#include "history/HistoryCommand.h"
#include "history/HistorySeries.h"
#include "settings/CommandLine.h"

// Checks command-line handling at two levels: ParseCommandLine is called directly on lists of
// arguments, and the built program is run as a child process to see its output, exit status and
// language. The tests with a table take their rows from the slot of the same name ending in _data,
// so expectations live there and the test bodies hold only the comparison. Child processes start
// from ServiceEnvironment, which has no display, and the tests that depend on settings files run a
// private copy of the program. TRunMode is registered as a metatype because the tables store it in
// QVariant columns.
Q_DECLARE_METATYPE(TRunMode)

class TestCommandLine : public QObject {
  Q_OBJECT
private slots:
  // Qt Test pairs a slot with its table by name alone, so a test and its _data slot have to be
  // renamed together.
  void modes_data();
  void modes();
  void historyCommand_data();
  void historyCommand();
  void programRejectsUnknownArguments_data();
  void programRejectsUnknownArguments();
  void historyWithoutADisplay();
  void programSpeaksTheUsersLanguage_data();
  void programSpeaksTheUsersLanguage();
  void windowWithoutADisplay_data();
  void windowWithoutADisplay();
};

// The folder and config columns are the expected HistoryFolder and ConfigFile. An Error row still
// has its folder compared, and expects it empty, but its config is not looked at.
void TestCommandLine::modes_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<TRunMode>("mode");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("config");
  QTest::newRow("none") << QStringList{} << TRunMode::Window << ""
                        << "";
  // -platform takes a value and -reverse does not. The parser has to know the difference: were
  // "offscreen" not consumed as a value, it would be a stray word and an error, as "folder" is
  // below.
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
  // The folder after --history is optional; without one HistoryFolder stays empty and the mode is
  // still History.
  QTest::newRow("history") << QStringList{"--history"} << TRunMode::History << ""
                           << "";
  QTest::newRow("history folder") << QStringList{"--history", "/var/log/geiger"}
                                  << TRunMode::History << "/var/log/geiger"
                                  << "";
  // Naming the same mode again is harmless; only two different modes contradict each other, as in
  // the "two modes" row.
  QTest::newRow("repeated mode") << QStringList{"--headless", "--headless"} << TRunMode::Headless
                                 << ""
                                 << "";
  QTest::newRow("unknown") << QStringList{"--colour"} << TRunMode::Error << ""
                           << "";
  QTest::newRow("stray word") << QStringList{"folder"} << TRunMode::Error << ""
                              << "";
  // One --history takes at most one folder, so "b" is left over as a stray word.
  QTest::newRow("two folders") << QStringList{"--history", "a", "b"} << TRunMode::Error << ""
                               << "";
  // With its own --history the second folder is accepted. HistoryFolder keeps the first one, "a";
  // the complete list is compared in historyCommand.
  QTest::newRow("two folders each with its --history")
      << QStringList{"--history", "a", "--history", "b"} << TRunMode::History << "a"
      << "";
  QTest::newRow("two modes") << QStringList{"--headless", "--history"} << TRunMode::Error << ""
                             << "";
  // The word after -platform is its value whatever it looks like, so --headless is swallowed here
  // and the mode stays Window.
  QTest::newRow("value of a qt option is not ours")
      << QStringList{"-platform", "--headless"} << TRunMode::Window << ""
      << "";
  // One dash is Qt's, and only for Qt's documented options.
  QTest::newRow("-h") << QStringList{"-h"} << TRunMode::Error << ""
                      << "";
  // A valid mode later on the line does not rescue an argument that was refused before it.
  QTest::newRow("-x") << QStringList{"-x", "--headless"} << TRunMode::Error << ""
                      << "";
  // Qt's -style is accepted with its value as a separate word, as in "headless with qt option",
  // but not joined by an equals sign.
  QTest::newRow("-style=fusion") << QStringList{"-style=fusion"} << TRunMode::Error << ""
                                 << "";
  QTest::newRow("-help") << QStringList{"-help"} << TRunMode::Error << ""
                         << "";
  // The settings file, with any mode.
  QTest::newRow("--config") << QStringList{"--config", "/etc/a.ini"} << TRunMode::Window << ""
                            << "/etc/a.ini";
  // The path is expected back exactly as typed: the parser does not make "b.ini" absolute.
  QTest::newRow("-c with headless")
      << QStringList{"--headless", "-c", "b.ini"} << TRunMode::Headless << ""
      << "b.ini";
  QTest::newRow("--config=") << QStringList{"--config=/x/c.ini", "--history", "/logs"}
                             << TRunMode::History << "/logs"
                             << "/x/c.ini";
  QTest::newRow("config without file")
      << QStringList{"--headless", "--config"} << TRunMode::Error << ""
      << "";
  // An empty value after the equals sign counts as a missing file, not as a request for the usual
  // settings file.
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
  // The list holds only the arguments; the program's own name is not part of it.
  std::vector<std::string> list;
  for (const QString &a : args)
    list.push_back(a.toStdString());
  const TCommandLine line = ParseCommandLine(list);
  QCOMPARE(line.Mode, mode);
  QCOMPARE(QString::fromStdString(line.HistoryFolder), folder);
  // After an error the test leaves open what ConfigFile holds, since the parse may have met a
  // --config before or after the bad argument.
  if (mode != TRunMode::Error)
    QCOMPARE(QString::fromStdString(line.ConfigFile), config);
  // The error text and the mode must agree in both directions: a message exactly when the mode is
  // Error, so a caller may test either one.
  QCOMPARE(line.Error.empty(), mode != TRunMode::Error);
}

// The history for scripts: folders, range and what to do, and the
// arguments it cannot take.
void TestCommandLine::historyCommand_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<TRunMode>("mode");
  QTest::addColumn<QStringList>("folders");
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("summary");
  // --export turns the mode from History, which opens a window, into HistoryCommand. The two
  // folders must come back in the order given.
  QTest::newRow("export")
      << QStringList{"--history",        "/a",   "--history",        "/b",       "--from",
                     "2024/05/01 00:00", "--to", "2024/05/02 00:00", "--export", "out.csv"}
      << TRunMode::HistoryCommand << QStringList{"/a", "/b"} << "2024/05/01 00:00"
      << "2024/05/02 00:00"
      << "out.csv" << false;
  // The word after --history starts with dashes, so it is read as the next option and not as a
  // folder, leaving the list empty. A date without a time is passed on as typed.
  QTest::newRow("summary with = and the settings' folder")
      << QStringList{"--summary", "--history", "--to=2024/05/02"} << TRunMode::HistoryCommand
      << QStringList{} << ""
      << "2024/05/02"
      << "" << true;
  // Several folders alone do not make it a command for scripts; without --export or --summary the
  // mode remains the window's.
  QTest::newRow("window of two folders") << QStringList{"--history", "/a", "--history", "/b"}
                                         << TRunMode::History << QStringList{"/a", "/b"} << ""
                                         << ""
                                         << "" << false;
  QTest::newRow("both export and summary")
      << QStringList{"--history", "--export", "x.csv", "--summary"} << TRunMode::Error
      << QStringList{} << ""
      << ""
      << "" << false;
  // A range has a meaning only for an export or a summary, so with the history window it is
  // refused and not silently ignored.
  QTest::newRow("range without export or summary")
      << QStringList{"--history", "/a", "--from", "2024/05/01"} << TRunMode::Error << QStringList{}
      << ""
      << ""
      << "" << false;
  QTest::newRow("export without history")
      << QStringList{"--export", "x.csv"} << TRunMode::Error << QStringList{} << ""
      << ""
      << "" << false;
  QTest::newRow("export with headless")
      << QStringList{"--headless", "--summary"} << TRunMode::Error << QStringList{} << ""
      << ""
      << "" << false;
  QTest::newRow("export without file")
      << QStringList{"--history", "/a", "--export"} << TRunMode::Error << QStringList{} << ""
      << ""
      << "" << false;
  // The second --from is an error even though --summary makes the rest of the line valid; neither
  // the first nor the last value wins.
  QTest::newRow("from twice") << QStringList{"--history", "--from",     "2024/01/01",
                                             "--from",    "2024/01/02", "--summary"}
                              << TRunMode::Error << QStringList{} << ""
                              << ""
                              << "" << false;
}

void TestCommandLine::historyCommand() {
  QFETCH(QStringList, args);
  QFETCH(TRunMode, mode);
  QFETCH(QStringList, folders);
  QFETCH(QString, from);
  QFETCH(QString, to);
  QFETCH(QString, file);
  QFETCH(bool, summary);
  std::vector<std::string> list;
  for (const QString &a : args)
    list.push_back(a.toStdString());
  const TCommandLine line = ParseCommandLine(list);
  QCOMPARE(line.Mode, mode);
  QCOMPARE(line.Error.empty(), mode != TRunMode::Error);
  // The remaining columns of an Error row are only fillers, because the table needs a value for
  // every column.
  if (mode == TRunMode::Error)
    return;
  QStringList got;
  for (const std::string &f : line.HistoryFolders)
    got << QString::fromStdString(f);
  QCOMPARE(got, folders);
  // value(0) gives an empty string for an empty list, so this one comparison covers both cases:
  // HistoryFolder is the first folder, or empty when none was given.
  QCOMPARE(QString::fromStdString(line.HistoryFolder), folders.value(0));
  QCOMPARE(QString::fromStdString(line.HistoryFrom), from);
  QCOMPARE(QString::fromStdString(line.HistoryTo), to);
  QCOMPARE(QString::fromStdString(line.HistoryExport), file);
  QCOMPARE(line.HistorySummary, summary);
}

// Without a display, as from a terminal over ssh: the one-line usage and
// status 2, never a window or Qt's abort for want of one.
void TestCommandLine::programRejectsUnknownArguments_data() {
  // The test searches the program's complaint for the row's last argument, or for --to, so a new
  // row should end with the argument the complaint will quote.
  QTest::addColumn<QStringList>("args");
  QTest::newRow("-h") << QStringList{"-h"};
  QTest::newRow("-x") << QStringList{"-x"};
  QTest::newRow("-style=fusion") << QStringList{"-style=fusion"};
  QTest::newRow("--config without file") << QStringList{"--headless", "--config"};
  QTest::newRow("--export without file") << QStringList{"--history", "/tmp", "--export"};
  QTest::newRow("--summary without --history") << QStringList{"--summary"};
  QTest::newRow("a time that does not read")
      << QStringList{"--history", "/tmp", "--summary", "--from", "2024/13/01"};
  // Noon on the 1st lies before the 2nd, so each time reads correctly by itself and only their
  // order is wrong.
  QTest::newRow("--to before --from") << QStringList{
      "--history", "/tmp", "--summary", "--from", "2024/05/02", "--to", "2024/05/01 12:00"};
}

void TestCommandLine::programRejectsUnknownArguments() {
  QFETCH(QStringList, args);
  QProcess p;
  p.setProcessEnvironment(ServiceEnvironment());
  p.start(QStringLiteral(OSTRELLE_EXE), args);
  QVERIFY(p.waitForFinished(30000));
  // The kind of exit is checked before the status, since the exit code has no meaning after a
  // crash, and Qt's abort for want of a display would be one.
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), UsageExitStatus);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  // The locale is whatever the test runs under, so only the part of the usage line that is the
  // same in English and Japanese is looked for.
  QVERIFY2(err.contains(QStringLiteral("ostrelle [--headless")), qPrintable(err));
  QVERIFY2(err.contains(args.last()) || err.contains("--to"), qPrintable(err));
}

namespace {
// Runs the built program and returns its standard output. A crash gives status -1. On a timeout
// the text "timed out" is returned, while status and err keep the values they had before the call.
QByteArray Run(const QStringList &args, int &status, QByteArray *err = nullptr) {
  QProcess p;
  p.setProcessEnvironment(ServiceEnvironment());
  p.start(QStringLiteral(OSTRELLE_EXE), args);
  if (!p.waitForFinished(60000))
    return "timed out";
  status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (err)
    *err = p.readAllStandardError();
  return p.readAllStandardOutput();
}

// A file that cannot be opened reads as empty, so two missing files would compare equal; a caller
// comparing files needs a further check that there is content.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The history for scripts run as a script would, with no display: two
// counters' folders, a day's range; the export is the window's (the same
// THistorySet), the summary has a line of each series' own figures.
void TestCommandLine::historyWithoutADisplay() {
  QTemporaryDir tmp;
  THistoryFixture kitchen, garden;
  kitchen.Folder = tmp.filePath("kitchen").toStdString();
  garden.Folder = tmp.filePath("garden").toStdString();
  // A constant 100 counts a minute makes the garden's summary simple enough to work out by hand at
  // the end of the test.
  garden.Counts = [](long long) { return 100.0; };
  QVERIFY(QDir().mkpath(tmp.filePath("kitchen")) && QDir().mkpath(tmp.filePath("garden")));
  // The kitchen's record starts a day before the range asked for, so the export has to leave out
  // its first day to pass.
  kitchen.Write(2024, 4, 30, 3);
  garden.Write(2024, 5, 1, 1);
  const QString from = "2024/05/01 00:00", to = "2024/05/02 00:00";
  const QString csv = tmp.filePath("day.csv");
  int status = -1;
  QByteArray err;
  Run({"--history", tmp.filePath("kitchen"), "--history", tmp.filePath("garden"), "--from", from,
       "--to", to, "--export", csv},
      status, &err);
  QCOMPARE(status, 0);
  QVERIFY2(err.isEmpty(), err.constData());
  // What the window's export writes: the same series, the same call.
  THistorySet set;
  // The folders are added in the order of the command line, because set[0] and set[1] are matched
  // with the summary's rows by position below.
  for (const std::string &folder : {kitchen.Folder, garden.Folder}) {
    set.FolderSeries(folder, true);
    std::vector<THistoryFile> files;
    for (const std::string &p : DailyFiles(folder))
      files.push_back(ReadHistoryFile(p, 0));
    set.AddFiles(std::move(files));
  }
  // The same two instants as the from and to texts, built here without going through the program's
  // own reading of times.
  const double t0 = WallClockSeconds(2024, 5, 1, 0, 0), t1 = WallClockSeconds(2024, 5, 2, 0, 0);
  const QString expected = tmp.filePath("expected.csv");
  set.Export(t0, t1, expected.toStdString());
  QCOMPARE(ReadAll(csv), ReadAll(expected));
  // 24 hours of 60 minutes are 1440 lines for one counter, so 2880 for both. The count also rules
  // out that the two files matched only because both were empty.
  QCOMPARE(ReadAll(csv).count('\n'), 2 * 1440);
  // The first line is the kitchen's at midnight on May 1, which shows that April 30 was cut off
  // and that the series come in command-line order.
  QVERIFY(ReadAll(csv).startsWith("kitchen/,2024/05/01,00:00,"));

  const QByteArray summary = Run({"--history", tmp.filePath("kitchen"), "--history",
                                  tmp.filePath("garden"), "--from", from, "--to", to, "--summary"},
                                 status, &err);
  QCOMPARE(status, 0);
  const QList<QByteArray> rows = summary.trimmed().split('\n');
  // One header line and one row for each of the two folders.
  QCOMPARE(rows.size(), 3);
  QCOMPARE(rows[0], QByteArray(HistorySummaryHeader));
  for (int i = 0; i < 2; ++i) {
    // The expected row is put together from the same statistics and formatting functions, so this
    // checks the choice of range, the order of the columns and the tabs between them, not the
    // arithmetic.
    const THistoryFigures f = FormatFigures(set[static_cast<size_t>(i)].Store.Stats(t0, t1));
    const QByteArray row = QByteArray::fromStdString(
        set[static_cast<size_t>(i)].Path + "\t" + f.Lines + "\t" + f.Counts + "\t" + f.MeanCpm +
        "\t" + f.StdErrCpm + "\t" + f.MinCpm + "\t" + f.MaxCpm + "\t" + f.MeanDose + "\t" + f.Dose);
    QCOMPARE(rows[i + 1], row);
  }
  // Literal figures check the arithmetic: 1440 minutes at 100 counts give 144000. The standard
  // error is the square root of 144000 divided by 1440, about 0.26, shown as 0.3; it comes from
  // counting statistics, as the spread of constant data would be zero. The dose is the mean 0.570
  // times 24 hours, 13.680.
  QVERIFY(rows[2].startsWith(tmp.filePath("garden").toUtf8() +
                             "\t1440\t144000\t100.0\t0.3\t100.0\t100.0\t0.570\t13.680"));
  // A folder that is not there: status 1 and why, nothing written.
  Run({"--history", tmp.filePath("nowhere"), "--summary"}, status, &err);
  QCOMPARE(status, 1);
  QVERIFY2(err.contains("nowhere"), err.constData());
  // A file that cannot be written: status 1.
  Run({"--history", tmp.filePath("garden"), "--export", tmp.filePath("no/such/dir/x.csv")}, status,
      &err);
  QCOMPARE(status, 1);
  QVERIFY2(err.contains("x.csv"), err.constData());
}

// --help, the usage line and the complaint about an argument speak the
// language of the settings file (--config, or the usual places) when it can
// be read, else the user's locale, as the message for a missing file does.
void TestCommandLine::programSpeaksTheUsersLanguage_data() {
  QTest::addColumn<QStringList>("args");  // CONFIG: the --config file, FOLDER: a folder
  QTest::addColumn<QByteArray>("config"); // the --config file's text; null: no file
  QTest::addColumn<QByteArray>("beside"); // the file beside the program; null: none
  QTest::addColumn<QByteArray>("locale"); // LC_ALL
  QTest::addColumn<bool>("english");
  // The second text is a readable settings file with no Language entry. That means Japanese, and
  // the user's locale is then not asked, as the row with --config and an English locale shows.
  const QByteArray en = "[Window]\nLanguage=en\n", ja = "[Window]\n";
  // A default QByteArray is null, which the test tells apart from an empty one: null means that no
  // file is written.
  const QByteArray none;
  QTest::newRow("--help, no settings, English locale")
      << QStringList{"--help"} << none << none << QByteArray("en_US.UTF-8") << true;
  QTest::newRow("--help, no settings, Japanese locale")
      << QStringList{"--help"} << none << none << QByteArray("ja_JP.UTF-8") << false;
  QTest::newRow("--help, English --config, Japanese locale")
      << QStringList{"--help", "--config", "CONFIG"} << en << none << QByteArray("ja_JP.UTF-8")
      << true;
  QTest::newRow("--help, --config without Language, English locale")
      << QStringList{"--help", "--config", "CONFIG"} << ja << none << QByteArray("en_US.UTF-8")
      << false;
  // CONFIG is still replaced by a path, but no file is made there, so the locale decides.
  QTest::newRow("--help, --config missing, English locale")
      << QStringList{"--help", "-c", "CONFIG"} << none << none << QByteArray("en_US.UTF-8") << true;
  QTest::newRow("--help, English file beside, Japanese locale")
      << QStringList{"--help"} << none << en << QByteArray("ja_JP.UTF-8") << true;
  // The bad argument comes first, yet the complaint must already be in the language of the file
  // named after it. The language therefore cannot depend on how far the parse got.
  QTest::newRow("unknown argument before an English --config")
      << QStringList{"--bogus", "--config", "CONFIG"} << en << none << QByteArray("ja_JP.UTF-8")
      << true;
  QTest::newRow("-h after an English --config=")
      << QStringList{"--config=CONFIG", "-h"} << en << none << QByteArray("ja_JP.UTF-8") << true;
  // A folder cannot be read as a settings file. The file beside the program would give Japanese,
  // so the expected English shows that an unreadable --config falls back to the locale and not to
  // that file.
  QTest::newRow("-h, --config a folder, English locale")
      << QStringList{"-h", "-c", "FOLDER"} << none << ja << QByteArray("en_US.UTF-8") << true;
  QTest::newRow("history's time that does not read, English --config")
      << QStringList{"--history", "FOLDER", "--summary", "--from", "2024/13/01", "-c", "CONFIG"}
      << en << none << QByteArray("ja_JP.UTF-8") << true;
}

void TestCommandLine::programSpeaksTheUsersLanguage() {
  QFETCH(QStringList, args);
  QFETCH(QByteArray, config);
  QFETCH(QByteArray, beside);
  QFETCH(QByteArray, locale);
  QFETCH(bool, english);
  QTemporaryDir dir;
  // A copy is needed because the settings file beside the program is part of what is tested;
  // writing it next to the built program would disturb other tests.
  const QString exe = ProgramCopyIn(dir);
  QVERIFY(!exe.isEmpty());
  const QString configPath = dir.filePath("c.ini");
  // The settings file beside the program carries the program's name with .ini added, so here it is
  // ostrelle.ini in the temporary folder.
  for (const auto &[text, path] : {std::pair{config, configPath}, std::pair{beside, exe + ".ini"}})
    if (!text.isNull()) {
      // The file object ends with this block, which flushes and closes the file before the program
      // is started.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
  // The replacement works inside an argument too, as --config=CONFIG needs, and it is
  // case-sensitive, so the option's own name is left alone.
  for (QString &arg : args)
    arg.replace("CONFIG", configPath).replace("FOLDER", dir.path());
  QProcessEnvironment env = ServiceEnvironment();
  // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale of the machine
  // running the test has no influence.
  env.insert("LC_ALL", QString::fromLatin1(locale));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config-home")); // no file there
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(exe, args);
  QVERIFY(p.waitForFinished(30000));
  // Both streams are joined because the test is about the language of the text, not about which
  // stream carries it.
  const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  // A row that expects the help text and status 0 must have --help as its first argument; the
  // others expect the usage status.
  const bool help = args.first() == "--help";
  QCOMPARE(p.exitCode(), help ? 0 : UsageExitStatus);
  QVERIFY2(out.contains(english ? "usage: ostrelle [--headless" : "使い方: ostrelle [--headless"),
           qPrintable(out));
  // The usage line alone could be translated while the explanations below it were not, so a phrase
  // from the body is checked as well.
  if (help)
    QVERIFY2(out.contains(english ? "open the main window" : "メインウィンドウを開きます"),
             qPrintable(out));
}

// The window where there is no display to show it: status 2 and one line
// that says so and names --headless, in the user's language; never Qt's
// abort. Also where the display named cannot be reached.
void TestCommandLine::windowWithoutADisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QByteArray>("display"); // DISPLAY; null: unset
  QTest::addColumn<QByteArray>("locale");
  QTest::addColumn<QString>("expected");
  // This is the whole of standard error, including the newline at the end, and it is shared by the
  // two English rows without a display.
  const QString none = "ostrelle: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run "
                       "without a window, add --headless\n";
  QTest::newRow("the window") << QStringList{} << QByteArray() << QByteArray("en_US.UTF-8") << none;
  QTest::newRow("the history window")
      << QStringList{"--history"} << QByteArray() << QByteArray("en_US.UTF-8") << none;
  QTest::newRow("the window, Japanese")
      << QStringList{} << QByteArray() << QByteArray("ja_JP.UTF-8")
      << "ostrelle: ディスプレイがありません (DISPLAY も WAYLAND_DISPLAY も設定されていません)。"
         "ウィンドウなしで動かすには --headless を付けてください\n";
  // Here a display is named but nothing is expected to answer on it, so the message must quote the
  // name instead of saying that none is set.
  QTest::newRow("a display that is not there")
      << QStringList{} << QByteArray(":987") << QByteArray("en_US.UTF-8")
      << "ostrelle: cannot connect to the display :987; to run without a window, add --headless\n";
}

void TestCommandLine::windowWithoutADisplay() {
  QFETCH(QStringList, args);
  QFETCH(QByteArray, display);
  QFETCH(QByteArray, locale);
  QFETCH(QString, expected);
  QTemporaryDir dir;
  // The copy and the empty configuration folder keep settings already on this machine from
  // choosing the language, so that LC_ALL alone decides it.
  const QString exe = ProgramCopyIn(dir);
  QVERIFY(!exe.isEmpty());
  QProcessEnvironment env = ServiceEnvironment();
  env.insert("LC_ALL", QString::fromLatin1(locale));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config-home"));
  // ServiceEnvironment has already removed DISPLAY, so a null value needs no action to leave it
  // unset.
  if (!display.isNull())
    env.insert("DISPLAY", QString::fromLatin1(display));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(exe, args);
  QVERIFY(p.waitForFinished(30000));
  // Tells a deliberate exit from Qt's abort, which would end the process by a signal.
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 2);
  // The comparison is exact, so a further line from Qt, such as a complaint about its platform
  // plugin, fails the test too.
  QCOMPARE(QString::fromUtf8(p.readAllStandardError()), expected);
}

// The guiless main creates only a QCoreApplication, so the test program itself needs no display
// either; windows are a matter for the child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
