// The main window and root object: every piece of state the program keeps
// while it runs is a member of TMainForm.
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/Geiger.h"
#include "device/Reconnect.h"
#include "device/ThreadComponent.h"
#include "measure/Graph.h"
#include "measure/Logging.h"
#include "measure/Measure.h"
#include "measure/TickData.h"

class TPublisher;

// A timer with a spare integer for the program's use.
class TTimer : public QTimer {
  Q_OBJECT
public:
  using QTimer::QTimer;
  int Tag = 0;
};

// A static text that reports clicks.
class TStaticText : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
};

// The port list; shows the end of an entry that does not fit.
class TPortComboBox : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;

protected:
  void paintEvent(QPaintEvent *event) override;
};

// A status bar of fixed-width panels; the last one takes the rest.
class TStatusBar : public QWidget {
  Q_OBJECT
public:
  TStatusBar(QWidget *parent, const std::vector<int> &widths,
             const std::vector<Qt::Alignment> &alignments);
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString &text);
  // Live values (true) or the last ones of an ended connection, greyed.
  void SetCurrent(bool current);
  bool Current() const;
  QLabel *Panel(int panel) const { return Panels.at(static_cast<size_t>(panel)); }

private:
  std::vector<QLabel *> Panels;
};

// A hint with a title and a description shown at a screen point for a while.
// Its point (the top-left corner of its window) is exactly at the screen
// point given.
class TBalloonHint {
public:
  QString Title;
  QString Description;
  int HideAfter = 2000; // ms
  void ShowHint(const QPoint &screenPoint, QWidget *owner);
  bool Shown() const { return ShownCount > 0; }
  int ShownCount = 0;
  QPoint Point;            // where it was shown last
  QPointer<QLabel> Window; // its window while the owner lives
};

