// The main window: the view of the monitor. Its handlers read the widgets,
// call the monitor and show what it tells.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Graph.h"
#include "measure/LogBacklog.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"

class TMainForm : public QWidget, private TMonitorView {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *owner = nullptr);
  ~TMainForm() override;

  // Components.
  QPushButton *Button = nullptr;
  // The counter's name while connected; while a connect waits, the port it
  // waits for; between reconnect tries, the wait.
  TStaticText *DeviceNameText = nullptr;
  TPortComboBox *PortComboBox = nullptr;
  TStatusBar *StatusBar = nullptr;
  // Over the graph while log lines wait for a file that cannot be written:
  // which file and why, seen without a message box.
  QLabel *LogHoldText = nullptr;
  QSystemTrayIcon *TrayIcon = nullptr;
  TBalloonHint BalloonHint;
  bool TrayAvailable = false; // the desktop has a system tray

  // The counter's connection and measurement; this window shows it.
  TMonitor Monitor;

  // Event handlers.
  void FormCreate();
  void FormDestroy();
  void ButtonClick();
  void TimerTimer(const TSecondValues &values); // a second was processed
  void FormPaint();
  void DeviceNameTextClick();
  void ApplicationEventsMinimize();
  void TrayIconClick();

  // Port/AutoConnect: connect as a click would, once the window is shown.
  void ConnectAtStart();
  bool InTray() const; // hidden in the tray
  // The graph as last painted, off-screen.
  const QImage &GraphPicture() const { return *GraphImage; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // What the monitor tells.
  void ConnectRequested() override;
  void ConnectionChanged() override;
  void MeasurementStarted() override;
  void SecondProcessed(const TSecondValues &values) override { TimerTimer(values); }
  void Notify(const TNotice &notice) override;
  void LogHoldChanged(const THoldChange &change) override;
  void AlarmLevelsKnown(double level1, double level2) override;
  void SettingsMissing() override;

  std::string SelectedPort() const;
  // "/dev/ttyUSB0 に接続中", on two lines with the port elided when it does
  // not fit the device name's place.
  QString ConnectingText() const;
  // The held-lines notice over the graph, for the lines waiting now.
  void ShowHoldNotice();
  THoldChange HeldSince; // why the lines wait
  size_t HeldShown = 0;  // the count the notice shows

  // The tray icon's tooltip: the state and the live values, set at most
  // once a second and only while the icon is shown.
  void TrayToolTipChanged();
  void SetTrayToolTip();
  QString TrayToolTip() const;
  QTimer TrayTipTimer;
  QElapsedTimer TrayTipSet;
  TSecondValues LastValues;
  bool ValuesKnown = false; // a second has been processed

  // Whether the button showed 切断 when it was last pressed: a click aimed
  // at 接続 (the second of a double click, or one made before the connect
  // could show 切断) does not end the connect it started.
  bool StopPainted = false;
  bool PressedOnStop = true;

  std::unique_ptr<QImage> GraphImage;
  TGraphPainter GraphPainter; // keeps the ring's pixel columns between paints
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

// The settings file's path; when the file is missing, says so (where it was
// looked for and where the sample is, in the language of the user's locale)
// and ends the program.
std::optional<std::string> SettingsFileOrTerminate();
