// The English interface: every text of the sources has a finished English
// translation, Window/Language=en turns the main window, the settings dialog
// and the messages English, anything else keeps every text Japanese, and no
// text is cut off or covers a control in either language.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include "LinkFixture.h"
#include "MessageRecorder.h"
#include "app/ConfigForm.h"
#include "app/Main.h"
#include "publish/Discovery.h"
#include "publish/Publisher.h"
#include "settings/Language.h"

namespace {

// One message element of the .ts file. Type is the type attribute of its translation element,
// empty for a finished entry; Qt's tools put "unfinished" or "vanished" there otherwise. For a %n
// text Translation repeats the last of Forms, so checks that look at Translation alone see the
// plural.
struct TMessage {
  QString Context, Source, Translation, Type;
  QStringList Forms; // a text with %n: its singular and plural (Translation: the plural)
};

// Walks the XML once, carrying the current context and message from element to element. A file
// that cannot be opened gives an empty list, which everyTextHasAFinishedTranslation rejects. A
// parse error makes atEnd() true, so the list then ends with the last message read before it.
std::vector<TMessage> ReadTsFile(const QString &path) {
  std::vector<TMessage> messages;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return messages;
  QXmlStreamReader xml(&file);
  QString context;
  TMessage message;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement())
      continue;
    // A context's name comes before its messages, so the value read here holds for each message
    // until the next name element.
    if (xml.name() == QLatin1String("name"))
      context = xml.readElementText();
    else if (xml.name() == QLatin1String("message"))
      message = TMessage{context, {}, {}, {}, {}};
    else if (xml.name() == QLatin1String("source"))
      message.Source = xml.readElementText();
    else if (xml.name() == QLatin1String("translation")) {
      message.Type = xml.attributes().value(QLatin1String("type")).toString();
      message.Forms.clear();
      // Plain text, or one numerusform per plural form.
      while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::EndElement &&
                               xml.name() == QLatin1String("translation"))) {
        // The reader may deliver one text in several pieces, hence the appending. In a %n message
        // the white space between the numerusform elements is collected here as well.
        if (xml.isCharacters())
          message.Translation += xml.text();
        else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
          message.Forms << xml.readElementText();
      }
      // Replaces the white space gathered between the forms with a real text. English has two
      // forms, so the last one is the plural.
      if (!message.Forms.isEmpty())
        message.Translation = message.Forms.last();
      // The entry is complete here because source precedes translation within a message element.
      messages.push_back(message);
    }
  }
  return messages;
}