class TMainForm : public QWidget, private TByteLink {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *owner = nullptr);
  ~TMainForm() override;

  // Components.
  TTimer *Timer = nullptr;
  QPushButton *Button = nullptr;
  TStaticText *DeviceNameText = nullptr;
  QComboBox *PortComboBox = nullptr;
  TStatusBar *StatusBar = nullptr;
  // Over the graph while log lines wait for a file that cannot be written:
  // which file and why, seen without a message box.
  QLabel *LogHoldText = nullptr;
  TIdThreadComponent *IdThreadComponent = nullptr;
  QSystemTrayIcon *TrayIcon = nullptr;
  TBalloonHint BalloonHint;

  // State.
  TGeiger Geiger;
  double Coefficient = 0;
  double BackGround = 0;
  TDateTime LastSecond = 0;
  uint32_t LastCount = 0;
  int32_t PortNumber = 0;
  TTickData SecondData;
  TTickData AverageData;
  TTickData ViewData;
  double YStep = 0;
  TTickData SaveData;
  int32_t SaveState = 0;
  std::string Folder;
  bool Omission = false;
  std::vector<TTickData> Schedules;
  std::unique_ptr<QImage> GraphImage;
  TGraphPainter GraphPainter; // keeps the ring's pixel columns between paints
  TLogBacklog LogBacklog;     // log lines waiting for their file
  int RequestAttempts = 0;    // reader thread only
  bool WaitingForRequest = false;
  // A request not carried out within this time is given up (reqFailed). A
  // real exchange, refusals included, is over within a few ticks; a device
  // that is not the counter may keep the line busy for ever.
  int RequestDeadlineMs = 20000;
  bool Closing = false;       // the window has been closed: the program is ending
  bool TrayAvailable = false; // the desktop has a system tray
  std::string SettingsPath;   // the file read at start-up; exit writes back to it
  bool AutoConnect = false;   // Port/AutoConnect: connect once the window is shown
  TReconnect Reconnector;     // tries after a line failure (Port/Reconnect)
  QTimer *ReconnectTimer = nullptr;
  std::atomic<bool> LineFailed{false}; // the reader ended on a failed read
  TLineCut LineCut;                    // left by a line failure for the reconnect's first count
  bool QuietTry = false;               // a try shows no message boxes
  // --headless: no one sees the window, so the end of a connection is said
  // on standard error, and without Port/Reconnect it ends the program with
  // a failure status for the service manager to act on.
  bool Headless = false;
  QString EndReason; // why the timer ended the connection; empty: the line

  // The broker client; none while [MQTT] Host is absent.
  std::unique_ptr<TPublisher> Publisher;
  QString PublishProblem; // said last about the [MQTT] section; not said again

  // Event handlers.
  void FormCreate();
  void FormDestroy();
  void ButtonClick();
  void TimerTimer();
  void FormPaint();
  void DeviceNameTextClick();
  void IdThreadComponentRun();
  void IdThreadComponentTerminate();
  void IdThreadComponentBeforeRun();
  void ApplicationEventsMinimize();
  void TrayIconClick();

  bool WaitForRequest(const QString &text);
  void Disconnect();

  // Connecting without a click and reconnecting after a line failure.
  void ConnectSequence();     // the connect branch of the button
  void ConnectAtStart();      // AutoConnect and --headless, once shown
  void ReconnectTimerTimer(); // the wait is over: one more try
  void TryConnectQuietly();   // one try of the sequence, without message boxes
  bool StopReconnectTries();  // "切断" while the tries go on
  // After the port of an ended connection or try was closed: true when the
  // window waits for the next try instead of showing "接続".
  bool ReconnectAfterEnd(bool fullyMade);
  void ConnectMessage(const QString &text, const QString &caption);
  // After a connection ended (fullyMade) or a connect failed: the line on
  // standard error and, with nothing more to wait for, the end of a
  // --headless run.
  void ConnectionEnded(bool fullyMade, bool lineFailure, bool waiting);
  void EndHeadlessRunIfIdle();
  // The connect step's settings: graph, logging and schedules.
  void ReadConnectSettings(const class TIniFile &ini);
  // The [MQTT] section: a new publisher when it changed; settings that cannot
  // form valid topics are refused with one line and a message box, said
  // again only when the section changed.
  void ApplyPublishSettings(const class TIniFile &ini);
  // The connect step's set-up of the measurement: the settings above read,
  // the rings sized and emptied, the first count awaited as the baseline.
  void ResetMeasurement(const class TIniFile &ini);
  // A made connection ended on a line failure and a reconnect will be tried:
  // the unfinished periods are logged and run up to their last whole minute.
  void CutPeriods();
  bool InTray() const; // hidden in the tray
  // Lines started to wait for their file, or were written again: one line on
  // standard error, and the window's notice over the graph shown or hidden.
  void LogHoldChanged(const THoldChange &change);

  // The reader thread's side of the line (TByteLink).
  uint8_t ReceiveByte() override;
  void ReceiveBlock(uint8_t *buffer, int32_t count) override;
  int32_t SendByte(uint8_t byte) override;
  int32_t BytesWaiting() override;
  void RequestChanged() override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void SaveHeldLogLines(); // at exit
  bool DestroyDone = false;
  // A saved Left, Top of which only one was saved, applied once shown.
  std::optional<std::pair<std::optional<int32_t>, std::optional<int32_t>>> PendingPosition;
};

extern TMainForm *MainForm;

// Room a push button needs beside its caption's text.
constexpr int ButtonTextPadding = 10;
// Widens the button, never narrows it, so the longest of the captions it
// shows fits; returns the new width.
int FitButtonWidth(QPushButton *button, const QStringList &captions);

// Ends the program once control returns to the message loop (or at once,
// when the loop has not started yet).
void TerminateApplication();
bool ApplicationTerminated();

// The settings file's path; when the file is missing, says so (where it was
// looked for and where the sample is, in the language of the user's locale)
// and ends the program.
std::optional<std::string> SettingsFileOrTerminate();
// The message for a missing settings file, in the installed language.
QString MissingSettingsText();
// The sample settings file: the installed one, or the source tree's.
std::string SampleSettingsPath();
