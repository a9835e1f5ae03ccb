#include "app/ConfigForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "config/ConfigLogic.h"
#include "config/LogDownload.h"
#include "measure/DateTime.h"
#include "monitor/Monitor.h"
#include "settings/IniFile.h"

TConfigForm *ConfigForm = nullptr;

namespace {

QString Text(const std::string &utf8) {
  return QString::fromStdString(utf8);
}
std::string Utf8(const QString &text) {
  return text.toStdString();
}

// Labels grow to the right with their text, so "33.333 cpm" is not cut.
void SetLabelText(QLabel *label, const QString &text) {
  label->setText(text);
  label->resize(std::max(label->sizeHint().width(), 1), label->height());
}

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top, int width, int height) {
  auto *label = new QLabel(text, parent);
  label->setGeometry(left, top, width, height);
  label->resize(std::max(width, label->sizeHint().width()), height);
  return label;
}

// A caption left of its control: when the font needs more room than the
// design gave it, it grows to the left so it never covers the control.
QLabel *MakeCaption(QWidget *parent, const QString &text, int left, int top, int width,
                    int height) {
  auto *label = new QLabel(text, parent);
  const int needed = std::max(width, label->sizeHint().width());
  label->setGeometry(std::max(2, left + width - needed), top, needed, height);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit *MakeEdit(QWidget *parent, int left, int top, int maxLength) {
  auto *edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setGeometry(left, top, 57, 21);
  edit->setMaxLength(maxLength);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

QComboBox *MakeList(QWidget *parent, int left, int top, const QStringList &items, int selected) {
  auto *box = new QComboBox(parent);
  box->setGeometry(left, top, 57, 21);
  box->setEditable(false);
  box->addItems(items);
  box->setCurrentIndex(selected);
  return box;
}

QPushButton *MakeButton(QWidget *parent, const QString &caption, int left, int top) {
  auto *button = new QPushButton(caption, parent);
  button->setGeometry(left, top, 80, 25);
  // Neither button is the default: Enter presses only the focused one.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// A caption grown past its design width (a longer translation) takes the room
// it needs from the control beside it, which keeps its outer edge and stays
// wide enough for its digits.
void GiveCaptionRoom(QLabel *caption, QWidget *control) {
  constexpr int gap = 3;
  const QRect c = caption->geometry(), w = control->geometry();
  if (!c.intersects(w))
    return; // the design's places
  if (w.left() > c.left()) {
    const int overlap = c.right() + gap + 1 - w.left();
    control->setGeometry(w.left() + overlap, w.top(), w.width() - overlap, w.height());
  } else {
    control->resize(c.left() - gap - w.left(), w.height());
  }
}

// Buttons side by side at the dialog's right edge: widened to the left when
// a caption needs it, the right one keeping its right edge.
void FitButtons(QPushButton *left, QPushButton *right) {
  const int gap = right->x() - (left->x() + left->width());
  const int rightEdge = right->x() + right->width();
  const int rightWidth = FitButtonWidth(right, {right->text()});
  right->move(rightEdge - rightWidth, right->y());
  const int leftWidth = FitButtonWidth(left, {left->text()});
  left->move(right->x() - gap - leftWidth, left->y());
}

} // namespace

TConfigForm::TConfigForm(TMonitor &monitor, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      Monitor(monitor) {
  setWindowTitle(tr("本体設定"));
  setFixedSize(282, 216);
  setSizeGripEnabled(false);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);

  SaveDialog = new QFileDialog(this, tr("ログを保存"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setNameFilter(tr("CSVファイル (*.csv)"));
  SaveDialog->setDefaultSuffix(QStringLiteral("csv"));
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);

  BuzzerBox = new QGroupBox(tr("ブザー 設定"), this);
  BuzzerBox->setGeometry(8, 8, 266, 109);
  MiEdit = MakeEdit(BuzzerBox, 73, 49, 5);
  HiEdit = MakeEdit(BuzzerBox, 73, 76, 5);
  ClickSound = MakeList(BuzzerBox, 192, 22, {tr("OFF"), tr("ON")}, 1);

  OutPortBox = new QGroupBox(tr("OUT ポート 設定"), this);
  OutPortBox->setGeometry(8, 123, 266, 54);
  Output = MakeList(OutPortBox, 73, 18, {QStringLiteral("Low"), QStringLiteral("High")}, 0);
  LEDMode = MakeList(OutPortBox, 192, 18, {tr("無効"), tr("有効")}, 1);

  SaveLog = MakeButton(this, tr("ログ取得"), 108, 183);
  Result = MakeButton(this, tr("設定保存"), 194, 183);

  Label7 = MakeLabel(BuzzerBox, QStringLiteral("→"), 136, 52, 12, 13);
  Label6 = MakeCaption(OutPortBox, tr("LEDモード"), 140, 22, 46, 13);
  Label5 = MakeCaption(OutPortBox, tr("アクティブ"), 25, 22, 42, 13);
  Label3 = MakeCaption(BuzzerBox, tr("警報レベル2"), 8, 79, 59, 13);
  Label2 = MakeCaption(BuzzerBox, tr("平均 （分）"), 16, 25, 51, 13);
  Label1 = MakeCaption(BuzzerBox, tr("警報レベル1"), 8, 52, 59, 13);
  AvEdit = MakeEdit(BuzzerBox, 73, 22, 3);
  Label4 = MakeCaption(BuzzerBox, tr("クリック音"), 144, 25, 42, 13);
  Lv1cpm = MakeLabel(BuzzerBox, QStringLiteral("0 cpm"), 154, 52, 28, 13);
  Label9 = MakeLabel(BuzzerBox, QStringLiteral("→"), 136, 79, 12, 13);
  Lv2cpm = MakeLabel(BuzzerBox, QStringLiteral("0 cpm"), 154, 79, 28, 13);
  // Longer captions of a translation: room from their controls, wider buttons.
  GiveCaptionRoom(Label1, MiEdit);
  GiveCaptionRoom(Label3, HiEdit);
  GiveCaptionRoom(Label2, AvEdit);
  GiveCaptionRoom(Label4, AvEdit);
  GiveCaptionRoom(Label5, Output);
  GiveCaptionRoom(Label6, Output);
  FitButtons(SaveLog, Result);

  // Tab order: the buttons, then the OUT port box, then the buzzer box.
  setTabOrder(SaveLog, Result);
  setTabOrder(Result, Output);
  setTabOrder(Output, LEDMode);
  setTabOrder(LEDMode, MiEdit);
  setTabOrder(MiEdit, ClickSound);
  setTabOrder(ClickSound, HiEdit);
  setTabOrder(HiEdit, AvEdit);

  for (QLineEdit *edit : {AvEdit, MiEdit, HiEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { RunHandler([this] { EditChange(); }); });
  connect(SaveLog, &QPushButton::clicked, this, [this] { RunHandler([this] { SaveLogClick(); }); });
  connect(Result, &QPushButton::clicked, this, &QDialog::accept);
}

void TConfigForm::setVisible(bool visible) {
  if (visible && !isVisible())
    CentreOnScreen();
  QDialog::setVisible(visible);
}

QPoint CentredClientPosition(const QRect &screen, const QSize &client, const QMargins &frame) {
  const int width = client.width() + frame.left() + frame.right();
  const int height = client.height() + frame.top() + frame.bottom();
  return QPoint(screen.left() + (screen.width() - width) / 2 + frame.left(),
                screen.top() + (screen.height() - height) / 2 + frame.top());
}

void TConfigForm::CentreOnScreen() {
  QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where)
    return;
  winId(); // a created window knows its frame, once it has been framed
  QMargins frame = windowHandle()->frameMargins();
  // Not shown yet: the window manager frames it only when it maps it. Its
  // title bar and borders are those of the main window.
  FrameAssumed = frame.isNull() && MainForm && MainForm->windowHandle();
  if (FrameAssumed)
    frame = MainForm->windowHandle()->frameMargins();
  CentredFrame = frame;
  move(CentredClientPosition(where->geometry(), size(), frame));
}

void TConfigForm::moveEvent(QMoveEvent *event) {
  QDialog::moveEvent(event);
  // The first move after the window was framed: centre it again with the
  // frame it really has, if that differs from the one assumed.
  if (FrameAssumed && isVisible() && windowHandle()) {
    const QMargins frame = windowHandle()->frameMargins();
    if (!frame.isNull()) {
      FrameAssumed = false;
      if (frame != CentredFrame)
        CentreOnScreen();
    }
  }
}

void TConfigForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A window restored by the system is not shown anew.
  if (!event->spontaneous())
    RunHandler([this] { FormShow(); });
}

void TConfigForm::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape: // no cancel button
    event->accept();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // A key held down repeats: one press is one click, as with the mouse
    // (a held Enter would otherwise download again and again, each time
    // taking the file dialog's proposed name).
    if (auto *button = qobject_cast<QPushButton *>(focusWidget());
        button && button->isEnabled() && !event->isAutoRepeat())
      button->click();
    event->accept();
    return;
  default:
    QDialog::keyPressEvent(event);
  }
}