// Covers CJK punctuation and kana, the ideographs, and the full-width forms, so "（" (U+FF08)
// counts as Japanese as much as a kanji does. The ellipsis "…" (U+2026) and the micro sign lie
// outside the ranges and may stand in an English text.
const QRegularExpression
    Japanese(QStringLiteral("[\\x{3000}-\\x{30ff}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// Every text a window shows: captions, titles, list entries.
QStringList ShownTexts(QWidget *window) {
  QStringList texts{window->windowTitle()};
  for (QWidget *w : window->findChildren<QWidget *>()) {
    // Must come before the window() test below: a file dialog is a window of its own and would be
    // skipped there, and its title and filters, which the program sets, would go unchecked.
    if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
      texts << dialog->windowTitle() << dialog->nameFilters(); // the rest is Qt's own
      continue;
    }
    if (w->window() != window) // popups, Qt's own dialogs
      continue;
    if (auto *label = qobject_cast<QLabel *>(w))
      texts << label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
      texts << button->text();
    else if (auto *box = qobject_cast<QGroupBox *>(w))
      texts << box->title();
    else if (auto *combo = qobject_cast<QComboBox *>(w))
      for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
  }
  // Widgets without a caption add empty strings, which are no text to check.
  texts.removeAll(QString());
  return texts;
}

// Room for text inside a widget, as its style lays the text out.
int TextRoom(QWidget *w) {
  // Asks the style for the contents rectangle, which leaves out the button's frame and padding;
  // the widget's full width would let a caption run into the border.
  if (auto *button = qobject_cast<QPushButton *>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  }
  // The edit field part excludes the arrow, so an entry must fit beside it.
  if (auto *combo = qobject_cast<QComboBox *>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
        .width();
  }
  // contentsRect() already leaves out the frame; the label's margin is taken off once for each
  // side.
  if (auto *label = qobject_cast<QLabel *>(w))
    return label->contentsRect().width() - 2 * label->margin();
  return w->width();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row. Open() builds
// both windows into the globals MainForm and ConfigForm, and cleanup() deletes them, so no window
// passes from one row to the next. Tests that need no window set the language directly or use a
// settings file of their own.
class TestTranslation : public QObject {
  Q_OBJECT

  std::vector<TBox> Boxes;
  // Read from the source tree, once, when the test object is made. The copy built into the program
  // is loaded separately in everyTextHasAFinishedTranslation and compared with this one.
  std::vector<TMessage> Messages = ReadTsFile(QStringLiteral(OSTRELLE_SOURCE_DIR) +
                                              QStringLiteral("/translations/ostrelle_en.ts"));

  // The order matters: the settings file must exist before LanguageSetting() reads it, the
  // language must be in force before the constructors look up their texts, and TConfigForm needs
  // the Monitor of an existing main form.
  void Open(const QByteArray &settings) {
    Ini = std::make_unique<TSettingsFile>(settings);
    QVERIFY(UseLanguage(LanguageSetting()));
    MainForm = new TMainForm;
    ConfigForm = new TConfigForm(MainForm->Monitor);
  }
  // Keeps the settings in place while the windows live; cleanup() drops it after deleting them.
  std::unique_ptr<TSettingsFile> Ini;

  // Every text that is translated into something else.
  QStringList Translated() const {
    // Entries whose translation equals the source are left out, since such a text may rightly
    // appear in a Japanese window.
    QStringList english;
    for (const TMessage &m : Messages)
      if (m.Translation != m.Source)
        english << m.Translation;
    return english;
  }

  // Runs the current test row in a copy of this program with Qt's scale
  // factor set.
  void RunScaled(int scale) {
    // Qt reads QT_SCALE_FACTOR when the application object is created, so another scale needs a
    // new process. The child finds the wanted factor in its environment and runs the checks itself
    // instead of starting a further copy.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    child.setProcessEnvironment(env);
    // Puts both output streams into the text that a failed check prints.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Qt Test takes function:tag as one argument, here for instance "textsFitTheirPlaces:English
    // 200 %". QProcess passes it without a shell, so the spaces need no quoting.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(QTest::currentTestFunction()) + ':' +
                 QString::fromUtf8(QTest::currentDataTag())});
    // After two minutes the child is killed, which on Unix reads as a crash exit and fails the
    // check below.
    if (!child.waitForFinished(120000))
      child.kill();
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // An exit code of 0 is not enough: a child that never started also leaves a normal status and
    // code 0. The PASS line shows that the function really ran to its end.
    QVERIFY2(
        output.contains("PASS   : TestTranslation::" + QByteArray(QTest::currentTestFunction())),
        output.constData());
  }

private slots:
  // The recorder collects message boxes in Boxes, so tests can compare texts and captions;
  // clearing it first lets a test count just its own.
  void init() {
    Boxes.clear();
    RecordMessageBoxes(Boxes);
  }
  // Runs after a failed test too. Deleting a null pointer does nothing, so tests that opened no
  // window need no special case. ConfigForm goes first because it was built on MainForm's Monitor.
  void cleanup() {
    delete ConfigForm;
    ConfigForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
    Ini.reset();
    // The language outlives the windows, so it is set back here for tests that start without
    // calling Open().
    UseLanguage(TLanguage::Japanese);
    SetMessageBoxHook({});
  }

  void everyTextHasAFinishedTranslation() {
    QVERIFY(Messages.size() > 0);
    // Loaded but not installed: translate() is asked directly, and the language of the application
    // stays as it is.
    QTranslator translator;
    QVERIFY(translator.load(QString::fromLatin1(EnglishTranslationResource)));
    for (const TMessage &m : Messages) {
      const QString where = m.Context + ": " + m.Source;
      QVERIFY2(m.Type.isEmpty(), qPrintable(where + " is " + m.Type));
      QVERIFY2(!m.Translation.isEmpty(), qPrintable(where));
      QVERIFY2(!m.Translation.contains(Japanese), qPrintable(where));
      // The built-in translation is the one in the file.
      if (m.Forms.isEmpty()) {
        // A text missing from the built-in resource comes back empty and so fails against the
        // file's translation, which was just found not to be empty. This catches a resource built
        // from an older file.
        QCOMPARE(translator.translate(m.Context.toUtf8(), m.Source.toUtf8()), m.Translation);
      } else {
        QCOMPARE(m.Forms.size(), 2); // English: one, more
        // The number selects the form: 1 the singular, 2 the plural. QTranslator itself leaves %n
        // in the text, so the result can be compared with the raw form from the file.
        QCOMPARE(translator.translate(m.Context.toUtf8(), m.Source.toUtf8(), nullptr, 1),
                 m.Forms[0]);
        QCOMPARE(translator.translate(m.Context.toUtf8(), m.Source.toUtf8(), nullptr, 2),
                 m.Forms[1]);
        for (const QString &form : m.Forms)
          QVERIFY2(form.contains(QStringLiteral("%n")), qPrintable(where));
      }
      // A placeholder must be in both texts or in neither: one lost in translation would drop a
      // value from the message, an added one would be left standing in it.
      for (const QString &arg : {QStringLiteral("%1"), QStringLiteral("%2")})
        QCOMPARE(m.Translation.contains(arg), m.Source.contains(arg));
      QCOMPARE(m.Translation.endsWith('\n'), m.Source.endsWith('\n'));
    }
  }

  // The English wordings chosen for the texts a user meets most; the
  // Japanese ones stay as they are.
  void englishWordings_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("n"); // -1: no number
    QTest::addColumn<QString>("english");
    // The English text doubles as the row's name, so a failure shows the wording concerned. Rows
    // without a number leave n at -1, which means no plural choice.
    const auto row = [](const char *context, const char *source, const char *english, int n = -1) {
      QTest::newRow(english) << QString::fromUtf8(context) << QString::fromUtf8(source) << n
                             << QString::fromUtf8(english);
    };
    row("TConfigForm", "ログを保存", "Save device log");
    row("TConfigForm", "ログ取得", "Download log");
    row("TConfigForm", "設定保存", "Write to counter");
    row("TConfigForm", "LEDモード", "LED mode");
    row("TConfigForm", "クリック音", "Click sound");
    row("TConfigForm", "警報レベル1", "Alarm level 1");
    row("TConfigForm", "警報レベル2", "Alarm level 2");
    row("TConfigForm", "OFF", "Off");
    row("TConfigForm", "ON", "On");
    row("TConfigForm", "無効", "Off");
    row("TConfigForm", "有効", "On");
    row("TConfigForm", "情報を取得できませんでした", "Could not read the log from the counter");
    row("TConfigForm", "設定不可", "Settings not supported");
    row("TConfigForm", "本体にログが記録されてません", "The counter has no stored log.");
    row("TMonitor", "ポートを開放できません", "Cannot close the port");
    row("TMainForm", "再接続待ち", "Waiting to reconnect…");
    row("THistoryWindow", "画像を保存", "Save image…");
    row("THistoryWindow", "CSVで書き出し", "Export CSV…");
    // With n = 1 the singular is chosen and %n becomes 1, while %1 stays in the expected text
    // because no arg() is applied. The next row takes the same source with 3 and gets the plural.
    row("TMonitor", "ログファイルに書き込めなかった %n 行を次のファイルに保存しました\n%1",
        "1 log line that could not be written to its file was saved in\n%1", 1);
    row("TMonitor", "ログファイルに書き込めなかった %n 行を次のファイルに保存しました\n%1",
        "3 log lines that could not be written to their files were saved in\n%1", 3);
    row("TMonitor", "ログファイルに書き込めなかった %n 行を保存できませんでした",
        "2 log lines are lost: neither their files nor a file beside the settings could be "
        "written",
        2);
  }
  void englishWordings() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(int, n);
    QFETCH(QString, english);
    QVERIFY(UseLanguage(TLanguage::English));
    // Unlike QTranslator::translate(), this call puts the number in place of %n, so the rows
    // expect "1 log line" or "3 log lines".
    QCOMPARE(QCoreApplication::translate(context.toUtf8(), source.toUtf8(), nullptr, n), english);
  }

  // Units in English texts are written as they are printed: µSv/h, µSv.
  void englishUnits() {
    for (const TMessage &m : Messages)
      QVERIFY2(!m.Translation.contains(QStringLiteral("uSv")), qPrintable(m.Translation));
  }

  // The rows fix how the setting is read: section, key and value ignore case and quotes around the
  // value are dropped, but the value must be exactly "en" and stand under Window. "english", an
  // empty value or a missing key mean Japanese.
  void languageSetting_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("english");
    QTest::newRow("no key") << QByteArray("[Window]\nTop=1\n") << false;
    QTest::newRow("en") << QByteArray("[Window]\nLanguage=en\n") << true;
    QTest::newRow("EN, quoted") << QByteArray("[window]\nlanguage=\"EN\"\n") << true;
    QTest::newRow("ja") << QByteArray("[Window]\nLanguage=ja\n") << false;
    QTest::newRow("english") << QByteArray("[Window]\nLanguage=english\n") << false;
    QTest::newRow("empty") << QByteArray("[Window]\nLanguage=\n") << false;
    QTest::newRow("other section") << QByteArray("[Port]\nLanguage=en\n") << false;
  }
  void languageSetting() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, english);
    // The local object is enough to make this text the settings that LanguageSetting() reads.
    TSettingsFile ini(settings);
    QCOMPARE(LanguageSetting() == TLanguage::English, english);
  }

  void englishWindowsAndMessages() {
    Open("[Window]\nLanguage=en\n");
    QCOMPARE(MainForm->Button->text(), QStringLiteral("Connect"));
    QCOMPARE(ConfigForm->windowTitle(), QStringLiteral("Device settings"));
    QCOMPARE(ConfigForm->BuzzerBox->title(), QStringLiteral("Buzzer settings"));
    QCOMPARE(ConfigForm->Result->text(), QStringLiteral("Write to counter"));
    QCOMPARE(ConfigForm->LEDMode->itemText(1), QStringLiteral("On"));
    for (QWidget *window : {static_cast<QWidget *>(MainForm), static_cast<QWidget *>(ConfigForm)})
      for (const QString &text : ShownTexts(window))
        QVERIFY2(!text.contains(Japanese), qPrintable(text));

    // A message of the dialog, with its number, and one of the main window.
    ConfigForm->AvEdit->setText(QStringLiteral("1"));
    ConfigForm->MiEdit->setText(QStringLiteral("70000"));
    ConfigForm->HiEdit->setText(QStringLiteral("0"));
    // Called directly, without running the dialog: the range check happens on accepting.
    ConfigForm->done(QDialog::Accepted);
    // The path is appended to the list and selected as its last entry, so the click tries to
    // connect to a device that does not exist.
    MainForm->PortComboBox->addItem(QStringLiteral("/nonexistent/ostrelle-port"));
    MainForm->PortComboBox->setCurrentIndex(MainForm->PortComboBox->count() - 1);
    MainForm->ButtonClick();
    // One box from the dialog and one from the connect attempt, in that order; checking the count
    // first keeps the indexes below in range.
    QCOMPARE(Boxes.size(), size_t(2));
    QCOMPARE(Boxes[0].Text, QStringLiteral("Set the alarm levels between 0 and 65535"));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("Out of range"));
    QCOMPARE(Boxes[1].Text,
             QStringLiteral("Cannot use the port\n/nonexistent/ostrelle-port: no such device "
                            "(unplugged, or a wrong name)"));
    QCOMPARE(Boxes[1].Caption, QStringLiteral("Connection error"));
  }

  void englishConnectAndDisconnect() {
    // The button's caption tells the connect step which way to go.
    TSimFixture sim;
    QVERIFY(sim.Start(TSimOptions{}));
    // Extra adds the simulator's link to the port list, where findText() then finds it.
    Open("[Window]\nLanguage=en\n[Port]\nExtra=" + QByteArray::fromStdString(sim.Link) +
         "\n[Logging]\nSave=0\n");
    MainForm->PortComboBox->setCurrentIndex(
        MainForm->PortComboBox->findText(QString::fromStdString(sim.Link)));
    // Connecting is finished when this call returns, so the state is checked at once. The second
    // click needs a wait instead, as the caption changes back later.
    MainForm->ButtonClick();
    QVERIFY(Boxes.empty());
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 1);
    QCOMPARE(MainForm->Button->text(), QStringLiteral("Disconnect"));
    MainForm->ButtonClick();
    // Processes events for up to 20 seconds until the caption is back. The disconnect has to end
    // within the test, because sim is destroyed on return, before cleanup() deletes the window.
    QTRY_COMPARE_WITH_TIMEOUT(MainForm->Button->text(), QStringLiteral("Connect"), 20000);
    QCOMPARE(int(MainForm->Monitor.Counter().Connected), 0);
    QVERIFY(Boxes.empty());
  }

  // Builds the discovery messages once before and once after the switch to English. Topics and
  // payloads must be equal, so that whatever receives them sees no difference when the user
  // changes the language.
  void payloadsDoNotChangeWithTheLanguage() {
    TPublishSettings settings;
    settings.ClientId = "ostrelle-test";
    const std::vector<TPublishMessage> japanese = DiscoveryMessages(settings, 13);
    QVERIFY(UseLanguage(TLanguage::English));
    const std::vector<TPublishMessage> english = DiscoveryMessages(settings, 13);
    QCOMPARE(english.size(), japanese.size());
    for (size_t i = 0; i < english.size(); ++i) {
      QCOMPARE(english[i].Topic, japanese[i].Topic);
      QCOMPARE(english[i].Payload, japanese[i].Payload);
    }
  }

  void otherwiseEveryTextIsJapanese_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("no key") << QByteArray("[Window]\n");
    QTest::newRow("ja") << QByteArray("[Window]\nLanguage=ja\n");
  }
  void otherwiseEveryTextIsJapanese() {
    QFETCH(QByteArray, settings);
    Open(settings);
    QCOMPARE(MainForm->Button->text(), QStringLiteral("接続"));
    QCOMPARE(ConfigForm->windowTitle(), QStringLiteral("本体設定"));
    QCOMPARE(ConfigForm->Label2->text(), QStringLiteral("平均 （分）"));
    QCOMPARE(ConfigForm->SaveLog->text(), QStringLiteral("ログ取得"));
    // Compared as whole strings and with case: the source "OFF" may show in the Japanese window
    // although its translation "Off" is in this list.
    const QStringList english = Translated();
    for (QWidget *window : {static_cast<QWidget *>(MainForm), static_cast<QWidget *>(ConfigForm)})
      for (const QString &text : ShownTexts(window))
        QVERIFY2(!english.contains(text), qPrintable(text));
    // 0 lies below the smallest average of 1, and accepting the dialog must give exactly one box,
    // in Japanese.
    ConfigForm->AvEdit->setText(QStringLiteral("0"));
    ConfigForm->done(QDialog::Accepted);
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("平均は1～255の範囲で設定してください"));
    QCOMPARE(Boxes[0].Caption, QStringLiteral("範囲外"));
  }

  // At 100 % and at 200 % (QT_SCALE_FACTOR=2, in a copy of this test run
  // with it), in either language.
  void textsFitTheirPlaces_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("scale");
    QTest::newRow("Japanese") << QByteArray("[Window]\n") << 1;
    QTest::newRow("English") << QByteArray("[Window]\nLanguage=en\n") << 1;
    QTest::newRow("Japanese 200 %") << QByteArray("[Window]\n") << 2;
    QTest::newRow("English 200 %") << QByteArray("[Window]\nLanguage=en\n") << 2;
  }
  void textsFitTheirPlaces() {
    QFETCH(QByteArray, settings);
    QFETCH(int, scale);
    // Without the variable the process counts as running at 100 %.
    const int current = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR")
                            : 1;
    // The factor cannot change in a running process. A 200 % row is handed to a child, and its
    // result is this row's result; a 100 % row in a process started with another factor returns
    // without checking.
    if (current != scale) {
      if (scale != 1)
        RunScaled(scale);
      return;
    }
    // A usual port name (listed while absent as the named device) and a
    // stable name of the kind udev makes, which no box is wide enough for.
    QTemporaryDir dir;
    const QString stable = dir.filePath("serial/by-id/usb-Morvane_Geiger_Counter_GC10_A12345-if00");
    // An empty ordinary file stands in for the device; nothing here connects to it.
    QVERIFY(QDir().mkpath(QFileInfo(stable).absolutePath()));
    QVERIFY(QFile(stable).open(QIODevice::WriteOnly));
    Open(settings + "\n[Port]\nDevice=/dev/ttyUSB0\nExtra=" + stable.toUtf8() + "\n");
    // Confirms that the factor took effect; without this a 200 % row could pass while measuring at
    // 100 %.
    QCOMPARE(MainForm->devicePixelRatio(), qreal(scale));
    // Sizes are in device-independent pixels, so the same numbers hold at both scales.
    QCOMPARE(MainForm->size(), QSize(294, 132));
    QCOMPARE(ConfigForm->size(), QSize(282, 216));
    // The device name as the counter reports it, and the longer caption.
    MainForm->DeviceNameText->setText(QStringLiteral("Morvane Rev.1.3"));
    // Kept to be put back further down, since the caption also tells the connect step which way to
    // go.
    const QString connectCaption = MainForm->Button->text();
    MainForm->Button->setText(QCoreApplication::translate("TMainForm", "切断"));
    for (QWidget *window : {static_cast<QWidget *>(MainForm), static_cast<QWidget *>(ConfigForm)}) {
      for (QWidget *w : window->findChildren<QWidget *>()) {
        // isHidden() is true for a widget that was itself hidden, not for one whose window is
        // merely not shown yet. With !isVisible() the children of an unshown window would all be
        // skipped.
        if (w->window() != window || w->isHidden())
          continue;
        const QString name = w->metaObject()->className() + QStringLiteral(" ") +
                             (qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text() : "");
        // Inside the parent, so nothing is clipped away.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(name));
        QStringList texts;
        // The list holds the long stable path, which does not fit, so the text as displayed is
        // measured instead of the entries.
        if (w == MainForm->PortComboBox)
          texts << MainForm->PortComboBox->ShownText(); // checked below
        else if (auto *label = qobject_cast<QLabel *>(w))
          texts << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(w))
          texts << button->text();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
          for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        else if (auto *box = qobject_cast<QGroupBox *>(w)) {
          // A group box title is placed by the style, so it is measured here and not through
          // TextRoom(). The title must lie inside the box and be at least as wide as its text, or
          // it would be cut off.
          QStyleOptionGroupBox option;
          option.initFrom(box);
          option.text = box->title();
          option.subControls = QStyle::SC_GroupBoxLabel;
          const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, box);
          QVERIFY2(box->rect().contains(title), qPrintable(box->title()));
          QVERIFY2(title.width() >= box->fontMetrics().horizontalAdvance(box->title()),
                   qPrintable(box->title()));
        }
        // Measured with the widget's own font. The message gives both widths, so a failure shows
        // by how much the text is too long.
        for (const QString &text : texts)
          QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= TextRoom(w),
                   qPrintable(QStringLiteral("%1: %2 > %3")
                                  .arg(text)
                                  .arg(w->fontMetrics().horizontalAdvance(text))
                                  .arg(TextRoom(w))));
        // A caption grows away from its control, never over it.
        if (qobject_cast<QLabel *>(w) && w->parentWidget() != MainForm->StatusBar) {
          // Siblings share a parent, so their geometries are in the same coordinates and can be
          // intersected directly. Other labels are left out of this check.
          for (QWidget *other :
               w->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != w && !qobject_cast<QLabel *>(other) && !other->isHidden())
              QVERIFY2(!other->geometry().intersects(w->geometry()),
                       qPrintable(name + " covers " + other->metaObject()->className()));
        }
      }
    }
    // The top row side by side: the port list, the button, the device name.
    const QRect port = MainForm->PortComboBox->geometry(), button = MainForm->Button->geometry(),
                device = MainForm->DeviceNameText->geometry();
    // right() is the last pixel column inside the rectangle: a port list at x 10 with width 20
    // ends at 29, and a button starting at 30 passes. Touching is allowed, overlapping is not.
    QVERIFY(port.right() < button.left() && button.right() < device.left());
    MainForm->Button->setText(connectCaption);

    // The port list shows a device path whole where it fits (a usual port
    // name always does), else elided in its middle so that both its start
    // and its end show; the whole path is the tooltip, and in the list.
    TPortComboBox *box = MainForm->PortComboBox;
    for (const QString &path : {QStringLiteral("/dev/ttyUSB0"), stable}) {
      box->setCurrentIndex(box->findText(path));
      QCOMPARE(box->currentText(), path);
      QCOMPARE(box->toolTip(), path);
      const QString shown = box->ShownText();
      QVERIFY2(box->fontMetrics().horizontalAdvance(shown) <= TextRoom(box), qPrintable(shown));
      if (path == "/dev/ttyUSB0") {
        QCOMPARE(shown, path);
        continue;
      }
      // Splits the shown text at the ellipsis: start is what precedes it, end all that follows.
      const QString start = shown.section(QStringLiteral("…"), 0, 0),
                    end = shown.section(QStringLiteral("…"), 1);
      // For example "/tmp…if00" gives "/tmp" and "if00", four characters each, just enough.
      // Exactly one ellipsis is required, and both parts must be the true start and end of the
      // path.
      QVERIFY2(shown.count(QStringLiteral("…")) == 1 && start.size() >= 4 && end.size() >= 4 &&
                   path.startsWith(start) && path.endsWith(end),
               qPrintable(shown));
    }
    box->showPopup();
    QVERIFY(box->view()->isVisible());
    // sizeHintForColumn(0) is the width the widest entry asks for, so the open list shows even the
    // long path whole.
    QVERIFY2(box->view()->viewport()->width() >= box->view()->sizeHintForColumn(0),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(box->view()->viewport()->width())
                            .arg(box->view()->sizeHintForColumn(0))));
    box->hidePopup();

    // What else the device name shows, on its two lines: the wait between
    // reconnect tries.
    const QString waiting = QCoreApplication::translate("TMainForm", "再接続待ち");
    // The text is not put into the label but laid out in a rectangle of the label's width and
    // ample height. Too many lines then show as excess height, and a word too long to wrap as
    // excess width.
    const QRect room = MainForm->DeviceNameText->contentsRect();
    const QRect needed = MainForm->DeviceNameText->fontMetrics().boundingRect(
        QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, waiting);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(waiting));
  }
};

// Creates the QApplication before the test object, so widgets can be made in the tests.
QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
