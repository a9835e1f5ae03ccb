// The history window: every logged line of its folders (and of device logs
// added to them) on a date-time axis, each folder or file a series with its
// own curve and figures for the visible range, and their export. The logic
// lives in history/ (HistorySeries, HistoryStore); this is the view.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryData.h"
#include "history/HistoryLoader.h"
#include "history/HistorySeries.h"
#include "history/HistoryWatcher.h"
#include "history/ViewHistory.h"

// The plot library's header is large: only the files that draw or look into
// the plot include it (app/HistoryPlot.h).
class QImage;
class QStatusBar;
class QCPErrorBars;
class QCPGraph;
class QCPItemText;
class QCPItemTracer;
class QCPRange;
class QTimer;
class THistoryPlot;

class THistoryWindow : public QWidget {
  Q_OBJECT
public:
  explicit THistoryWindow(QWidget *parent = nullptr);
  ~THistoryWindow() override;

  // Reads the folder's daily files off this thread and then follows it;
  // the folder is a series of its own, named by the folder.
  void OpenFolder(const std::string &folder);
  // Each folder so; none: the settings file's log folder.
  void OpenFolders(const std::vector<std::string> &folders);
  // Reads more files (device logs, other days) off this thread.
  void AddFiles(const std::vector<std::string> &paths);
  // Takes files already read (the loader's result).
  void AddLoadedFiles(std::vector<THistoryFile> files);
  bool Loading() const { return Loader.Busy(); }

  // The visible span, in wall-clock seconds.
  void SetRange(double t0, double t1);
  QCPRange VisibleRange() const;
  void ShowSpan(double seconds); // the last 'seconds' up to the newest line
  void ShowAll();
  void StepPeriod(int direction); // -1: the span before the visible one, 1: after
  // The value axis: chosen by what is drawn (logarithmic when the values
  // drawn span more than two decades, the greatest over 100 times the least
  // above zero: one spike among a background), or linear, or logarithmic.
  enum class TScale { Auto, Linear, Log };
  void SetScale(TScale scale);
  TScale Scale() const { return ScaleMode; }
  void SetLogScale(bool on); // Log or Linear
  bool LogScale() const;     // the axis as drawn
  static constexpr double AutoLogSpan = 100.0;
  // Back and forward through the views shown before (mouse back / forward
  // buttons, Alt+Left / Alt+Right); false when there is none.
  bool GoBack();
  bool GoForward();
  const TViewHistory &Views() const { return ViewSteps; }
  // Shows a typed range (see ParseTypedRange); a range that does not read
  // or ends before it starts is refused with its reason beside the field.
  bool ApplyTypedRange(const QString &text);

  // Moving-average widths offered, in seconds (0: none).
  static constexpr double SmoothWidths[] = {0, 600, 3600, 86400};
  void SetSmoothing(double seconds); // one of SmoothWidths
  void SetSigmaBand(bool on);
  // The counter's alarm levels in cpm (0: not known); drawn as dashed lines.
  void SetAlarmLevels(double level1, double level2);
  // "警報1 25 cpm": an alarm line's name in the legend and the picture.
  QString AlarmName(int number, double level) const;

  // How each series of History() is drawn, by the same index: its name and
  // colour (kept while it lives), and its curves while several are shown.
  struct TSeries {
    QString Name;
    QColor Colour;
    QCPGraph *Graph = nullptr;     // its lines, or per column their mean
    QCPGraph *Smooth = nullptr;    // its moving average
    QCPGraph *SigmaLow = nullptr;  // its moving average - 2 sigma
    QCPGraph *SigmaHigh = nullptr; // + 2 sigma, filled down to SigmaLow
  };
  const std::vector<TSeries> &Series() const { return SeriesSet; }
  int ShownSeries() const;
  void ShowSeries(size_t index, bool shown);
  // A followed folder may be hidden, not removed.
  void RemoveSeries(size_t index);

