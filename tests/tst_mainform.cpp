// The main window's start-up and exit against real settings files, the port
// list, and the passage to the tray and back.
#include <QLibraryInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QtTest>

#include "FileSizeLimit.h"
#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/Application.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/PortList.h"
#include "measure/LogBacklog.h"
#include "monitor/Lifetime.h"
#include "settings/Language.h"
#include "settings/MissingSettings.h"
#include "settings/OwnerLock.h"

class TestMainForm : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;
  QTemporaryDir Dir;

  QString MakePort(const QString &name) {
    const QString path = Dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
  }

private slots:
  void init() {
    Boxes.clear();
    RecordMessageBoxes(Boxes);
    QFile::remove(QString::fromStdString(ExeSettingsFilePath()));
  }
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    SetMessageBoxHook({});
  }

  // The message names every place looked at and the sample file, in the
  // language of the user's locale: there is no settings file to say it.
  void missingSettingsFileEndsTheProgram_data() {
    QTest::addColumn<QByteArray>("lcAll"); // null: unset
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("japanese");
    QTest::newRow("LANG ja") << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << true;
    QTest::newRow("LANG en") << QByteArray() << QByteArray() << QByteArray("en_GB.UTF-8") << false;
    QTest::newRow("LC_MESSAGES ja over LANG")
        << QByteArray() << QByteArray("ja_JP.UTF-8") << QByteArray("de_DE.UTF-8") << true;
    QTest::newRow("LC_ALL C over LANG ja")
        << QByteArray("C.UTF-8") << QByteArray() << QByteArray("ja_JP.UTF-8") << false;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
  }

  void missingSettingsFileEndsTheProgram() {
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, japanese);
    TScopedEnv a("LC_ALL", lcAll), m("LC_MESSAGES", lcMessages), l("LANG", lang);
    const QString ini = QString::fromStdString(ExeSettingsFilePath());
    TScopedEnv home("HOME", Dir.path().toUtf8()), config("XDG_CONFIG_HOME", QByteArray());
    QDir().mkpath(Dir.filePath(".config/ostrelle"));
    MainForm = new TMainForm;
    QCOMPARE(Boxes.size(), size_t(1));
    // A sample that is there: in a build tree, the build's or the source tree's.
    const QString sample = QString::fromStdString(SampleSettingsPath());
    QVERIFY2(sample.endsWith("ostrelle.sample.ini") && QFileInfo(sample).isFile(),
             qPrintable(sample));
    const QString missing = japanese ? ": ありません" : ": missing";
    const QString places = "\n  " + ini + missing + "\n  " +
                           Dir.filePath(".config/ostrelle/ostrelle.ini") + missing + "\n";
    QCOMPARE(Boxes[0].Text,
             japanese ? "設定ファイルを読めません\n次の場所を探しました:" + places + "見本 " +
                            sample + " をどちらかの場所にコピーして編集してください"
                      : "Cannot read the settings file\nLooked in:" + places + "Copy the sample " +
                            sample + " to one of them and edit it");
    QCOMPARE(Boxes[0].Caption,
             japanese ? QStringLiteral("環境エラー") : QStringLiteral("Environment error"));
    QCOMPARE(CurrentLanguage(), TLanguage::Japanese); // the interface's language again
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
    QVERIFY(ApplicationTerminated());
    QCOMPARE(MainForm->PortComboBox->count(), 0);
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(!QFile::exists(ini)); // never created
    QVERIFY(!QFile::exists(Dir.filePath(".config/ostrelle/ostrelle.ini")));
  }

  // Every place looked at, each with why no settings file was found there,
  // and the sample to copy "there" for one place, "to one of them" for two.
  void missingSettingsFileNamesEachPlaceAndWhy_data() {
    QTest::addColumn<QString>("config");     // --config, in the folder; empty: the usual places
    QTest::addColumn<QString>("userFolder"); // made as a folder where the user's file goes
    QTest::addColumn<QString>("expected");   // FOLDER, BESIDE (the program's place), SAMPLE
    QTest::newRow("--config missing")
        << "none.ini"
        << ""
        << "設定ファイルを読めません\n次の場所を探しました:\n  FOLDER/none.ini: ありません\n"
           "見本 SAMPLE をその場所にコピーして編集してください";
    QTest::newRow("--config a folder")
        << "folder.ini"
        << ""
        << "設定ファイルを読めません\n次の場所を探しました:\n  FOLDER/folder.ini: "
           "ファイルではありません\n見本 SAMPLE をその場所にコピーして編集してください";
    QTest::newRow("the user's place a folder")
        << ""
        << "xdg/ostrelle/ostrelle.ini"
        << "設定ファイルを読めません\n次の場所を探しました:\n  BESIDE: ありません\n"
           "  FOLDER/xdg/ostrelle/ostrelle.ini: ファイルではありません\n"
           "見本 SAMPLE をどちらかの場所にコピーして編集してください";
  }
  void missingSettingsFileNamesEachPlaceAndWhy() {
    QFETCH(QString, config);
    QFETCH(QString, userFolder);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    TScopedEnv locale("LC_ALL", "ja_JP.UTF-8");
    TScopedEnv xdg("XDG_CONFIG_HOME", folder.filePath("xdg").toUtf8());
    QVERIFY(QDir().mkpath(folder.filePath("folder.ini")));
    if (!userFolder.isEmpty())
      QVERIFY(QDir().mkpath(folder.filePath(userFolder)));
    SetSettingsFileOverride(config.isEmpty() ? std::string()
                                             : folder.filePath(config).toStdString());
    const auto usual = qScopeGuard([] { SetSettingsFileOverride({}); });
    MainForm = new TMainForm;
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QString(expected)
                                .replace("FOLDER", folder.path())
                                .replace("BESIDE", QString::fromStdString(ExeSettingsFilePath()))
                                .replace("SAMPLE", QString::fromStdString(SampleSettingsPath())));
    QVERIFY(ApplicationTerminated());
  }

  void settingsFileInTheUserConfigFolder_data() {
    QTest::addColumn<QByteArray>("configHome"); // null: unset; relative under Dir
    QTest::addColumn<QString>("file");          // under Dir
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/xdg") << "xdg/ostrelle/ostrelle.ini";
    QTest::newRow("unset") << QByteArray() << "home/.config/ostrelle/ostrelle.ini";
    QTest::newRow("empty") << QByteArray("") << "home/.config/ostrelle/ostrelle.ini";
  }

  void settingsFileInTheUserConfigFolder() {
    QFETCH(QByteArray, configHome);
    QFETCH(QString, file);
    const QByteArray root = Dir.path().toUtf8();
    TScopedEnv home("HOME", root + "/home"),
        config("XDG_CONFIG_HOME", configHome.isEmpty() ? configHome : root + configHome);
    const QByteArray text = "[Window]\nTop=200\nLeft=100\n[Port]\nCOM=0\n";
    TSettingsFile user(text, Dir.filePath(file));
    MainForm = new TMainForm;
    QVERIFY(Boxes.empty());
    QCOMPARE(MainForm->pos(), QPoint(100, 200));
    // A file beside the executable that turns up meanwhile is not written:
    // the position goes back to the file that was read.
    TSettingsFile beside("[Window]\n");
    MainForm->move(30, 40);
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(Boxes.empty());
    QVERIFY(user.Contents().startsWith("[Window]\nTop=40\nLeft=30\n[Port]\nCOM="));
    QCOMPARE(beside.Contents(), QByteArray("[Window]\n"));
  }

  void settingsFileBesideTheExecutableComesFirst() {
    TScopedEnv config("XDG_CONFIG_HOME", Dir.path().toUtf8());
    const QByteArray userText = "[Window]\nTop=50\nLeft=60\n";
    TSettingsFile user(userText, Dir.filePath("ostrelle/ostrelle.ini"));
    TSettingsFile beside("[Window]\nTop=200\nLeft=100\n");
    MainForm = new TMainForm;
    QCOMPARE(MainForm->pos(), QPoint(100, 200));
    MainForm->move(30, 40);
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(beside.Contents().startsWith("[Window]\nTop=40\nLeft=30\n"));
    QCOMPARE(user.Contents(), userText);
  }

  void startupShowsSavedStateAndSortedPorts() {
    const QString com3 = MakePort("COM3"), com10 = MakePort("COM10"), com4 = MakePort("COM4");
    TSettingsFile ini("[Window]\nTop=200\nLeft=100\n[Port]\nCOM=2\nExtra=" +
                      (com3 + "," + com10 + "," + Dir.path() + "/missing," + com4).toUtf8() + "\n");
    MainForm = new TMainForm;
    QVERIFY(Boxes.empty());
    QCOMPARE(MainForm->windowTitle(), QStringLiteral("Ostrelle Ver.1.9"));
    QCOMPARE(MainForm->size(), QSize(294, 132));
    QCOMPARE(MainForm->y(), 200);
    QCOMPARE(MainForm->x(), 100);
    QCOMPARE(MainForm->DeviceNameText->text(), QString());
    QCOMPARE(MainForm->StatusBar->PanelText(0), QString());
    QCOMPARE(MainForm->StatusBar->PanelText(1), QStringLiteral("0"));
    QCOMPARE(MainForm->StatusBar->PanelText(2), QStringLiteral("0 cpm"));
    QCOMPARE(MainForm->StatusBar->PanelText(3), QStringLiteral("0.000 uSv/h"));
    QCOMPARE(MainForm->GraphPicture().size(), QSize(281, 73));

    QStringList items;
    for (int i = 0; i < MainForm->PortComboBox->count(); ++i)
      items << MainForm->PortComboBox->itemText(i);
    // The machine's own ports come first or last; ours keep their order.
    const int first = items.indexOf(com10);
    QVERIFY(first >= 0);
    QCOMPARE(items.mid(first, 3), (QStringList{com10, com3, com4}));
    QVERIFY(!items.contains(Dir.path() + "/missing"));
    QCOMPARE(MainForm->PortComboBox->currentIndex(), 1);
  }

  // One coordinate saved (the other absent or not a number): that one is
  // used, the other is where the platform places a window without a saved
  // position; at exit both are written as the window stands.
  void oneSavedCoordinate_data() {
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<int>("left"); // -1: the default placement
    QTest::addColumn<int>("top");
    QTest::newRow("only Top") << QByteArray("Top=200\n") << -1 << 200;
    QTest::newRow("only Left") << QByteArray("Left=100\n") << 100 << -1;
    QTest::newRow("Left not a number") << QByteArray("Top=200\nLeft=abc\n") << -1 << 200;
    QTest::newRow("Top empty") << QByteArray("Top=\nLeft=100\n") << 100 << -1;
  }
  void oneSavedCoordinate() {
    QFETCH(QByteArray, window);
    QFETCH(int, left);
    QFETCH(int, top);
    QPoint placed;
    {
      TSettingsFile plain("[Window]\n");
      MainForm = new TMainForm;
      MainForm->show();
      QVERIFY(QTest::qWaitForWindowExposed(MainForm));
      QTest::qWait(50);
      placed = MainForm->pos();
      delete MainForm;
      MainForm = nullptr;
    }
    QVERIFY(placed.x() != 100 && placed.y() != 200);

    TSettingsFile ini("[Window]\n" + window);
    MainForm = new TMainForm;
    // Not placed by the program before it is shown: a position set now
    // would overrule the platform's placement of the other coordinate.
    QVERIFY(!MainForm->testAttribute(Qt::WA_Moved));
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    const QPoint expected(left < 0 ? placed.x() : left, top < 0 ? placed.y() : top);
    QTRY_COMPARE(MainForm->pos(), expected);
    delete MainForm;
    MainForm = nullptr;
    const QByteArray written = ini.Contents();
    QVERIFY2(written.contains("Top=" + QByteArray::number(expected.y())), written.constData());
    QVERIFY2(written.contains("Left=" + QByteArray::number(expected.x())), written.constData());
  }

  void savedSelectionIsClamped_data() {
    QTest::addColumn<QByteArray>("com");
    QTest::addColumn<int>("expected"); // -1: the last entry
    QTest::newRow("absent") << QByteArray() << 0;
    QTest::newRow("zero") << QByteArray("COM=0\n") << 0;
    QTest::newRow("negative") << QByteArray("COM=-4\n") << 0;
    QTest::newRow("beyond the list") << QByteArray("COM=999\n") << -1;
  }
  void savedSelectionIsClamped() {
    QFETCH(QByteArray, com);
    QFETCH(int, expected);
    const QString a = MakePort("a");
    TSettingsFile ini("[Port]\n" + com + "Extra=" + a.toUtf8() + "\n");
    MainForm = new TMainForm;
    const int count = MainForm->PortComboBox->count();
    QVERIFY(count >= 1);
    QCOMPARE(MainForm->PortComboBox->currentIndex(), expected == -1 ? count - 1 : expected);
  }

  void exitWritesTheThreeKeysInPlace() {
    const QString a = MakePort("a");
    const QByteArray before = "; hand-made\r\n[Window]\r\nTop = 5 ; old\r\nLeft=6\r\n\r\n"
                              "[Port]\r\ncom=1\r\nExtra=" +
                              a.toUtf8() + "\r\n\r\n[Graph]\r\nYStep=2\r\n";
    TSettingsFile ini(before);
    MainForm = new TMainForm;
    MainForm->move(300, 400);
    const int selected = MainForm->PortComboBox->count(); // the last entry
    MainForm->PortComboBox->setCurrentIndex(selected - 1);
    delete MainForm;
    MainForm = nullptr;
    QByteArray expected = before;
    expected.replace("Top = 5 ; old", "Top = 400");
    expected.replace("Left=6", "Left=300");
    expected.replace("com=1", "com=" + QByteArray::number(selected));
    QCOMPARE(ini.Contents(), expected);
  }

  void exitAddsMissingKeysAndSections() {
    TSettingsFile ini("[Graph]\nYStep=2\n");
    MainForm = new TMainForm;
    MainForm->move(10, 20);
    MainForm->PortComboBox->clear(); // nothing selected
    delete MainForm;
    MainForm = nullptr;
    QCOMPARE(ini.Contents(), QByteArray("[Graph]\nYStep=2\n[Window]\nTop=20\nLeft=10\n"
                                        "[Port]\nCOM=0\n"));
  }

  // Lines still held at exit go beside the settings file, and a box says
  // how many and where.
  void exitSavesHeldLogLines() {
    TSettingsFile ini("[Window]\n");
    QTemporaryDir logs;
    QVERIFY(QDir().mkdir(logs.filePath("20261216.csv"))); // the day's file cannot be written
    MainForm = new TMainForm;
    const std::string blocked = logs.filePath("20261216.csv").toStdString();
    QVERIFY(!MainForm->Monitor.Backlog().Append(blocked, "2026/12/16,10:00,1"));
    QVERIFY(!MainForm->Monitor.Backlog().Append(blocked, "2026/12/16,10:01,2"));
    delete MainForm;
    MainForm = nullptr;

    const QDir beside = QFileInfo(ini.Path).absoluteDir();
    const QStringList saved =
        beside.entryList({QStringLiteral("ostrelle-unsaved-*.csv")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QString path = beside.filePath(saved[0]);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("2026/12/16,10:00,1\r\n2026/12/16,10:01,2\r\n"));
    f.close();
    QFile::remove(path);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("ログ保存エラー"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Warning);
    QVERIFY(Boxes[0].Text.contains(QStringLiteral("2 行")));
    QVERIFY(Boxes[0].Text.contains(QDir::toNativeSeparators(path)));
    // ... and how to put them back onto the day's file.
    QVERIFY2(Boxes[0].Text.endsWith(QStringLiteral("\nログファイルに書き込めるようになったら、"
                                                   "これらの行をその日のログファイルの末尾に加え"
                                                   "てください (日付が変わっていれば日ごとに): "
                                                   "cat '%1' >> '%2'")
                                        .arg(path, QString::fromStdString(blocked))),
             qPrintable(Boxes[0].Text));
  }

  // Lines held for a file that cannot be written: the notice over the graph
  // says why, how many lines wait and what to do; when they are written
  // again after more than the backlog can hold, a box says how many old
  // lines were lost.
  void heldLinesNoticeSaysHowManyAndWhatToDo() {
    TSettingsFile ini("[Window]\n");
    QTemporaryDir logs;
    const QString day = logs.filePath("20261216.csv");
    QVERIFY(QDir().mkdir(day)); // a folder where the day's file should be
    MainForm = new TMainForm;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    TLogBacklog &backlog = MainForm->Monitor.Backlog();
    const std::string blocked = day.toStdString();
    QVERIFY(!backlog.Append(blocked, "2026/12/16,10:00,1"));
    QLabel *notice = MainForm->LogHoldText;
    QVERIFY(notice->isVisible() && notice->width() > 0);
    QStringList lines = notice->text().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("ログ保留中 (1 行): 同じ名前のフォルダがあります"));
    QVERIFY2(day.endsWith(lines[1].mid(1)), qPrintable(lines[1])); // its end names the file
    QCOMPARE(lines[2], QStringLiteral("それを移すか、[Logging] Folder を変えてください"));
    for (const QString &line : lines)
      QVERIFY2(notice->fontMetrics().horizontalAdvance(line) <= notice->contentsRect().width(),
               qPrintable(line));
    QCOMPARE(notice->toolTip(),
             QStringLiteral("ログファイルに書き込めません: %1: 同じ名前のフォルダがあります\n"
                            "書き込めるようになるまで行を保留します (1 行が待っています)\n"
                            "それを移すか、[Logging] Folder を変えてください (Folder "
                            "を変えたら接続し直してください)")
                 .arg(day));
    // Past the bound the oldest go; written again, the loss is told.
    for (size_t i = 1; i < TLogBacklog::Bound + 2; ++i)
      backlog.Append(blocked, ",10:03,4");
    QCOMPARE(backlog.Waiting(), TLogBacklog::Bound);
    QVERIFY(Boxes.empty());
    QVERIFY(QDir().rmdir(day));
    QVERIFY(backlog.Append(blocked, ",10:04,5"));
    QVERIFY(!notice->isVisible());
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("ログ保存再開"));
    QCOMPARE(Boxes[0].Text, QStringLiteral("保留していた 20000 行をログファイルに書き込みました "
                                           "(保留しきれなかった古い 2 行は失われました)"));
  }

  // A settings file that cannot be written at exit: a box in the interface's
  // language says why and which settings were not saved; the file stays.
  void unwritableSettingsAtExitSayWhatWasNotSaved_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Japanese") << false;
    QTest::newRow("English") << true;
  }
  void unwritableSettingsAtExitSayWhatWasNotSaved() {
    QFETCH(bool, english);
    const QByteArray text = english ? "[Window]\nLanguage=en\n" : "[Window]\n";
    TSettingsFile ini(text);
    QVERIFY(UseLanguage(LanguageSetting()));
    const auto japanese = qScopeGuard([] { UseLanguage(TLanguage::Japanese); });
    MainForm = new TMainForm;
    MainForm->move(10, 20);
    {
      TFileSizeLimit limit(static_cast<rlim_t>(text.size())); // no byte more
      QVERIFY(limit.Set);
      delete MainForm;
      MainForm = nullptr;
    }
    QCOMPARE(Boxes.size(), size_t(1));
    const QString path = QString::fromStdString(SettingsFilePath());
    QCOMPARE(Boxes[0].Text,
             english ? "Cannot write the settings file: " + path +
                           ": the file has reached its largest size\nThese settings were not "
                           "saved: [Window] Top, Left; [Port] COM"
                     : "設定ファイルに書き込めません: " + path +
                           ": ファイルが大きすぎます\n次の設定は保存されませんでした: [Window] "
                           "Top, Left; [Port] COM");
    QCOMPARE(Boxes[0].Caption,
             english ? QStringLiteral("Settings not saved") : QStringLiteral("設定保存エラー"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Warning);
    QCOMPARE(ini.Contents(), text);
  }

  // ログフォルダを開く where no program opens folders: a box names the
  // folder, so that it can be opened by hand.
  void openLogFolderWithoutALauncher() {
    QTemporaryDir logs;
    TSettingsFile ini("[Logging]\nFolder=" + logs.path().toUtf8() + "\n");
    TScopedEnv path("PATH", Dir.filePath("no-programs").toUtf8()); // no xdg-open, gio, ...
    MainForm = new TMainForm;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QString chosen;
    QTimer::singleShot(0, MainForm, [&] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      if (!menu)
        return;
      for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("ログフォルダを開く")) {
          chosen = action->text();
          menu->setActiveAction(action);
        }
      QTest::keyClick(menu, Qt::Key_Return);
    });
    // A right click on the window, as the user opens the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(150, 70),
                            MainForm->mapToGlobal(QPoint(150, 70)));
    QApplication::sendEvent(MainForm, &click);
    QCOMPARE(chosen, QStringLiteral("ログフォルダを開く"));
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("ログフォルダ"));
    QCOMPARE(Boxes[0].Text, QStringLiteral("ログフォルダを開くプログラムが見つかりません。"
                                           "次のフォルダを開いてください:\n") +
                                QDir(logs.path()).absolutePath());
  }

  void minimiseGoesToTheTrayAndBack() {
    TSettingsFile ini("[Window]\n");
    MainForm = new TMainForm;
    MainForm->TrayAvailable = true;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->ApplicationEventsMinimize();
    QVERIFY(!MainForm->isVisible());
    QVERIFY(MainForm->TrayIcon->isVisible());
    QVERIFY(MainForm->InTray());
    MainForm->TrayIconClick();
    QVERIFY(MainForm->isVisible());
    QVERIFY(!MainForm->TrayIcon->isVisible());
    QVERIFY(!(MainForm->windowState() & Qt::WindowMinimized));
  }

  // A right click on the tray icon offers 表示 (as the left click) and 終了
  // (the window's close, which ends the program).
  void trayMenuShowsAndEnds() {
    TSettingsFile ini("[Window]\n");
    MainForm = new TMainForm;
    MainForm->TrayAvailable = true;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QMenu *menu = MainForm->TrayIcon->contextMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("表示"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("終了"));
    QCOMPARE(MainForm->TrayIcon->toolTip(), QStringLiteral("Ostrelle"));
    MainForm->ApplicationEventsMinimize();
    QVERIFY(MainForm->InTray());
    menu->actions()[0]->trigger();
    QVERIFY(MainForm->isVisible());
    QVERIFY(!MainForm->InTray());
    MainForm->ApplicationEventsMinimize();
    menu->actions()[1]->trigger();
    QVERIFY(MainForm->Monitor.IsClosing());
  }

  // Qt's own dialogs and buttons speak the interface's language where the
  // system has Qt's translations.
  void qtTranslationFollowsTheLanguage() {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm"))
      QSKIP("Qt's Japanese translation is not installed (qt6-translations-l10n)");
    QVERIFY(UseLanguage(TLanguage::Japanese));
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "Cancel") != QStringLiteral("Cancel"));
    QVERIFY(UseLanguage(TLanguage::English));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QVERIFY(UseLanguage(TLanguage::Japanese));
  }

  void withoutATrayTheWindowIsNeverHidden() {
    TSettingsFile ini("[Window]\n");
    MainForm = new TMainForm;
    MainForm->TrayAvailable = false;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->showMinimized();
    QTest::qWait(50);
    MainForm->ApplicationEventsMinimize();
    QVERIFY(MainForm->isVisible());
    QVERIFY(!MainForm->TrayIcon->isVisible());
  }

  // Qt appends an application display name, when one is set, to every
  // window title on X11; without one it follows the application name. The
  // program sets none, so titles are exactly its own texts.
  void windowTitlesAreTheProgramsOwnTexts() {
    const QString name = QCoreApplication::applicationName();
    SetApplicationIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Ostrelle"));
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    const QString displayName = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    QCOMPARE(displayName, QStringLiteral("probe")); // no display name of its own
  }

  void errorsInHandlersAreShownAndTheProgramGoesOn() {
    bool after = false;
    RunHandler([] { throw EConvertError("'x' is not a valid integer value"); });
    after = true;
    QVERIFY(after);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("'x' is not a valid integer value"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
  }

  // A settings file another program runs on: the window says which file
  // and which program, reads nothing more and ends with status 1. (Last:
  // the program's end, once asked for, stays asked for.)
  void settingsFileHeldByAnotherProgram() {
    TSettingsFile ini("[Window]\nTop=100\nLeft=100\n");
    TOwnerLock other;
    QCOMPARE(other.TakeFile(SettingsFilePath()), TOwnerLock::TState::Taken);
    MainForm = new TMainForm;
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("設定ファイル %1 は別のプログラム (PID %2) が使用中です")
                                .arg(QString::fromStdString(SettingsFilePath()))
                                .arg(QCoreApplication::applicationPid()));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("環境エラー"));
    QVERIFY(ApplicationTerminated());
    QCOMPARE(ApplicationExitStatus(), 1);
    QCOMPARE(MainForm->PortComboBox->count(), 0);
    delete MainForm;
    MainForm = nullptr;
    QCOMPARE(ini.Contents(), QByteArray("[Window]\nTop=100\nLeft=100\n")); // nothing written back
  }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
