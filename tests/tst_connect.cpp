// Connecting to and disconnecting from the simulated counter through the
// main window: the states of the window, every failure message, and each
// way a connection ends.
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QtTest>

#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "device/PortMessage.h"
#include "monitor/Lifetime.h"
#include "settings/IniFile.h"
#include "settings/Language.h"
#include "settings/MissingSettings.h"

#include <grp.h> // setgroups
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestConnect : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;
  std::unique_ptr<TSimFixture> Fixture;
  std::unique_ptr<TSettingsFile> Ini;

  // Starts the simulator and a main window that lists its port, selected.
  void Prepare(TSimOptions options) {
    Fixture = std::make_unique<TSimFixture>();
    QVERIFY(Fixture->Start(options));
    Ini = std::make_unique<TSettingsFile>(
        "[Port]\nExtra=" + QByteArray::fromStdString(Fixture->Link) + "\n[Logging]\nSave=0\n");
    MainForm = new TMainForm;
    const int index = MainForm->PortComboBox->findText(QString::fromStdString(Fixture->Link));
    QVERIFY(index >= 0);
    MainForm->PortComboBox->setCurrentIndex(index);
  }

  void VerifyDisconnected() {
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    QVERIFY(MainForm->PortComboBox->isEnabled());
    QCOMPARE(MainForm->DeviceNameText->text(), QString());
    QVERIFY(!MainForm->Monitor.TimerActive());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 0);
    QCOMPARE(CheckPort(MainForm->Monitor.PortNumber()), 1); // closed
    QVERIFY(!MainForm->Monitor.Reader().Running());
  }

  void VerifyConnected(const QString &name) {
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    QVERIFY(!MainForm->PortComboBox->isEnabled());
    QCOMPARE(MainForm->DeviceNameText->text(), name);
    QVERIFY(MainForm->Monitor.TimerActive());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 1);
    QVERIFY(MainForm->Monitor.Reader().Active());
  }

  void VerifyOneBox(const QString &text, const QString &caption) {
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, text);
    QCOMPARE(Boxes[0].Caption, caption);
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
  }

