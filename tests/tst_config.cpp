// The device settings dialog: what it shows by firmware revision, the cpm
// labels, the checks and the write on "設定保存", the log download's way
// through the file dialog and the request slot, and both exchanges against
// the simulated counter.
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/ConfigForm.h"
#include "app/Main.h"
#include "app/MessageBox.h"
#include "config/ConfigLogic.h"
#include "measure/DateTime.h"
#include "settings/IniFile.h"

namespace {

// The expected message texts, shared by the checks without widgets and by the dialog tests, so a
// change of wording in the program needs one change here.
const QString LevelMessage = QStringLiteral("警告レベルは0～65535の範囲で設定してください");
const QString AverageMessage = QStringLiteral("平均は1～255の範囲で設定してください");

// Set in the copy of this program that runs beside its own settings file.
constexpr char CopyVariable[] = "OSTRELLE_CONFIG_TEST_COPY";

// A fixed moment for the tests that look at the proposed file name: 13:47:12 on 1 May 2024 becomes
// "20240501-1347", the seconds being dropped.
TDateTime May1() {
  return EncodeDateTime(2024, 5, 1, 13, 47, 12);
}

} // namespace

// Runs the settings dialog on a main window shared by the whole class, while init() and cleanup()
// give each test row a dialog of its own. Most rows have no counter: they fill the device record
// by hand and see a write or download through its failure box. The message box hook puts boxes
// into Boxes instead of showing them, and DuringBox lets a test act while the dialog is still
// inside its wait. The rows that need a counter and a settings file run in a second process.
class TestConfig : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;
  // Called by the hook from inside the box, so the code that raised the box has not returned yet.
  // It stays set for later boxes too, until a test or cleanup() empties it.
  std::function<void()> DuringBox; // runs inside the next boxes (a wait under way)
  TConfigForm *Form = nullptr;

  TGeiger &Geiger() { return MainForm->Monitor.Counter(); }

  // Fills the record as a connect would, but starts no reader thread, so a request stored
  // afterwards fails. The defaults make round numbers for the labels: 300 / 10 = 30.000 cpm and
  // 600 / 10 = 60.000 cpm.
  void SetDevice(int revision, int options, int averageTime = 10) {
    Geiger().Connected = 1;
    Geiger().Revision = static_cast<uint8_t>(revision);
    Geiger().Options = static_cast<uint8_t>(options);
    Geiger().AverageTime = static_cast<uint8_t>(averageTime);
    Geiger().AlarmLevel1 = 300;
    Geiger().AlarmLevel2 = 600;
    Geiger().Request = reqIdle;
  }

  // Nothing of the entry reached the device record or the request slot.
  void VerifyNothingStored(int options = 6) {
    // The values are those SetDevice() puts in. A failing QCOMPARE leaves only this helper and the
    // calling test goes on, though the row is still marked as failed. A test that sets options
    // other than 6 has to pass them.
    QCOMPARE(int(Geiger().AverageTime), 10);
    QCOMPARE(int(Geiger().AlarmLevel1), 300);
    QCOMPARE(int(Geiger().AlarmLevel2), 600);
    QCOMPARE(int(Geiger().Options), options);
    QCOMPARE(int(Geiger().Request), int(reqIdle));
  }

  // Runs the current test row in a copy of this program in a temporary
  // folder, where it may keep a settings file beside itself. True when this
  // is the copy and the row is to be run here.
  bool RunHereOrInCopy() {
    // The parent sets this variable for its child, so the copy runs the row itself instead of
    // starting yet another copy.
    if (qEnvironmentVariableIsSet(CopyVariable))
      return true;
    // Removed with its content when this method returns. The child is declared later and therefore
    // destroyed earlier, so its process is over before the folder goes.
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = dir.filePath(QFileInfo(self).fileName());
    if (!QFile::copy(self, copy)) {
      QTest::qFail("cannot copy the test program", __FILE__, __LINE__);
      return false;
    }
    // Builds "function:tag", for example "onCounter:Rev.1.3, empty log", so that the child runs
    // just the row the parent stands at. It is handed over as one list element, which keeps the
    // spaces and commas of the tag in a single argument.
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
      test += ':' + QString::fromUtf8(QTest::currentDataTag());
    QProcess child;
    // Starts from the parent's own environment, so that the child finds the same display and
    // library settings, and adds the one variable to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(CopyVariable, "1");
    child.setProcessEnvironment(env);
    // Error output is merged in, so that the failure text below also holds what the child wrote
    // there.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {test});
    if (!child.waitForFinished(60000))
      child.kill();
    const QByteArray output = child.readAll();
    // Both are looked at because a crash shows in the exit status, while failed checks show in the
    // exit code, which Qt Test sets to the number of failures. The child's whole output becomes
    // the parent's failure message.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
      QTest::qFail(output.constData(), __FILE__, __LINE__);
    // False in the parent whatever the child's result was: the caller returns, and a failure has
    // already been recorded by qFail.
    return false;
  }

