// The device settings dialog "本体設定": shows the counter's own settings by
// firmware revision, checks and writes them back, and downloads the
// counter's stored log.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QComboBox;
class TMonitor;
class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class TConfigForm : public QDialog {
  Q_OBJECT
public:
  // The dialog of the monitor's counter.
  explicit TConfigForm(TMonitor &monitor, QWidget *owner = nullptr);

  // Components.
  QFileDialog *SaveDialog = nullptr;
  QGroupBox *BuzzerBox = nullptr;
  QLineEdit *MiEdit = nullptr;
  QLineEdit *HiEdit = nullptr;
  QComboBox *ClickSound = nullptr;
  QGroupBox *OutPortBox = nullptr;
  QComboBox *Output = nullptr;
  QComboBox *LEDMode = nullptr;
  QPushButton *SaveLog = nullptr;
  QPushButton *Result = nullptr;
  QLabel *Label7 = nullptr;
  QLabel *Label6 = nullptr;
  QLabel *Label5 = nullptr;
  QLabel *Label3 = nullptr;
  QLabel *Label2 = nullptr;
  QLabel *Label1 = nullptr;
  QLineEdit *AvEdit = nullptr;
  QLabel *Label4 = nullptr;
  QLabel *Lv1cpm = nullptr;
  QLabel *Label9 = nullptr;
  QLabel *Lv2cpm = nullptr;

  // Asked for the log file's name instead of SaveDialog when set (tests);
  // an empty result means the user cancelled.
  std::function<QString(const QString &proposedName)> AskFileName;

  // Event handlers.
  void FormShow();
  void EditChange();
  void FormCloseQuery(bool &canClose);
  void SaveLogClick();

  // True while a request of this dialog waits for the reader thread.
  bool RequestPending() const { return Waiting; }
  // Where the log download's file dialog opens: the log folder, absolute.
  QString LogFolder() const;

  void done(int result) override; // every close passes FormCloseQuery
  void setVisible(bool visible) override;

protected:
  void showEvent(QShowEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  // Runs a request of the counter with the buttons that start one off.
  bool WithButtonsOff(const std::function<bool()> &request);
  void WriteSettings(uint8_t averageTime, uint16_t level1, uint16_t level2, uint8_t options);
  TMonitor &Monitor;
  QString ChooseFileName(const QString &proposedName);
  void CentreOnScreen();

  int ClosingResult = Rejected;
  bool Waiting = false;
  // The frame the last centring assumed; until the window manager has framed
  // the window, its frame is not known and is taken from the main window.
  QMargins CentredFrame;
  bool FrameAssumed = false;
};

extern TConfigForm *ConfigForm;

// Where the client area goes so that the window, frame included, is centred
// on the screen (halves rounded down, as for a centred form).
QPoint CentredClientPosition(const QRect &screen, const QSize &client, const QMargins &frame);