  // The two exports without their dialogs; throw on a file error.
  void ExportVisible(const std::string &path) const;
  // The picture at the size given (the whole image; by default
  // DefaultPictureSize()).
  void SavePicture(const std::string &path, QSize size = QSize());
  // The picture saved: a header band over the plot drawn at the picture's
  // width with, one a line, the title, the time range, the legend (a swatch
  // before each name), the alarm levels and the coefficient, and the
  // statistics, each PictureMargin from the left in a row of its own (the
  // title in bold, the others in the window's font).
  QImage Picture(QSize size = QSize());
  QSize DefaultPictureSize() const; // larger than the plot on the screen
  static constexpr int PictureMargin = 10;
  static constexpr int PictureFixedRows = 4; // title, range, legend, alarms and coefficient
  int PictureRowHeight() const;              // the text's height with room above and below
  int PictureHeaderHeight() const;           // the band over the plot
  QString PictureTitle() const;
  QString PictureRange() const;
  // "警報レベル 1: 25 cpm  2: 30.5 cpm    換算係数 0.0057 uSv/h / cpm" (不明:
  // not known), the coefficients those of the visible lines.
  QString PictureSettings() const;
  // The legend's entries: name and colour of the shown series, then the
  // moving average and its band when drawn, then the alarm levels (dashed).
  struct TLegendEntry {
    QString Name;
    QColor Colour;
    bool Dashed = false;
  };
  std::vector<TLegendEntry> PictureLegendEntries() const;
  std::vector<std::pair<QString, QColor>> PictureLegend() const;
  // The exports' file name: the visible range's days, "20240501-20240502.csv".
  QString SuggestedFileName(const QString &extension) const;

  // Recomputes the drawn series for the current range and size, then draws.
  void Redraw();

  // The series and their lines; a series' store (the first by default, an
  // empty one when there is no such series).
  const THistorySet &History() const { return Set; }
  const THistoryStore &Store(size_t series = 0) const;
  // The statistics of a series over the visible range.
  const THistoryStats &VisibleStats(size_t series) const;
  // The statistics part of the status line: for one series shown its
  // figures on two lines, for several one line for each.
  QString StatsText() const;
  // Why nothing is drawn (loading, no folder, no settings file, a folder
  // without daily files or without a readable line); empty while there
  // are lines. Shown on the plot and in the status line.
  QString EmptyText() const;
  QString LoadingText() const;        // "reading n files…", empty when not loading
  QString UnreadableText() const;     // "読めない行: n", empty when none
  QString UnreadableToolTip() const;  // each file with such lines and how many, one a line
  QString FailedFilesText() const;    // files that could not be read, empty when none
  QString FailedFilesToolTip() const; // each such file with its reason, one a line
  QString ReadoutText() const;        // the hover read-out

  // Components.
  THistoryPlot *Plot = nullptr;
  // The one series shown: in its colour.
  QCPGraph *CpmGraph = nullptr;    // the lines, or per column their mean
  QCPErrorBars *Band = nullptr;    // per column least to greatest cpm (when thinned)
  QCPGraph *PointGraph = nullptr;  // lines too far from others to be joined
  QCPGraph *SmoothGraph = nullptr; // the moving average
  QCPGraph *SigmaLow = nullptr;    // moving average - 2 sigma
  QCPGraph *SigmaHigh = nullptr;   // moving average + 2 sigma, filled down to SigmaLow
  QCPGraph *AlarmLine1 = nullptr;  // dashed at the alarm levels
  QCPGraph *AlarmLine2 = nullptr;
  QCPItemTracer *Marker = nullptr;      // the hovered line
  QPushButton *BackButton = nullptr;    // ◀: the period before
  QPushButton *ForwardButton = nullptr; // ▶: the period after
  QPushButton *DayButton = nullptr;
  QPushButton *WeekButton = nullptr;
  QPushButton *MonthButton = nullptr;
  QPushButton *YearButton = nullptr;
  QPushButton *AllButton = nullptr;
  QWidget *Controls = nullptr;   // the controls above the plot, wrapping to fit
  QComboBox *ScaleBox = nullptr; // 目盛 自動 / 線形目盛 / 対数目盛
  QComboBox *SmoothBox = nullptr;
  QCheckBox *SigmaCheck = nullptr;
  QPushButton *AddButton = nullptr;
  QPushButton *ExportButton = nullptr;
  QPushButton *PictureButton = nullptr;
  QLabel *Readout = nullptr;           // the hover read-out, beside the cursor on the plot
  QListWidget *SeriesView = nullptr;   // the series, each with its check box
  QPushButton *RemoveButton = nullptr; // takes the selected added file out
  QWidget *SeriesPanel = nullptr;      // the two above, while there are several series
  QLineEdit *RangeEdit = nullptr;      // the visible range, and a range typed there
  QLabel *RangeError = nullptr;        // why a typed range was refused
  QStatusBar *StatusBar = nullptr;
  QLabel *StatsLabel = nullptr;
  QWidget *NoticeRow = nullptr; // above the status line while lines or files could not be read
  QLabel *UnreadableLabel = nullptr;
  QLabel *FailedLabel = nullptr;
  QProgressBar *Progress = nullptr; // while reading: "reading n files… p%"
  QCPItemText *Notice = nullptr;    // EmptyText() in the middle of the plot

