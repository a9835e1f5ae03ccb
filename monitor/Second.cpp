// The per-second step and the cut at a line failure.
#include <QDir>
#include <optional>

#include "measure/DateTime.h"
#include "measure/LogFile.h"
#include "measure/Logging.h"
#include "measure/Measure.h"
#include "measure/Schedule.h"
#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"
#include "publish/Publisher.h"

void TMonitor::TimerTimer() {
  const TDateTime now = Now();
  Timer.setInterval(NextTimerInterval(now));
  const TDateTime t = ClearMilliSeconds(now);
  if (t == M.LastSecond)
    return; // early event, still in the second processed last
  if (t < M.LastSecond) {
    ClockSetBack(t, M.SaveData);
    for (TTickData &entry : M.Schedules)
      ClockSetBack(t, entry);
  }
  M.LastSecond = t;

  // The first periods of a connection begin now, between two boundaries.
  const auto begin = [t](TTickData &period) {
    if (period.StartTime == 0) {
      period.StartTime = t;
      period.FromConnect = true;
    }
  };
  begin(M.SaveData);
  for (TTickData &entry : M.Schedules)
    begin(entry);

  const bool awaitingBaseline = M.AwaitingBaseline;
  const TDrainResult drained = DrainTicks(Geiger, M.LastCount, M.AwaitingBaseline);
  if (drained.Backwards) {
    EndReason = tr("カウンタの積算カウントが戻りました");
    Disconnect();
    return;
  }
  if (awaitingBaseline && !M.AwaitingBaseline) {
    // After a reconnect the counter's count at the first period's start
    // goes on from the line before, so that the counts of the gap can be read
    // from the file.
    const uint32_t baseline = drained.Count - drained.Delta;
    if (CounterContinues(M.LineCut, Geiger, baseline)) {
      M.SaveData.StartCount = baseline;
      for (TTickData &entry : M.Schedules)
        entry.StartCount = baseline;
    }
    M.LineCut = TLineCut{};
  }

  TData sample{t, static_cast<double>(drained.Delta)};
  AddKeepingCounts(M.SecondData, sample);
  M.AverageData.Add(sample);
  const double cpm = CountRate(M.AverageData);
  const double dose = DoseRate(cpm, M.BackGround, M.Coefficient);
  sample.Value = cpm;
  M.ViewData.Add(sample);

  if (Publish)
    Publish->PublishState(t, drained.Count, cpm, dose);
  if (View)
    View->SecondProcessed({t, drained.Count, cpm, dose});

  if (IsMinuteBoundary(t)) {
    // The counts since the last boundary, also when the clock has moved
    // and this minute had more or fewer seconds than 60.
    sample.Value = M.SecondData.Sum();
    M.SecondData.Clear();
    AddKeepingCounts(M.SaveData, sample);
    for (TTickData &entry : M.Schedules)
      AddKeepingCounts(entry, sample);
  }

  const TLogOutcome logged =
      LogStep(t, M.LastCount, M.SaveData, M.BackGround, M.Coefficient, M.SaveState, M.Folder,
              M.Omission, LogBacklog, Publish.get(), FolderWritten == M.Folder);
  if (logged == TLogOutcome::Written)
    FolderWritten = M.Folder;
  if (logged == TLogOutcome::FolderError) {
    FolderError();
    return;
  }
  // A log folder made just now is claimed as one that was there at 接続.
  if (logged != TLogOutcome::NotDue && FolderLock.State() == TOwnerLock::TState::NoFolder &&
      !ClaimLogFolder(M.SaveState != TSaveState::Off, M.Folder)) {
    EndReason = tr("ログフォルダを別のプログラムが使用中です");
    IdThreadComponent.Terminate();
    return;
  }
  RunSchedules(t, M.LastCount, M.Schedules, M.BackGround, M.Coefficient);
}

void TMonitor::FolderError() {
  EndReason = tr("ログフォルダを作成できません");
  IdThreadComponent.Terminate();
  QString why;
  switch (FolderProblem(M.Folder)) {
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
  Tell({tr("指定されたフォルダが作成できません") + QLatin1Char('\n') +
            QDir::toNativeSeparators(QString::fromStdString(M.Folder)) + QStringLiteral(": ") + why,
        tr("フォルダエラー"), TMessageIcon::Error});
}

void TMonitor::CutPeriods() {
  // The last count received: those still queued came after the last second
  // processed. A connection that took none keeps the cut before it.
  Geiger.TickLock.Lock();
  const std::optional<uint32_t> queued =
      Geiger.Ticks.empty() ? std::nullopt : std::optional<uint32_t>(Geiger.Ticks.back());
  Geiger.TickLock.Unlock();
  const uint32_t last = queued ? *queued : !M.AwaitingBaseline ? M.LastCount : M.LineCut.LastCount;
  M.LineCut = TLineCut{true, Geiger.DeviceType, Geiger.Revision, last};

  LogCutPeriod(M.SaveData, M.BackGround, M.Coefficient, M.SaveState, M.Folder, M.Omission,
               LogBacklog, Publish.get(), FolderWritten == M.Folder);
  RunCutSchedules(M.Schedules, M.BackGround, M.Coefficient);
}