void TConfigForm::done(int result) {
  // Closing during a request would let the next showing start another one
  // into the single request slot.
  if (Waiting)
    return;
  ClosingResult = result;
  bool canClose = false;
  RunHandler([&] {
    bool query = true;
    FormCloseQuery(query);
    canClose = query;
  });
  if (canClose)
    QDialog::done(result);
}

void TConfigForm::FormShow() {
  const TGeiger &geiger = Monitor.Counter();
  const TConfigView view = ConfigViewFor(geiger.Revision, geiger.Options);

  BuzzerBox->setEnabled(false);
  OutPortBox->setEnabled(false);
  SaveLog->setEnabled(false);
  Result->setEnabled(false);
  AvEdit->setEnabled(view.AvEdit);
  MiEdit->setEnabled(view.MiEdit);
  HiEdit->setEnabled(view.HiEdit);
  ClickSound->setEnabled(view.ClickSound);
  Output->setEnabled(view.Output);
  LEDMode->setEnabled(view.LEDMode);
  Output->setCurrentIndex(view.OutputIndex);
  LEDMode->setCurrentIndex(view.LEDModeIndex);
  ClickSound->setCurrentIndex(view.ClickSoundIndex);

  // Each changed text refreshes the cpm labels.
  AvEdit->setText(QString::number(geiger.AverageTime));
  MiEdit->setText(QString::number(geiger.AlarmLevel1));
  HiEdit->setText(QString::number(geiger.AlarmLevel2));

  BuzzerBox->setEnabled(view.BuzzerBox);
  OutPortBox->setEnabled(view.OutPortBox);
  SaveLog->setEnabled(view.SaveLog);
  Result->setEnabled(view.Result);
  if (view.Unsupported)
    ShowMessageBox(QCoreApplication::translate("TConfigForm", UnsupportedText),
                   QCoreApplication::translate("TConfigForm", UnsupportedCaption),
                   TMessageIcon::Error);
}