private slots:
  void initTestCase() {
    // Installed before the main window is created, so that a box raised at start is recorded
    // instead of waiting for a click nobody makes.
    SetMessageBoxHook([this](const QString &t, const QString &c, TMessageIcon i) {
      Boxes.push_back({t, c, i});
      // Called after the box is recorded, so the callback finds it in Boxes. The test for empty is
      // needed because calling an empty std::function throws.
      if (DuringBox)
        DuringBox();
    });
    // Without a settings file beside the program the main window reports it
    // once; that box is not the dialog's.
    MainForm = new TMainForm;
    // Lets start-up work waiting in the event queue run now. A box it raises is dropped by the
    // clear in init() and not counted in the first test.
    QCoreApplication::processEvents();
  }
  void cleanupTestCase() {
    // The window goes before the hook, so a box raised during its destruction would still be
    // recorded. The hook captures this object and has to be removed before the object ends.
    delete MainForm;
    MainForm = nullptr;
    SetMessageBoxHook({});
  }
  void init() {
    // Revision 13 with options 6 is the starting point of the dialog tests: all entries usable,
    // output Low, LED and click on.
    SetDevice(13, 6);
    MainForm->Monitor.Measurement().SaveState = TSaveState::Off;
    Boxes.clear();
    DuringBox = nullptr;
    Form = new TConfigForm(MainForm->Monitor);
    // The program's global pointer and Form name the same dialog. Form is the one that is deleted,
    // and both are emptied together in cleanup().
    ConfigForm = Form;
  }
  void cleanup() {
    // The callbacks capture local variables of the test by reference, and those are gone by now. A
    // box raised while the dialog is deleted must not reach them.
    DuringBox = nullptr;
    delete Form;
    Form = ConfigForm = nullptr;
    // Back to the real clock, also when the test left early on a failed check.
    SetClockForTesting({});
  }

  // --- Decisions without widgets ---

  void viewByRevision_data() {
    // From revision 12 on, three bits of the options are read: 1 for the output, 2 for the LED, 4
    // for the click. Options 5 gives 1, 0, 1 in the last index columns and options 2 gives 0, 1,
    // 0. Below 12 any set bit shows the output as index 1, as options 4 and 2 do, while LED and
    // click stand fixed at 0 and 1.
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("avEdit"); // its own state; the box decides too
    QTest::addColumn<bool>("clickAndLed");
    QTest::addColumn<bool>("usable"); // both boxes and both buttons
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("led");
    QTest::addColumn<int>("click");
    QTest::addColumn<bool>("unsupported");
    QTest::newRow("10, Options 4") << 10 << 4 << false << false << true << 1 << 0 << 1 << false;
    QTest::newRow("10, Options 0") << 10 << 0 << false << false << true << 0 << 0 << 1 << false;
    QTest::newRow("11, Options 2") << 11 << 2 << false << false << true << 1 << 0 << 1 << false;
    QTest::newRow("12, Options 5") << 12 << 5 << false << true << true << 1 << 0 << 1 << false;
    QTest::newRow("12, Options 2") << 12 << 2 << false << true << true << 0 << 1 << 0 << false;
    QTest::newRow("13, Options 6") << 13 << 6 << true << true << true << 0 << 1 << 1 << false;
    // 0xF9 has the upper bits set and, of the lower three, only bit 1, so the expected indexes are
    // 1, 0, 0: the upper bits must not count.
    QTest::newRow("14, Options 0xF9") << 14 << 0xF9 << true << true << true << 1 << 0 << 0 << false;
    // 14 is the last supported revision. From 15 on the indexes still follow the options, but both
    // boxes and both buttons are off.
    QTest::newRow("15, Options 7") << 15 << 7 << true << true << false << 1 << 1 << 1 << true;
    QTest::newRow("255, Options 0") << 255 << 0 << true << true << false << 0 << 0 << 0 << true;
  }
  void viewByRevision() {
    QFETCH(int, revision);
    QFETCH(int, options);
    QFETCH(bool, avEdit);
    QFETCH(bool, clickAndLed);
    QFETCH(bool, usable);
    QFETCH(int, output);
    QFETCH(int, led);
    QFETCH(int, click);
    QFETCH(bool, unsupported);
    const TConfigView v =
        ConfigViewFor(static_cast<uint8_t>(revision), static_cast<uint8_t>(options));
    QCOMPARE(v.AvEdit, avEdit);
    // On in each row, the unsupported revisions too: there it is the surrounding box that keeps
    // these entries from being used.
    QVERIFY(v.MiEdit && v.HiEdit && v.Output);
    QCOMPARE(v.ClickSound, clickAndLed);
    QCOMPARE(v.LEDMode, clickAndLed);
    QCOMPARE(v.BuzzerBox, usable);
    QCOMPARE(v.OutPortBox, usable);
    QCOMPARE(v.SaveLog, usable);
    QCOMPARE(v.Result, usable);
    QCOMPARE(v.OutputIndex, output);
    QCOMPARE(v.LEDModeIndex, led);
    QCOMPARE(v.ClickSoundIndex, click);
    QCOMPARE(v.Unsupported, unsupported);
  }

  // Both ends of each range are accepted, 1 and 255 for averaging, 0 and 65535 for the levels, and
  // the nearest values outside are refused.
  void rangeChecks_data() {
    QTest::addColumn<int>("average");
    QTest::addColumn<int>("level1");
    QTest::addColumn<int>("level2");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("bounds accepted") << 255 << 0 << 65535 << QString();
    QTest::newRow("averaging 1") << 1 << 65535 << 0 << QString();
    QTest::newRow("averaging 256") << 256 << 0 << 0 << AverageMessage;
    QTest::newRow("averaging 999") << 999 << 0 << 0 << AverageMessage;
    QTest::newRow("averaging 0") << 0 << 10 << 10 << AverageMessage;
    // All three values are out of range here. The averaging message has to win, so the order of
    // the checks is part of what is tested.
    QTest::newRow("averaging first") << 0 << 65536 << 99999 << AverageMessage;
    QTest::newRow("level 1 65536") << 1 << 65536 << 0 << LevelMessage;
    QTest::newRow("level 2 99999") << 1 << 0 << 99999 << LevelMessage;
    QTest::newRow("level below 0") << 1 << -1 << 0 << LevelMessage;
  }
  void rangeChecks() {
    QFETCH(int, average);
    QFETCH(int, level1);
    QFETCH(int, level2);
    QFETCH(QString, message);
    // The check returns nothing when the values are accepted. That is turned into an empty text so
    // that one column can describe both results.
    const auto got = CheckSettings({average, level1, level2});
    QCOMPARE(got ? QString::fromStdString(*got) : QString(), message);
    QCOMPARE(QString::fromUtf8(RangeCaption), QStringLiteral("範囲外"));
  }

  // All three edits are converted before any range check.
  void conversionBeforeChecks_data() {
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("level1");
    QTest::addColumn<QString>("level2");
    QTest::newRow("empty averaging") << ""
                                     << "1"
                                     << "1";
    // Averaging 0 is out of range but is a number, so it converts. The exception has to come from
    // the empty level 2, which shows that the 0 did not end the work early.
    QTest::newRow("empty level 2 after averaging 0") << "0"
                                                     << "1"
                                                     << "";
    // "1x" begins with a digit but must not be read as 1: the whole text has to be a number.
    QTest::newRow("not a number") << "5"
                                  << "1x"
                                  << "1";
  }
  void conversionBeforeChecks() {
    QFETCH(QString, average);
    QFETCH(QString, level1);
    QFETCH(QString, level2);
    QVERIFY_THROWS_EXCEPTION(
        EConvertError,
        ParseSettings(average.toStdString(), level1.toStdString(), level2.toStdString()));
  }

  // Each text is level / averaging with three decimals, 100 / 3 = 33.333 for example. A text that
  // cannot be worked out is left absent, which the dialog takes as "leave the label as it is".
  void cpmTexts_data() {
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("level1");
    QTest::addColumn<QString>("level2");
    QTest::addColumn<QString>("lv1"); // "-": unchanged
    QTest::addColumn<QString>("lv2");
    QTest::newRow("100/3, 0") << "3"
                              << "100"
                              << "0"
                              << "33.333 cpm"
                              << "0.000 cpm";
    QTest::newRow("rounds half up") << "8"
                                    << "5"
                                    << "65535"
                                    << "0.625 cpm"
                                    << "8191.875 cpm";
    // Shows rounding both ways: 0.6666... goes up to 0.667 and 0.3333... goes down to 0.333.
    QTest::newRow("2/3") << "3"
                         << "2"
                         << "1"
                         << "0.667 cpm"
                         << "0.333 cpm";
    // There is nothing to divide by, so neither label changes, although both levels are valid.
    QTest::newRow("averaging 0") << "0"
                                 << "100"
                                 << "200"
                                 << "-"
                                 << "-";
    QTest::newRow("averaging empty") << ""
                                     << "100"
                                     << "200"
                                     << "-"
                                     << "-";
    // The two levels are worked out separately: an empty level 1 does not keep 50 / 10 = 5.000
    // from being shown for level 2.
    QTest::newRow("level 1 empty") << "10"
                                   << ""
                                   << "50"
                                   << "-"
                                   << "5.000 cpm";
    QTest::newRow("level 2 empty") << "10"
                                   << "50"
                                   << ""
                                   << "5.000 cpm"
                                   << "-";
  }
  void cpmTexts() {
    QFETCH(QString, average);
    QFETCH(QString, level1);
    QFETCH(QString, level2);
    QFETCH(QString, lv1);
    QFETCH(QString, lv2);
    const TCpmTexts t = CpmTexts(average.toStdString(), level1.toStdString(), level2.toStdString());
    QCOMPARE(t.Lv1 ? QString::fromStdString(*t.Lv1) : QStringLiteral("-"), lv1);
    QCOMPARE(t.Lv2 ? QString::fromStdString(*t.Lv2) : QStringLiteral("-"), lv2);
  }

  // The reverse of the bits read in viewByRevision: output 1, LED 2 and click 4 are added up, so
  // 1, 0, 1 gives 5 and all three give 7. Below revision 12 only the output counts, which is why
  // 1, 1, 1 gives 1 there.
  void composeOptions_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("led");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("options");
    QTest::newRow("10: OUT only") << 10 << 1 << 1 << 1 << 1;
    QTest::newRow("11: Low") << 11 << 0 << 1 << 1 << 0;
    QTest::newRow("12: OUT and click") << 12 << 1 << 0 << 1 << 5;
    QTest::newRow("13: LED") << 13 << 0 << 1 << 0 << 2;
    QTest::newRow("14: all") << 14 << 1 << 1 << 1 << 7;
  }
  void composeOptions() {
    QFETCH(int, revision);
    QFETCH(int, output);
    QFETCH(int, led);
    QFETCH(int, click);
    QFETCH(int, options);
    QCOMPARE(int(ComposeOptions(static_cast<uint8_t>(revision), output, led, click)), options);
  }

  // --- The dialog ---

  void designTimeLayout() {
    QCOMPARE(Form->windowTitle(), QStringLiteral("本体設定"));
    QCOMPARE(Form->size(), QSize(282, 216));
    // Equal minimum and maximum mean that the user cannot resize the dialog.
    QCOMPARE(Form->minimumSize(), Form->maximumSize());
    const Qt::WindowFlags flags = Form->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));
    // The edits are children of their boxes, so the positions below count from the box's corner
    // and disabling a box disables them with it.
    QCOMPARE(Form->MiEdit->parentWidget(), Form->BuzzerBox);
    QCOMPARE(Form->Output->parentWidget(), Form->OutPortBox);
    QCOMPARE(Form->MiEdit->geometry(), QRect(73, 49, 57, 21));
    QCOMPARE(Form->AvEdit->geometry(), QRect(73, 22, 57, 21));
    QCOMPARE(Form->Result->geometry(), QRect(194, 183, 80, 25));
    // These are the texts before the first showing. Showing the dialog replaces them with the
    // values of the device record.
    QCOMPARE(Form->Lv1cpm->text(), QStringLiteral("0 cpm"));
    QCOMPARE(Form->ClickSound->currentText(), QStringLiteral("ON"));
    QCOMPARE(Form->Output->currentText(), QStringLiteral("Low"));
    QCOMPARE(Form->LEDMode->currentText(), QStringLiteral("有効"));
    QVERIFY(!Form->Output->isEditable());
    QVERIFY(Form->AvEdit->alignment() & Qt::AlignRight);
    // With no default button, Enter in an edit has nothing to press.
    QVERIFY(!Form->Result->isDefault() && !Form->SaveLog->isDefault());

    // Tab order: buttons, OUT port box, buzzer box.
    const QList<QWidget *> chain{Form->SaveLog, Form->Result,     Form->Output, Form->LEDMode,
                                 Form->MiEdit,  Form->ClickSound, Form->HiEdit, Form->AvEdit};
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
      // The focus chain also holds widgets that Tab passes over, such as labels and boxes. They
      // are skipped until the next one that takes Tab. The chain is a ring, so the search ends.
      QWidget *next = chain[i]->nextInFocusChain();
      while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
      QCOMPARE(next, chain[i + 1]);
    }

    QFileDialog *save = Form->SaveDialog;
    QCOMPARE(save->windowTitle(), QStringLiteral("ログを保存"));
    QCOMPARE(save->nameFilters(), QStringList{QStringLiteral("CSVファイル (*.csv)")});
    QCOMPARE(save->defaultSuffix(), QStringLiteral("csv"));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    // The question before overwriting an existing file is left to the file dialog and must stay
    // switched on.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
  }

  // Typing accepts digits only, up to 5 (levels) or 3 (averaging).
  void editsTakeDigitsOnly() {
    Form->show();
    Form->MiEdit->clear();
    // The letter, the minus and the point are dropped, leaving 12345678, and the length limit cuts
    // that to 12345.
    QTest::keyClicks(Form->MiEdit, "1a2-3.45678");
    QCOMPARE(Form->MiEdit->text(), QStringLiteral("12345"));
    // Typing here relies on the revision 13 of init(): below 13 the averaging edit is disabled and
    // takes no keys.
    Form->AvEdit->clear();
    QTest::keyClicks(Form->AvEdit, "9x876");
    QCOMPARE(Form->AvEdit->text(), QStringLiteral("987"));
  }

  void centredAndKeys() {
    Form->show();
    // The native window, and with it the frame's margins, exists only once the dialog is shown.
    // The arithmetic itself is checked with fixed numbers in the next test.
    QCOMPARE(Form->pos(), CentredClientPosition(Form->screen()->geometry(), Form->size(),
                                                Form->windowHandle()->frameMargins()));
    // Esc does nothing; Enter in an edit presses no button.
    QTest::keyClick(Form, Qt::Key_Escape);
    QTest::keyClick(Form->MiEdit, Qt::Key_Return);
    QVERIFY(Form->isVisible());
    // An Enter that reached 設定保存 would have tried a write, and without a reader that ends in a
    // box.
    QVERIFY(Boxes.empty());
  }

  // Centred frame included: with a 24-pixel title bar and 4-pixel borders
  // the whole window is 290 x 244, so the client area sits 24 pixels below
  // the frame's top, not where the client area alone would be centred.
  void centredPositionIncludesTheFrame_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QList<int>>("frame"); // left, top, right, bottom
    QTest::addColumn<QPoint>("expected");
    // Without a frame this is plain centring: (1024 - 282) / 2 = 371 and (768 - 216) / 2 = 276.
    QTest::newRow("no frame") << QRect(0, 0, 1024, 768) << QList<int>{0, 0, 0, 0}
                              << QPoint(371, 276);
    // Across, (1024 - 290) / 2 = 367 plus the 4-pixel border is 371 again. Down, (768 - 244) / 2 =
    // 262 plus the 24-pixel title bar is 286.
    QTest::newRow("title bar") << QRect(0, 0, 1024, 768) << QList<int>{4, 24, 4, 4}
                               << QPoint(371, 262 + 24);
    // The screen's own corner is added, and an odd remainder is cut off: (1023 - 284) / 2 = 369.5
    // becomes 369, while (767 - 247) / 2 is exactly 260.
    QTest::newRow("second screen, odd sizes")
        << QRect(1920, 100, 1023, 767) << QList<int>{1, 30, 1, 1}
        << QPoint(1920 + 369 + 1, 100 + 260 + 30);
  }
  void centredPositionIncludesTheFrame() {
    QFETCH(QRect, screen);
    QFETCH(QList<int>, frame);
    QFETCH(QPoint, expected);
    const QMargins margins(frame[0], frame[1], frame[2], frame[3]);
    QCOMPARE(CentredClientPosition(screen, QSize(282, 216), margins), expected);
  }

  void showByRevision_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("averaging");
    QTest::addColumn<bool>("levels");
    QTest::addColumn<bool>("clickAndLed");
    QTest::addColumn<bool>("output");
    QTest::addColumn<QStringList>("selected"); // Output, LEDMode, ClickSound
    QTest::newRow("10, Options 4")
        << 10 << 4 << false << true << false << true << QStringList{"High", "無効", "ON"};
    QTest::newRow("12, Options 5")
        << 12 << 5 << false << true << true << true << QStringList{"High", "無効", "ON"};
    QTest::newRow("13, Options 2")
        << 13 << 2 << true << true << true << true << QStringList{"Low", "有効", "OFF"};
    QTest::newRow("15, Options 6")
        << 15 << 6 << false << false << false << false << QStringList{"Low", "有効", "ON"};
  }
  void showByRevision() {
    QFETCH(int, revision);
    QFETCH(int, options);
    QFETCH(bool, averaging);
    QFETCH(bool, levels);
    QFETCH(bool, clickAndLed);
    QFETCH(bool, output);
    QFETCH(QStringList, selected);
    SetDevice(revision, options);
    Form->MiEdit->setText("1234"); // left over from an earlier showing
    Form->show();
    // isEnabled() is also false when the parent is disabled. For revision 15 the edits therefore
    // count as off through their boxes, whatever their own state is.
    QCOMPARE(Form->AvEdit->isEnabled(), averaging);
    QCOMPARE(Form->MiEdit->isEnabled(), levels);
    QCOMPARE(Form->HiEdit->isEnabled(), levels);
    QCOMPARE(Form->ClickSound->isEnabled(), clickAndLed);
    QCOMPARE(Form->LEDMode->isEnabled(), clickAndLed);
    QCOMPARE(Form->Output->isEnabled(), output);
    QCOMPARE(Form->SaveLog->isEnabled(), revision <= 14);
    QCOMPARE(Form->Result->isEnabled(), revision <= 14);
    QCOMPARE((QStringList{Form->Output->currentText(), Form->LEDMode->currentText(),
                          Form->ClickSound->currentText()}),
             selected);
    // The edits are filled from the device record on showing, so the 1234 set above is gone.
    QCOMPARE(Form->AvEdit->text(), QStringLiteral("10"));
    QCOMPARE(Form->MiEdit->text(), QStringLiteral("300"));
    QCOMPARE(Form->HiEdit->text(), QStringLiteral("600"));
    QCOMPARE(Form->Lv1cpm->text(), QStringLiteral("30.000 cpm"));
    QCOMPARE(Form->Lv2cpm->text(), QStringLiteral("60.000 cpm"));
    if (revision <= 14) {
      QVERIFY(Boxes.empty());
      return;
    }
    // The newer-firmware message on every showing.
    Form->hide();
    Form->show();
    // One box from the first showing above and one from this second showing.
    QCOMPARE(Boxes.size(), size_t(2));
    for (const TBox &box : Boxes) {
      QCOMPARE(box.Text,
               QStringLiteral("新しいバージョンがリリースされていないかチェックしてください"));
      QCOMPARE(box.Caption, QStringLiteral("設定不可"));
      QCOMPARE(box.Icon, TMessageIcon::Error);
    }
  }

  void cpmLabelsFollowTheEdits() {
    Form->show();
    // With averaging 0 nothing can be divided, so the labels keep the values from the showing even
    // after level 1 changes to 100.
    Form->AvEdit->setText("0");
    Form->MiEdit->setText("100");
    QCOMPARE(Form->Lv1cpm->text(), QStringLiteral("30.000 cpm"));
    QCOMPARE(Form->Lv2cpm->text(), QStringLiteral("60.000 cpm"));
    // A change of averaging renews both labels: 100 / 3 = 33.333 and 600 / 3 = 200.000.
    Form->AvEdit->setText("3");
    QCOMPARE(Form->Lv1cpm->text(), QStringLiteral("33.333 cpm"));
    QCOMPARE(Form->Lv2cpm->text(), QStringLiteral("200.000 cpm"));
    QVERIFY(Form->Lv1cpm->width() >= Form->Lv1cpm->sizeHint().width()); // not cut
    // An empty edit is a normal moment while typing: the label keeps its last value and no box
    // appears.
    Form->MiEdit->clear();
    Form->HiEdit->setText("0");
    QCOMPARE(Form->Lv1cpm->text(), QStringLiteral("33.333 cpm"));
    QCOMPARE(Form->Lv2cpm->text(), QStringLiteral("0.000 cpm"));
    QVERIFY(Boxes.empty());
    // Text that is not a number (pasted past the digit filter): the
    // standard error display, the labels unchanged.
    Form->HiEdit->setText("7q");
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
    QCOMPARE(Form->Lv2cpm->text(), QStringLiteral("0.000 cpm"));
  }

  void notANumberKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("level1");
    QTest::newRow("empty level") << "10"
                                 << "";
    QTest::newRow("averaging not a number") << "1x"
                                            << "300";
  }
  void notANumberKeepsTheDialogOpen() {
    QFETCH(QString, average);
    QFETCH(QString, level1);
    // Set to 2 so that the last check can tell that a refused entry leaves the log state alone; an
    // accepted one would put it to 1.
    MainForm->Monitor.Measurement().SaveState = TSaveState::FullLineWritten;
    Form->show();
    Form->AvEdit->setText(average);
    Form->MiEdit->setText(level1);
    // Moves the output away from the stored Low, so that options written by mistake would no
    // longer be 6.
    Form->Output->setCurrentIndex(1);
    // Setting "1x" has already raised a box through the label update. Only the box of the click is
    // to be counted.
    Boxes.clear();
    Form->Result->click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
    QVERIFY2(Boxes[0].Text.contains("not a valid integer"), qPrintable(Boxes[0].Text));
    QVERIFY(Form->isVisible());
    VerifyNothingStored();
    QCOMPARE(int(MainForm->Monitor.Measurement().SaveState), 2);
  }

  void outOfRangeKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("level2");
    QTest::addColumn<QString>("message");
    QTest::newRow("averaging 256") << "256"
                                   << "600" << AverageMessage;
    QTest::newRow("level 65536") << "10"
                                 << "65536" << LevelMessage;
    QTest::newRow("averaging first") << "0"
                                     << "65536" << AverageMessage;
  }
  void outOfRangeKeepsTheDialogOpen() {
    QFETCH(QString, average);
    QFETCH(QString, level2);
    QFETCH(QString, message);
    Form->show();
    Form->AvEdit->setText(average);
    Form->HiEdit->setText(level2);
    Form->Result->click();
    // Numbers out of range raise no box while they are entered, so the one box comes from the
    // click and no clearing is needed before it.
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, message);
    QCOMPARE(Boxes[0].Caption, QStringLiteral("範囲外"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Warning);
    QVERIFY(Form->isVisible());
    QCOMPARE(Form->HiEdit->text(), level2); // the user's texts stay
    VerifyNothingStored();
  }

  void closeBoxStoresNothing() {
    Form->show();
    Form->AvEdit->setText("0"); // would fail the checks
    Form->MiEdit->setText("1234");
    Form->Output->setCurrentIndex(1);
    QVERIFY(Form->close());
    QVERIFY(!Form->isVisible());
    QCOMPARE(Form->result(), int(QDialog::Rejected));
    QVERIFY(Boxes.empty());
    VerifyNothingStored();
    // The same dialog object is shown again and has to take its entries from the device record,
    // not keep those given up above.
    Form->show();
    QCOMPARE(Form->AvEdit->text(), QStringLiteral("10"));
    QCOMPARE(Form->MiEdit->text(), QStringLiteral("300"));
    QCOMPARE(Form->Output->currentIndex(), 0);
  }

  // The reader thread is not running (the connection was lost): the write
  // fails at once, the values stay in the device record, the dialog closes.
  void writeWithoutReader_data() {
    // The log state before and after the write: 0 stays 0, while 1 and 2 both end as 1, so the
    // next log line is written in full with the new settings.
    QTest::addColumn<int>("saveState");
    QTest::addColumn<int>("after");
    QTest::newRow("logging off") << 0 << 0;
    QTest::newRow("first line next") << 1 << 1;
    QTest::newRow("further lines") << 2 << 1;
  }
  void writeWithoutReader() {
    QFETCH(int, saveState);
    QFETCH(int, after);
    SetDevice(10, 4);
    MainForm->Monitor.Measurement().SaveState = static_cast<TSaveState>(saveState);
    Form->show();
    QCOMPARE(Form->Output->currentText(), QStringLiteral("High"));
    Form->MiEdit->setText("500");
    bool buttonsOff = false, pending = false, stayed = false;
    int optionsSeen = -1;
    // The failure box comes up before the wait has ended, so this looks at the dialog from within
    // the pending request.
    DuringBox = [&] {
      // Inside the wait: no second request can start, the dialog cannot close.
      buttonsOff = !Form->SaveLog->isEnabled() && !Form->Result->isEnabled();
      pending = Form->RequestPending();
      optionsSeen = Geiger().Options;
      Form->reject();
      stayed = Form->isVisible();
    };
    Form->Result->click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("値の変更に失敗しました"));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("通信エラー"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
    QVERIFY(buttonsOff);
    QVERIFY(pending);
    QVERIFY(stayed);
    // Options 4 showed the output as High, and on saving that is composed anew: output 1, nothing
    // for LED and click, so 4 turns into 1.
    QCOMPARE(optionsSeen, 1); // LED and click bits 0 below revision 12
    QVERIFY(!Form->isVisible());
    // Accepted although the write failed: the dialog closes in the same way as after a successful
    // write.
    QCOMPARE(Form->result(), int(QDialog::Accepted));
    QCOMPARE(int(Geiger().AlarmLevel1), 500);
    QCOMPARE(int(Geiger().AlarmLevel2), 600);
    QCOMPARE(int(Geiger().Options), 1);
    QCOMPARE(int(MainForm->Monitor.Measurement().SaveState), after);
    QVERIFY(!Form->RequestPending());
  }

  void cancelledFileDialogAsksNothing() {
    SetClockForTesting([] { return May1(); });
    QStringList proposed;
    // AskFileName stands in for the system's file dialog, and an empty name means that the user
    // cancelled.
    Form->AskFileName = [&](const QString &name) {
      proposed << name;
      return QString();
    };
    Form->show();
    Form->SaveLog->click();
    QCOMPARE(proposed, QStringList{"20240501-1347"});
    QVERIFY(Boxes.empty()); // a stored request would have failed with a box
    QCOMPARE(int(Geiger().Request), int(reqIdle));
    QVERIFY(Form->isVisible());
  }

  // The system's file dialog gets the proposed name in the log folder (a
  // relative Logging/Folder taken from the folder the program started in);
  // cancelling it stops.
  void realFileDialogCancelled() {
    SetClockForTesting([] { return May1(); });
    // Made below the current folder, so that a relative path to it can be formed for the log
    // folder setting.
    QTemporaryDir logs(QDir::current().filePath("logs-XXXXXX"));
    QVERIFY(logs.isValid());
    MainForm->Monitor.Measurement().Folder =
        QDir::current().relativeFilePath(logs.path()).toStdString();
    Form->show();
    QString shown, folder;
    // Queued before the click because the click does not return while the file dialog is open. The
    // dialog's own event loop runs this, reads the proposed name and folder, and closes it.
    QTimer::singleShot(0, Form, [&] {
      const QStringList files = Form->SaveDialog->selectedFiles();
      shown = files.isEmpty() ? QString() : QFileInfo(files[0]).completeBaseName();
      folder = files.isEmpty() ? QString() : QFileInfo(files[0]).absolutePath();
      Form->SaveDialog->reject();
    });
    Form->SaveLog->click();
    // The main window is shared with the later tests, so the folder is emptied again, and before
    // the checks, since a failing one leaves the test at once.
    MainForm->Monitor.Measurement().Folder.clear();
    QCOMPARE(shown, QStringLiteral("20240501-1347"));
    QCOMPARE(folder, QDir(logs.path()).absolutePath());
    QVERIFY(Boxes.empty());
    QCOMPARE(int(Geiger().Request), int(reqIdle));
  }

  // A second click on ログ取得 while a download runs (waiting for its file
  // name, or for the counter) does nothing, nor does the Enter key held
  // down; the next press of Enter is the next download.
  void downloadRunsOnceAtATime() {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    int asked = 0;
    Form->AskFileName = [&](const QString &) {
      // Only the first call clicks again. If that nested click got through, this function would be
      // called once more and the count would be 2.
      if (++asked == 1)
        Form->SaveLog->click(); // while the first waits for its file name
      return path;
    };
    DuringBox = [&] { Form->SaveLog->click(); }; // ... and for the counter
    Form->show();
    Form->SaveLog->setFocus();
    Form->SaveLog->click();
    QCOMPARE(asked, 1);
    QCOMPARE(Boxes.size(), size_t(1)); // the one download's failure
    // A disabled button loses the focus, and both buttons are off during the wait, so the focus
    // has to be given back for the next Enter to work.
    QCOMPARE(Form->focusWidget(), Form->SaveLog);
    // The last argument marks the event as an automatic repeat, which is how a key held down
    // arrives. keyClick below sends a fresh press, and only that one may start a download.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(Form, &held);
    QCOMPARE(asked, 1);
    QTest::keyClick(Form, Qt::Key_Return);
    QCOMPARE(asked, 2);
  }

  void downloadWithoutReader() {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    Form->AskFileName = [&](const QString &) { return path; };
    Form->show();
    bool buttonsOff = false;
    DuringBox = [&] {
      buttonsOff = !Form->SaveLog->isEnabled() && !Form->Result->isEnabled();
      Form->reject(); // ignored while the request is pending
    };
    Form->SaveLog->click();
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("情報を取得できませんでした"));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("通信エラー"));
    QCOMPARE(Boxes[0].Icon, TMessageIcon::Error);
    QVERIFY(buttonsOff);
    // The file must not be created before the log has arrived: a failed download leaves nothing
    // behind under the chosen name.
    QVERIFY(!QFile::exists(path));
    QVERIFY(Form->isVisible());
    QVERIFY(Form->SaveLog->isEnabled() && Form->Result->isEnabled());
  }

  // --- Against the simulated counter (in a copy with its own settings) ---

  void onCounter_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<QList<int>>("records");
    QTest::newRow("Rev.1.2, two records") << 12 << QList<int>{247, 300};
    QTest::newRow("Rev.1.3, empty log") << 13 << QList<int>{};
  }
  void onCounter() {
    // In the parent the row ends here, with the child's result already recorded. What follows runs
    // in the copy, whose folder can take a settings file.
    if (!RunHereOrInCopy())
      return;
    QFETCH(int, revision);
    QFETCH(QList<int>, records);
    TSimFixture fixture;
    TSimOptions o;
    o.Revision = static_cast<uint8_t>(revision);
    o.TickIntervalMs = 200;
    // Revision 12 has no averaging of its own to set, so its levels are compared with an averaging
    // of 1.
    o.AverageTime = revision > 12 ? 10 : 1;
    o.AlarmLevel1 = 300;
    o.AlarmLevel2 = 600;
    o.Options = 6;
    o.LogRecords.assign(records.begin(), records.end());
    QVERIFY(fixture.Start(o));
    QTemporaryDir logFolder;
    // Written before the connect, which reads the settings. The coefficient 0.01 and the
    // background 0 come back in the downloaded file below.
    TSettingsFile ini("[Graph]\nBackGround=0\nCoefficient=0.01\n"
                      "[Logging]\nSave=1\nOmission=1\nFolder=" +
                      logFolder.path().toUtf8() + "\n");
    // The main window was created before the simulator, so its port has to be added to the list by
    // hand.
    MainForm->PortComboBox->addItem(QString::fromStdString(fixture.Link));
    MainForm->PortComboBox->setCurrentIndex(MainForm->PortComboBox->count() - 1);
    MainForm->ButtonClick();
    // Whatever fails below, the reader ends (and its end is handled) while
    // the counter is still there.
    const auto stopReader = qScopeGuard([] { MainForm->Monitor.Reader().TerminateAndWaitFor(); });
    QVERIFY(Boxes.empty());
    QCOMPARE(int(Geiger().Connected), 1);

    // The write: the dialog's entries reach the counter.
    Form->show();
    QCOMPARE(Form->MiEdit->text(), QStringLiteral("300"));
    if (revision > 12)
      Form->AvEdit->setText("5");
    Form->MiEdit->setText("500");
    Form->HiEdit->setText("1000");
    Form->Output->setCurrentIndex(1);
    Form->ClickSound->setCurrentIndex(0);
    MainForm->Monitor.Measurement().SaveState = TSaveState::FullLineWritten;
    // Forgets the bytes of the connect, so that the comparison below sees the write alone.
    fixture.Sim->ClearTrace();
    Form->Result->click();
    QVERIFY(Boxes.empty());
    QVERIFY(!Form->isVisible());
    QCOMPARE(int(fixture.Sim->AlarmLevel1()), 500);
    QCOMPARE(int(fixture.Sim->AlarmLevel2()), 1000);
    // Output 1 plus the LED's 2, which was left as it was; the click's 4 is gone. So 6 becomes 3.
    QCOMPARE(int(fixture.Sim->Options()), 3);
    QCOMPARE(int(fixture.Sim->AverageTime()), revision > 12 ? 5 : 1);
    QCOMPARE(int(MainForm->Monitor.Measurement().SaveState), 1);
    // The third byte is the length of what follows: 6 with the averaging byte, 5 for revision 12
    // without it. The levels go low byte first: 0xF4, 0x01 is 500 and 0xE8, 0x03 is 1000. The
    // options come last.
    const std::vector<uint8_t> written =
        revision > 12 ? std::vector<uint8_t>{'W', 0, 6, 5, 0xF4, 0x01, 0xE8, 0x03, 3}
                      : std::vector<uint8_t>{'W', 0, 5, 0xF4, 0x01, 0xE8, 0x03, 3};
    QCOMPARE(fixture.Received(), written);

    // The download, with the settings just written.
    QTemporaryDir dir;
    const QString path = dir.filePath("20240501-1347.csv");
    SetClockForTesting([] { return May1(); });
    Form->AskFileName = [&](const QString &name) {
      SetClockForTesting({}); // the click has taken its time; the main timer needs the real one
      // A wrong proposed name gives an empty answer, which cancels the download, so the checks
      // below fail.
      return name == "20240501-1347" ? path : QString();
    };
    Form->show();
    fixture.Sim->ClearTrace();
    Form->SaveLog->click();
    QCOMPARE(fixture.Received(), (std::vector<uint8_t>{'R', 0, 0x80}));
    QVERIFY(Form->isVisible());
    QVERIFY(Form->SaveLog->isEnabled() && Form->Result->isEnabled());
    if (records.isEmpty()) {
      QCOMPARE(Boxes.size(), size_t(1));
      QCOMPARE(Boxes[0].Text, QStringLiteral("本体にログが記録されてません"));
      QCOMPARE(Boxes[0].Caption, QStringLiteral("保存不可"));
      QCOMPARE(Boxes[0].Icon, TMessageIcon::Warning);
      QVERIFY(!QFile::exists(path));
    } else {
      QVERIFY(Boxes.empty());
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      // The date is that of the click, and the levels are the 500 and 1000 just written. The last
      // column is the rate times the coefficient: 247 * 0.01 = 2.470 and 300 * 0.01 = 3.000. In
      // the second row the date, levels, background and coefficient stay blank because they repeat
      // the first.
      QCOMPARE(f.readAll(), QByteArray("2024/05/01,00:00,0,247,500,1000,247,0,0.01,2.470\r\n"
                                       ",00:01,247,300,,,300,,,3.000\r\n"));
    }
    Form->close();
    // The same button as for connecting: pressed while connected, it disconnects, and the record
    // has to say so.
    MainForm->ButtonClick(); // disconnect
    QCOMPARE(int(Geiger().Connected), 0);
  }
};

// The copy started by RunHereOrInCopy() enters here as well, with the name of its one row as the
// argument.
QTEST_MAIN(TestConfig)
#include "tst_config.moc"