private slots:
  void init() {
    Boxes.clear();
    RecordMessageBoxes(Boxes);
  }
  void cleanup() {
    delete MainForm;
    MainForm = nullptr;
    Fixture.reset();
    Ini.reset();
    SetMessageBoxHook({});
  }

  void connectsAndTakesEveryTick_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::newRow("Rev.1.2") << 12 << "Morvane Rev.1.2" << 5;
    QTest::newRow("Rev.1.3") << 13 << "Morvane Rev.1.3" << 6;
  }
  void connectsAndTakesEveryTick() {
    QFETCH(int, revision);
    QFETCH(QString, name);
    QFETCH(int, length);
    TSimOptions o;
    o.Revision = static_cast<uint8_t>(revision);
    o.TickIntervalMs = 300;
    o.Cpm = 600;
    o.StartCount = 5000;
    o.AlarmLevel1 = 321;
    Prepare(o);
    MainForm->ButtonClick();
    QVERIFY(Boxes.empty());
    QVERIFY(MainForm->BalloonHint.Shown());
    QCOMPARE(MainForm->BalloonHint.Title, QStringLiteral("接続中"));
    QCOMPARE(MainForm->BalloonHint.Description, QStringLiteral("しばらくお待ちください。"));
    VerifyConnected(name);
    QCOMPARE(int(MainForm->Monitor.Counter().AlarmLevel1), 321);
    QCOMPARE(MainForm->Monitor.Counter().AverageTime, uint8_t(length == 6 ? o.AverageTime : 1));
    // The alarm levels are kept for the history window, in cpm.
    const double averaging = std::max(1, int(MainForm->Monitor.Counter().AverageTime));
    QVERIFY(std::fabs(TIniFile(SettingsFilePath()).ReadFloat("History", "AlarmLevel1", 0) -
                      321.0 / averaging) < 1e-3);
    const std::vector<uint8_t> expected{'@', 'R', 0, static_cast<uint8_t>(length)};
    QCOMPARE(Fixture->Received(), expected);

    // The status bar follows the counter every second.
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->StatusBar->PanelText(0) != QString(), 3000);
    // Quiet counter, but a long read time-out: the connection stays up while
    // the last ticks are taken.
    SetReadTimeout(MainForm->Monitor.PortNumber(), 20000);
    Fixture->Sim->SetSilent(true);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Monitor.Measurement().LastCount, Fixture->Sim->LastCount(),
                              3000);
    QCOMPARE(MainForm->Button->text(), QStringLiteral("切断"));
    QCOMPARE(MainForm->StatusBar->PanelText(1), QString::number(Fixture->Sim->LastCount()));

    MainForm->ButtonClick(); // disconnect
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
    QCOMPARE(MainForm->StatusBar->PanelText(1), QString::number(Fixture->Sim->LastCount()));
  }

  void noPortSelectedShowsOnlyTheHint() {
    Prepare(TSimOptions{});
    MainForm->PortComboBox->setCurrentIndex(-1);
    MainForm->show();
    MainForm->ButtonClick();
    QVERIFY(MainForm->BalloonHint.Shown());
    // Its point at the centre of the button's 42 x 21 client area.
    const QPoint centre = MainForm->Button->mapToGlobal(QPoint(21, 10));
    QCOMPARE(MainForm->BalloonHint.Point, centre);
    QVERIFY(MainForm->BalloonHint.Window);
    QVERIFY(MainForm->BalloonHint.Window->isVisible());
    QCOMPARE(MainForm->BalloonHint.Window->pos(), centre);
    QVERIFY(Boxes.empty());
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    QVERIFY(Fixture->Received().empty());
  }

  void portHeldByAnotherProgram() {
    Prepare(TSimOptions{});
    QProcess holder;
    // -o: only flock itself holds the lock, so killing it releases the port.
    holder.start("flock", {"-o", QString::fromStdString(Fixture->Link), "sleep", "30"});
    QVERIFY(holder.waitForStarted());
    QTest::qWait(300);
    MainForm->ButtonClick();
    VerifyOneBox(QStringLiteral("ポートを使用できません\n") +
                     QString::fromStdString(Fixture->Link) +
                     QStringLiteral(": 他のプログラムが使用中です"),
                 QStringLiteral("接続エラー"));
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    holder.kill();
    holder.waitForFinished();
    Boxes.clear();
    MainForm->ButtonClick(); // the second try succeeds
    QVERIFY(Boxes.empty());
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
  }

  // A port that cannot be used is named with the reason.
  void portErrorsSayWhichAndWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unplugged") << "gone"
                               << "デバイスがありません (外れているか、名前が違います)";
    QTest::newRow("not a serial port") << "file"
                                       << "シリアルポートではありません";
  }
  void portErrorsSayWhichAndWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Prepare(TSimOptions{});
    if (kind == "gone") {
      Fixture->Sim->Stop();
      QTRY_VERIFY(!QFileInfo::exists(QString::fromStdString(Fixture->Link)));
    } else {
      Fixture->Sim->Stop();
      QFile::remove(QString::fromStdString(Fixture->Link));
      QFile f(QString::fromStdString(Fixture->Link));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    MainForm->ButtonClick();
    VerifyOneBox(QStringLiteral("ポートを使用できません\n") +
                     QString::fromStdString(Fixture->Link) + QStringLiteral(": ") + reason,
                 QStringLiteral("接続エラー"));
    VerifyDisconnected();
  }

  // A device the user may not open: the serial layer tells why, and the
  // message names the device's group and how to join it.
  void portPermissionDenied() {
    TSimFixture fixture;
    QVERIFY(fixture.Start(TSimOptions{}));
    const int32_t port = PortNumberFromName(fixture.Link);
    std::string device =
        QFileInfo(QString::fromStdString(fixture.Link)).canonicalFilePath().toStdString();
    struct stat st {};
    QCOMPARE(::stat(device.c_str(), &st), 0);
    QVERIFY((st.st_mode & 0007) == 0); // a terminal is not open to everyone
    // As another user (nobody): only calls that are safe in a forked child.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(100);
      const int32_t r = OpenPort(port, 4096, 1024);
      ::_exit(r == 0 ? 101 : static_cast<int>(LastOpenError(port)));
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
      QSKIP("needs the super-user to become another user");
    QCOMPARE(WEXITSTATUS(status), static_cast<int>(TPortError::PermissionDenied));

    QString group = QString::fromStdString(DeviceGroup(device));
    QVERIFY(!group.isEmpty());
    if (group == "root")
      group = "dialout"; // no one joins root's group: the usual group of serial ports

    QCOMPARE(PortErrorLine(fixture.Link, TPortError::PermissionDenied),
             QString::fromStdString(fixture.Link) + QStringLiteral(": アクセスが拒否されました。") +
                 group + QStringLiteral(" グループに加わってから (sudo usermod -aG ") + group +
                 QStringLiteral(" $USER) ログインし直してください"));
    // A device of root's group: the usual group of serial ports instead.
    QTemporaryDir dir;
    const QString rootOwned = dir.filePath("ttyUSB9");
    QVERIFY(QFile(rootOwned).open(QIODevice::WriteOnly));
    if (::chown(rootOwned.toLocal8Bit().constData(), 0, 0) == 0)
      QVERIFY(PortErrorLine(rootOwned.toStdString(), TPortError::PermissionDenied)
                  .contains(QStringLiteral("usermod -aG dialout $USER")));
  }

  void connectFailures_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    // No counter on the port: which port says the message.
    // Nothing answered: what to do comes with it.
    const QString noCounter = QStringLiteral(
        "情報を取得できません\n%1 ではカウンタが応答しませんでした\n"
        "カウンタのポートを選んでいるか、ケーブルがつながっているかを確かめてください");
    QTest::newRow("wrong identify reply") << 0 << noCounter;
    QTest::newRow("settings refused for ever") << 1 << QStringLiteral("設定を取得できません");
    QTest::newRow("device never answers") << 2 << noCounter;
  }
  void connectFailures() {
    QFETCH(int, fault);
    QFETCH(QString, text);
    TSimOptions o;
    o.TickIntervalMs = 200;
    if (fault == 0)
      o.WrongIdentify = true;
    if (fault == 2)
      o.SilentAfterMs = 0;
    Prepare(o);
    if (fault == 1) {
      // Identify goes through; every read of the settings is refused.
      o.RefuseCount = 1000;
      Fixture->Sim->SetRefuseCount(1000);
    }
    MainForm->ButtonClick();
    VerifyOneBox(text.contains("%1") ? text.arg(QString::fromStdString(Fixture->Link)) : text,
                 QStringLiteral("通信エラー"));
    VerifyDisconnected();
    QCOMPARE(MainForm->Monitor.Counter().Request.load(), int32_t(reqIdle));
  }

  // A device that is not the counter and never leaves the line quiet: no
  // request is ever served, so the wait gives up at its deadline.
  void talkativeDeviceFailsAtTheDeadline() {
    TSimOptions o;
    o.Chatty = true;
    Prepare(o);
    MainForm->Monitor.RequestDeadlineMs = 1500;
    QElapsedTimer timer;
    timer.start();
    MainForm->ButtonClick();
    QVERIFY(timer.elapsed() >= 1500);
    QVERIFY(timer.elapsed() < 10000);
    VerifyOneBox(QStringLiteral("情報を取得できません\n%1 ではカウンタが応答しませんでした\n"
                                "カウンタのポートを選んでいるか、ケーブルがつながっているかを確"
                                "かめてください")
                     .arg(QString::fromStdString(Fixture->Link)),
                 QStringLiteral("通信エラー"));
    VerifyDisconnected();
    QCOMPARE(MainForm->Monitor.Counter().Request.load(), int32_t(reqIdle));
  }

  // Closing the window (also what the program does on SIGTERM) while a wait
  // is under way ends the wait at once, without a box, and the exit then
  // writes the settings back as always.
  void closingEndsAWaitAtOnce() {
    TSimOptions o;
    o.Chatty = true;
    Prepare(o);
    MainForm->show();
    QTimer::singleShot(300, MainForm, [] { MainForm->close(); });
    QElapsedTimer timer;
    timer.start();
    MainForm->ButtonClick();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(Boxes.empty());
    VerifyDisconnected();
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(Ini->Contents().contains("[Window]"));
  }

  void unsupportedDevice() {
    TSimOptions o;
    o.DeviceType = 2;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    VerifyOneBox(QStringLiteral("対応していない機器です"), QStringLiteral("通信エラー"));
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("接続"), 3000);
    VerifyDisconnected();
  }

  // A click meant for 接続 that comes while the connect has not shown 切断
  // yet (the second of a double click, queued while the port settles) does
  // not end the connect.
  void aClickMeantForConnectDoesNotEndIt() {
    TSimOptions o;
    o.TickIntervalMs = 1000;
    Prepare(o);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    QCoreApplication::processEvents(); // 接続 on the screen
    QPushButton *button = MainForm->Button;
    const QPointF centre = QRectF(button->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(Boxes.empty());
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
  }

  // While the connect sequence waits for a counter that does not answer,
  // the window says which port it waits for, and 切断 ends the wait at once:
  // disconnected, the port closed, no box.
  void disconnectEndsAConnectWait_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Japanese") << false;
    QTest::newRow("English") << true;
  }
  void disconnectEndsAConnectWait() {
    QFETCH(bool, english);
    QVERIFY(UseLanguage(english ? TLanguage::English : TLanguage::Japanese));
    const auto japanese = qScopeGuard([] { UseLanguage(TLanguage::Japanese); });
    TSimOptions o;
    o.SilentAfterMs = 0;
    Prepare(o);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    const QString port = QString::fromStdString(Fixture->Link);
    const QString waiting = english ? "Connecting to " + port + "…" : port + " に接続中";
    bool seen = false;
    QString shown;
    TStaticText *name = MainForm->DeviceNameText;
    QTimer::singleShot(1500, MainForm, [&] {
      // Seen, and within its place: wrapped onto its lines, the port's two
      // ends both there, the whole on hovering.
      shown = name->text();
      const QRect room = name->contentsRect();
      const QRect needed = name->fontMetrics().boundingRect(
          QRect(0, 0, room.width(), 1000), Qt::TextWordWrap | name->alignment(), shown);
      seen = MainForm->Monitor.State() == TMonitor::TState::Connecting && name->isVisible() &&
             name->width() > 0 && needed.width() <= room.width() &&
             needed.height() <= room.height() && name->toolTip() == waiting &&
             MainForm->Button->text() == (english ? "Disconnect" : "切断");
      QTest::mouseClick(MainForm->Button, Qt::LeftButton);
    });
    QElapsedTimer timer;
    timer.start();
    MainForm->ButtonClick();
    QVERIFY(timer.elapsed() < 10000); // not the 20 s of the request's deadline
    QVERIFY2(seen, qPrintable(shown));
    // The port's line elided in its middle: its start and its end both show.
    const QStringList lines = shown.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[english ? 0 : 1], english ? QStringLiteral("Connecting to") : "に接続中");
    const QString elided = english ? lines[1].chopped(1) : lines[0];
    const QString start = elided.section("…", 0, 0), end = elided.section("…", 1);
    QVERIFY2(elided.count("…") == 1 && start.size() > 2 && end.size() > 2 &&
                 port.startsWith(start) && port.endsWith(end),
             qPrintable(shown));
    QVERIFY(Boxes.empty());
    QCOMPARE(MainForm->Button->text(),
             english ? QStringLiteral("Connect") : QStringLiteral("接続"));
    QVERIFY(MainForm->PortComboBox->isEnabled());
    QCOMPARE(name->text(), QString());
    QVERIFY(!MainForm->Monitor.TimerActive());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 0);
    QCOMPARE(CheckPort(MainForm->Monitor.PortNumber()), 1); // closed
    QVERIFY(!MainForm->Monitor.Reader().Running());
    QCOMPARE(MainForm->Monitor.Counter().Request.load(), int32_t(reqIdle));
  }

  // Hidden in the tray, the icon's tooltip tells the state and the live
  // values: never more than once a second, and not at all while the window
  // is shown.
  void trayToolTipTellsTheValues() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    o.Cpm = 600;
    Prepare(o);
    MainForm->TrayAvailable = true;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QSystemTrayIcon *tray = MainForm->TrayIcon;
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->StatusBar->PanelText(2) != "0 cpm", 5000);
    QCOMPARE(tray->toolTip(), QStringLiteral("Ostrelle")); // shown: left alone

    MainForm->ApplicationEventsMinimize();
    QVERIFY(MainForm->InTray());
    const QString port = QString::fromStdString(Fixture->Link);
    const QString state = "Ostrelle\nMorvane Rev.1.3 (" + port + ") に接続しています\n";
    // The tooltip's values are the status bar's of the same second.
    const auto matchesPanels = [&] {
      QString dose = MainForm->StatusBar->PanelText(3);
      return tray->toolTip() ==
             state + MainForm->StatusBar->PanelText(2) + "  " + dose.replace("uSv/h", "µSv/h");
    };
    QVERIFY2(matchesPanels(), qPrintable(tray->toolTip()));
    // Each change at least a second after the one before.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> changes;
    QString last = tray->toolTip();
    const auto watch = [&](int ms) {
      const qint64 end = clock.elapsed() + ms;
      while (clock.elapsed() < end) {
        QTest::qWait(5);
        if (tray->toolTip() != last) {
          last = tray->toolTip();
          changes << clock.elapsed();
        }
      }
    };
    watch(3500);
    QVERIFY2(changes.size() >= 2, qPrintable(QString::number(changes.size())));
    // A change waits for its second: the values catch up with the panels.
    QTRY_VERIFY2_WITH_TIMEOUT(matchesPanels(), qPrintable(tray->toolTip()), 3000);
    // Unplugged right after a change: the state follows, a second after
    // (seen a little late under load, so a little less than a second apart).
    changes.clear();
    while (changes.isEmpty())
      watch(10);
    Fixture->Sim->Stop();
    const qint64 deadline = clock.elapsed() + 6000;
    while (MainForm->Monitor.State() != TMonitor::TState::Disconnected &&
           clock.elapsed() < deadline)
      watch(10);
    QCOMPARE(MainForm->Monitor.State(), TMonitor::TState::Disconnected);
    watch(1500);
    QCOMPARE(tray->toolTip(), QStringLiteral("Ostrelle\n接続していません"));
    QVERIFY(changes.size() >= 2);
    for (qsizetype i = 1; i < changes.size(); ++i)
      QVERIFY2(changes[i] - changes[i - 1] >= 900,
               qPrintable(QStringLiteral("%1 ms").arg(changes[i] - changes[i - 1])));
  }

  // Connected again from the tray: until the new connection's first second
  // the tooltip shows no values, never the last connection's.
  void trayToolTipShowsNoEarlierValues() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    o.Cpm = 600;
    Prepare(o);
    MainForm->TrayAvailable = true;
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->StatusBar->PanelText(2) != "0 cpm", 5000);
    MainForm->ApplicationEventsMinimize();
    QSystemTrayIcon *tray = MainForm->TrayIcon;
    QVERIFY2(tray->toolTip().contains("cpm"), qPrintable(tray->toolTip()));

    MainForm->ButtonClick(); // 切断
    QCOMPARE(MainForm->Monitor.State(), TMonitor::TState::Disconnected);
    MainForm->ButtonClick(); // 接続, no second run yet
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    MainForm->Monitor.StopTimer();
    const QString port = QString::fromStdString(Fixture->Link);
    QTRY_COMPARE_WITH_TIMEOUT(tray->toolTip(),
                              "Ostrelle\nMorvane Rev.1.3 (" + port + ") に接続しています", 3000);
    QTest::qWait(1100);
    QCOMPARE(tray->toolTip(), "Ostrelle\nMorvane Rev.1.3 (" + port + ") に接続しています");
  }

  void connectionEndsWithoutAMessage_data() {
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("device goes silent") << false;
    QTest::newRow("line hung up") << true;
  }
  void connectionEndsWithoutAMessage() {
    QFETCH(bool, hangUp);
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    QVERIFY(!MainForm->StatusBar->Current()); // nothing live yet
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QTRY_VERIFY_WITH_TIMEOUT(MainForm->StatusBar->PanelText(0) != QString(), 3000);
    QVERIFY(MainForm->StatusBar->Current());
    const QString count = MainForm->StatusBar->PanelText(1);
    if (hangUp)
      Fixture->Sim->Stop();
    else
      Fixture->Sim->SetSilent(true);
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("接続"), 5000);
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
    QVERIFY(!MainForm->StatusBar->PanelText(1).isEmpty()); // keeps the last values
    // ... greyed, so that they are not taken for live ones.
    QVERIFY(!MainForm->StatusBar->Current());
    for (int panel = 0; panel < 4; ++panel)
      QVERIFY(!MainForm->StatusBar->Panel(panel)->isEnabled());
  }

  void disconnectUnderARunningReaderEndsItFirst() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QElapsedTimer timer;
    timer.start();
    MainForm->Monitor.Disconnect();  // as the timer does when the count runs backwards
    QVERIFY(timer.elapsed() < 1500); // no need to wait out the read time-out
    VerifyDisconnected();
    QVERIFY(Boxes.empty());
  }

  void failedWaitLeavesNoRequestForTheNextConnection() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    Fixture->Sim->SetSilent(true);
    MainForm->Monitor.Counter().Request = reqReadLog;
    QVERIFY(!MainForm->Monitor.WaitForRequest(QStringLiteral("情報を取得できませんでした")));
    VerifyOneBox(QStringLiteral("情報を取得できませんでした"), QStringLiteral("通信エラー"));
    VerifyDisconnected();
    QCOMPARE(MainForm->Monitor.Counter().Request.load(), int32_t(reqIdle));

    // The next connection carries out only its own requests.
    Boxes.clear();
    Fixture->Sim->SetSilent(false);
    Fixture->Sim->ClearTrace();
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    const std::vector<uint8_t> expected{'@', 'R', 0, 6};
    QCOMPARE(Fixture->Received(), expected);
  }

  void waitAfterTheReaderEndedFailsAtOnce() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    MainForm->ButtonClick(); // disconnected
    Boxes.clear();
    MainForm->Monitor.Counter().Request = reqWriteSettings;
    QVERIFY(!MainForm->Monitor.WaitForRequest(QStringLiteral("値の変更に失敗しました")));
    VerifyOneBox(QStringLiteral("値の変更に失敗しました"), QStringLiteral("通信エラー"));
  }

  void connectReadsTheSettings() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    QTemporaryDir logs;
    Ini.reset(); // before the new file: its destructor removes the file
    Ini = std::make_unique<TSettingsFile>(
        "[Port]\nExtra=" + QByteArray::fromStdString(Fixture->Link) +
        "\n[Graph]\nCoefficient=0.0057\nBackGround=0,5\nAverageMinute=0x0A\nViewMinute=-3\n"
        "YStep=0\n[Logging]\nSave=yes\nSaveMinute=0\nFolder=" +
        logs.path().toUtf8() +
        "\nOmission=2\n[Schedule]\n0=5,notify\n1=x,other\n2=10,\"/opt/a b/run\"\n");
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QCOMPARE(MainForm->Monitor.Measurement().Coefficient, 0.0057);
    QCOMPARE(MainForm->Monitor.Measurement().BackGround, 0.0); // a decimal comma does not convert
    QCOMPARE(MainForm->Monitor.Measurement().AverageData.Size, 600u);
    QCOMPARE(MainForm->Monitor.Measurement().ViewData.Size, 60u);
    QCOMPARE(MainForm->Monitor.Measurement().YStep, 1.0);
    QCOMPARE(int(MainForm->Monitor.Measurement().SaveState), 1); // "yes" is no number: the default
    QCOMPARE(MainForm->Monitor.Measurement().SaveData.Size, 1u);
    QCOMPARE(MainForm->Monitor.Measurement().Folder, logs.path().toStdString());
    QVERIFY(MainForm->Monitor.Measurement().Omission);
    QCOMPARE(MainForm->Monitor.Measurement().Schedules.size(), size_t(2));
    QCOMPARE(MainForm->Monitor.Measurement().Schedules[0].Command, std::string("notify"));
    QCOMPARE(MainForm->Monitor.Measurement().Schedules[1].Size, 10u);
    QCOMPARE(MainForm->Monitor.Measurement().Schedules[1].Command, std::string("/opt/a b/run"));
    MainForm->ButtonClick();

    // A 0 at the next connect keeps the sizes the rings have.
    Ini.reset();
    Ini = std::make_unique<TSettingsFile>(
        "[Port]\nExtra=" + QByteArray::fromStdString(Fixture->Link) +
        "\n[Graph]\nAverageMinute=0\n[Logging]\nSave=0\n");
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    QCOMPARE(MainForm->Monitor.Measurement().AverageData.Size, 600u);
    QCOMPARE(MainForm->Monitor.Measurement().ViewData.Size, 60u);
    QCOMPARE(int(MainForm->Monitor.Measurement().SaveState), 0);
    QVERIFY(MainForm->Monitor.Measurement().Schedules.empty());
  }

  void settingsFileRemovedBeforeConnect() {
    Prepare(TSimOptions{});
    Ini.reset();
    TScopedEnv locale("LC_ALL", "ja_JP.UTF-8");
    MainForm->ButtonClick();
    VerifyOneBox(MissingSettingsText(), QStringLiteral("環境エラー"));
    QVERIFY(Boxes[0].Text.startsWith(QStringLiteral("設定ファイルを読めません\n")));
    QVERIFY(ApplicationTerminated());
  }

  // The thread component is destroyed with the monitor, before the window's
  // children: by then none of the monitor's callbacks may run.
  void noCallbackRunsAfterTheWindowIsGone() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    MainForm->ButtonClick(); // disconnected; the component has run a thread
    VerifyDisconnected();
    bool membersGone = false, calledLate = false;
    // The children are destroyed after the window's members.
    connect(MainForm->StatusBar, &QObject::destroyed, [&] { membersGone = true; });
    auto original = MainForm->Monitor.Reader().OnTerminateRequested;
    MainForm->Monitor.Reader().OnTerminateRequested = [&, original] {
      if (membersGone)
        calledLate = true; // the original would use the destroyed window
      else if (original)
        original();
    };
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(membersGone);
    QVERIFY(!calledLate);
  }

  void closingWhileConnectedStopsTheReader() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Prepare(o);
    MainForm->ButtonClick();
    VerifyConnected(QStringLiteral("Morvane Rev.1.3"));
    const int32_t port = MainForm->Monitor.PortNumber();
    QElapsedTimer timer;
    timer.start();
    delete MainForm;
    MainForm = nullptr;
    QVERIFY(timer.elapsed() < 1500);
    QCOMPARE(CheckPort(port), 1);
    QVERIFY(Boxes.empty());
  }
};

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
