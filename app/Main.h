// The main window: the view of the monitor. Its handlers read the widgets,
// call the monitor and show what it tells.
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Graph.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"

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

class TMainForm : public QWidget, private TMonitorView {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *owner = nullptr);
  ~TMainForm() override;

  // Components.
  QPushButton *Button = nullptr;
  TStaticText *DeviceNameText = nullptr;
  QComboBox *PortComboBox = nullptr;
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