  // How much darker than its series a moving average is drawn (QColor::darker)
  // while several series are shown.
  static constexpr int SmoothDarker = 150;

  // Range spans of the buttons, in seconds.
  static constexpr double DaySpan = 86400.0;
  static constexpr double WeekSpan = 7 * DaySpan;
  static constexpr double MonthSpan = 30 * DaySpan;
  static constexpr double YearSpan = 365 * DaySpan;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void CreatePlot();
  void PrepareSeries();
  void UpdateStatus();
  bool UpdateBlank(); // true when it changed
  void HoverAt(QPointF pos);
  void FitScreen();
  void ClearHover();
  void FollowFolder(size_t series);
  void RangeMoved();
  void SyncSeries();
  void UpdateSeriesView();
  void TakeLoaded(std::vector<THistoryFile> files, std::optional<size_t> folder);
  void NewLines(size_t added);
  void NoteExtent();
  void ShowView(const std::optional<TViewRange> &view);
  QString DialogFolder() const;
  void ExportClick();
  void PictureClick();
  void AddClick();
  void ReadSettings();
  void WriteSettings();

  THistorySet Set;
  TViewHistory ViewSteps;
  std::vector<TSeries> SeriesSet;
  QTimer *SettleTimer = nullptr; // a gesture's steps make one entry once it pauses
  bool Following = false;        // the range moves without the user

  THistoryLoader Loader;
  std::deque<std::optional<size_t>> Batches; // the folder series of each batch loading, if any
  std::vector<std::unique_ptr<THistoryWatcher>> Watchers; // one for each folder followed
  std::string WatchedFolder;                              // the first folder opened
  bool NoSettings = false; // no folder given, and no settings file to take one from
  size_t FilesToRead = 0;  // files asked for and not read yet
  bool Blank = false;      // drawn without axes' labels, EmptyText() on the plot
  // The shown lines' extent as of the last change, for following new ones.
  bool ExtentEmpty = true;
  double ExtentLast = 0;
  // What the drawn series were made for.
  double PreparedT0 = 0, PreparedT1 = 0;
  int PreparedWidth = -1;
  int PictureWidth = 0; // the columns to thin for while a picture is drawn
  size_t PreparedPoints = static_cast<size_t>(-1);
  TScale PreparedScale = TScale::Auto;
  TScale ScaleMode = TScale::Auto;
  double Smoothing = 0;
  bool SigmaBand = false;
  double Alarm1 = 0, Alarm2 = 0;
  double DoseRatio = 0; // uSv/h per cpm of the visible lines
  bool FolderOpened = false;
  // Each series' statistics of the visible range, kept until the range or
  // its lines change.
  struct TShownStats {
    THistoryStats Stats;
    double T0 = 0, T1 = -1;
    size_t Points = 0;
  };
  mutable std::vector<TShownStats> ShownStats;
};

// The right-click menu of the main window: "履歴を表示" and "ログフォルダを開く"
// on the settings file's log folder.
void ShowHistoryMenu(QWidget *owner, const QPoint &globalPos);
// Opens the history window on the folder, or raises the one already open.
THistoryWindow *OpenHistoryWindow(QWidget *owner, const std::string &folder);
// The connected counter's alarm levels in cpm (kept by the monitor for the
// next history window): drawn in an open one.
void ShowAlarmLevelsInHistory(double level1, double level2);