void TConfigForm::EditChange() {
  const TCpmTexts texts =
      CpmTexts(Utf8(AvEdit->text()), Utf8(MiEdit->text()), Utf8(HiEdit->text()));
  if (texts.Lv1)
    SetLabelText(Lv1cpm, Text(*texts.Lv1));
  if (texts.Lv2)
    SetLabelText(Lv2cpm, Text(*texts.Lv2));
}

void TConfigForm::FormCloseQuery(bool &canClose) {
  if (ClosingResult != Accepted) {
    canClose = true; // the close box: nothing is checked or written
    return;
  }
  const TSettingsEntry entry =
      ParseSettings(Utf8(AvEdit->text()), Utf8(MiEdit->text()), Utf8(HiEdit->text()));
  if (const auto message = CheckSettings(entry)) {
    ShowMessageBox(Text(*message), QCoreApplication::translate("TConfigForm", RangeCaption),
                   TMessageIcon::Warning);
    canClose = false;
    return;
  }
  const uint8_t revision = Monitor.Counter().Revision;
  WriteSettings(static_cast<uint8_t>(entry.Average), static_cast<uint16_t>(entry.Level1),
                static_cast<uint16_t>(entry.Level2),
                ComposeOptions(revision, Output->currentIndex(), LEDMode->currentIndex(),
                               ClickSound->currentIndex()));
  canClose = true;
}

void TConfigForm::SaveLogClick() {
  // From the click to the saved file the buttons stay off: the file dialog
  // and the wait for the counter both let events through, and a second
  // download must not start inside the first.
  const TDateTime now = Now();
  bool read = false;
  QString fileName;
  WithButtonsOff([&] {
    fileName = ChooseFileName(Text(FormatDateTime("yyyymmdd-hhnn", now)));
    if (fileName.isEmpty())
      return false;
    read = Monitor.ReadCounterLog(tr("情報を取得できませんでした"));
    return read;
  });
  if (!read)
    return;
  const std::vector<std::string> lines = Monitor.CounterLogLines(now);
  if (lines.empty()) {
    ShowMessageBox(tr("本体にログが記録されてません"), tr("保存不可"), TMessageIcon::Warning);
    return;
  }
  SaveLines(Utf8(fileName), lines);
}

bool TConfigForm::WithButtonsOff(const std::function<bool()> &request) {
  // There is one request slot: the buttons that start a request stay off
  // until this one has ended, then get back the state they had.
  struct TGuard {
    TConfigForm *Form;
    bool SaveLogOn, ResultOn;
    QWidget *Focus; // a button turned off loses the focus: it gets it back
    ~TGuard() {
      Form->Waiting = false;
      Form->SaveLog->setEnabled(SaveLogOn);
      Form->Result->setEnabled(ResultOn);
      if ((Focus == Form->SaveLog && SaveLogOn) || (Focus == Form->Result && ResultOn))
        Focus->setFocus();
    }
  } guard{this, SaveLog->isEnabled(), Result->isEnabled(), focusWidget()};
  SaveLog->setEnabled(false);
  Result->setEnabled(false);
  Waiting = true;
  return request();
}

void TConfigForm::WriteSettings(uint8_t averageTime, uint16_t level1, uint16_t level2,
                                uint8_t options) {
  WithButtonsOff([&] {
    return Monitor.WriteCounterSettings(averageTime, level1, level2, options,
                                        tr("値の変更に失敗しました"));
  });
}

QString TConfigForm::ChooseFileName(const QString &proposedName) {
  if (AskFileName)
    return AskFileName(proposedName);
  // In the log folder (Logging/Folder as the logging uses it, from the
  // folder the program started in when relative).
  SaveDialog->setDirectory(LogFolder());
  SaveDialog->selectFile(proposedName);
  if (SaveDialog->exec() != QDialog::Accepted)
    return QString();
  return SaveDialog->selectedFiles().value(0);
}

QString TConfigForm::LogFolder() const {
  return QDir(ToQString(Monitor.Measurement().Folder)).absolutePath();
}
