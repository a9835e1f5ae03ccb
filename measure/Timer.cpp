#include <QDir>
#include <QPainter>
#include <optional>

#include "app/Main.h"
#include "app/MessageBox.h"
#include "measure/Graph.h"
#include "measure/Logging.h"
#include "measure/Measure.h"
#include "measure/Schedule.h"
#include "publish/Publisher.h"

void TMainForm::TimerTimer() {
  const TDateTime now = Now();
  Timer->setInterval(NextTimerInterval(now));
  const TDateTime t = ClearMilliSeconds(now);
  if (t == LastSecond)
    return; // early event, still in the second processed last
  if (t < LastSecond) {
    ClockSetBack(t, SaveData);
    for (TTickData &entry : Schedules)
      ClockSetBack(t, entry);
  }
  LastSecond = t;

  if (SaveData.StartTime == 0)
    SaveData.StartTime = t;
  for (TTickData &entry : Schedules)
    if (entry.StartTime == 0)
      entry.StartTime = t;

  const bool awaitingBaseline = Timer->Tag != 0;
  const TDrainResult drained = DrainTicks(Geiger, LastCount, Timer->Tag);
  if (drained.Backwards) {
    EndReason = tr("カウンタの積算カウントが戻りました");
    Disconnect();
    return;
  }
  if (awaitingBaseline && Timer->Tag == 0) {
    // After a reconnect the counter's count at the first period's start
    // goes on from the line before, so that the counts of the gap can be read
    // from the file.
    const uint32_t baseline = drained.Count - drained.Delta;
    if (CounterContinues(LineCut, Geiger, baseline)) {
      SaveData.StartCount = baseline;
      for (TTickData &entry : Schedules)
        entry.StartCount = baseline;
    }
    LineCut = TLineCut{};
  }

  TData sample{t, static_cast<double>(drained.Delta)};
  AddKeepingCounts(SecondData, sample);
  AverageData.Add(sample);
  const double cpm = CountRate(AverageData);
  const double dose = DoseRate(cpm, BackGround, Coefficient);
  sample.Value = cpm;
  ViewData.Add(sample);

  StatusBar->SetPanelText(0, QString::fromStdString(TimeToStr(t)));
  StatusBar->SetPanelText(1, QString::fromStdString(CountText(drained.Count)));
  StatusBar->SetPanelText(2, QString::fromStdString(CpmText(cpm)));
  StatusBar->SetPanelText(3, QString::fromStdString(DoseText(dose)));
  if (Publisher)
    Publisher->PublishState(t, drained.Count, cpm, dose);

  // Only the graph is drawn at once; the panels whose text changed are
  // painted with it.
  if (!InTray())
    repaint(QRect(GraphLeft, GraphTop, GraphImageWidth, GraphImageHeight));

  if (IsMinuteBoundary(t)) {
    // The counts since the last boundary, also when the clock has moved
    // and this minute had more or fewer seconds than 60.
    sample.Value = SecondData.Sum();
    SecondData.Clear();
    AddKeepingCounts(SaveData, sample);
    for (TTickData &entry : Schedules)
      AddKeepingCounts(entry, sample);
  }

  if (LogStep(t, LastCount, SaveData, BackGround, Coefficient, SaveState, Folder, Omission,
              LogBacklog, Publisher.get()) == TLogOutcome::FolderError) {
    EndReason = tr("ログフォルダを作成できません");
    IdThreadComponent->Terminate();
    QString why;
    switch (FolderProblem(Folder)) {
    case TFolderProblem::FileInTheWay:
      why = tr("同じ名前のファイルがあります");
      break;
    case TFolderProblem::NoParent:
      why = tr("作成する場所のフォルダがありません");
      break;
    case TFolderProblem::NotPermitted:
      why = tr("作成する権限がありません");
      break;
    case TFolderProblem::Other:
      why = tr("作成できません");
      break;
    }
    ShowMessageBox(tr("指定されたフォルダが作成できません") + QLatin1Char('\n') +
                       QDir::toNativeSeparators(QString::fromStdString(Folder)) +
                       QStringLiteral(": ") + why,
                   tr("フォルダエラー"), TMessageIcon::Error);
    return;
  }
  RunSchedules(t, LastCount, Schedules, BackGround, Coefficient);
}

void TMainForm::CutPeriods() {
  // The last count received: those still queued came after the last second
  // processed. A connection that took none keeps the cut before it.
  Geiger.TickLock.Lock();
  const std::optional<uint32_t> queued =
      Geiger.Ticks.empty() ? std::nullopt : std::optional<uint32_t>(Geiger.Ticks.back());
  Geiger.TickLock.Unlock();
  const uint32_t last = queued ? *queued : Timer->Tag == 0 ? LastCount : LineCut.LastCount;
  LineCut = TLineCut{true, Geiger.DeviceType, Geiger.Revision, last};

  LogCutPeriod(SaveData, BackGround, Coefficient, SaveState, Folder, Omission, LogBacklog,
               Publisher.get());
  RunCutSchedules(Schedules, BackGround, Coefficient);
}

void TMainForm::FormPaint() {
  if (!GraphImage)
    return;
  if (!GraphPainter.Paint(*GraphImage, ViewData, YStep, palette().color(QPalette::Window)))
    return; // nothing to show yet
  QPainter painter(this);
  painter.drawImage(GraphLeft, GraphTop, *GraphImage);
}
