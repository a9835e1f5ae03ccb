#include "measure/Logging.h"

#include "measure/LogFile.h"
#include "measure/Measure.h"

namespace {

// Logs the period as it stands. FolderError (nothing written) only when the
// line may not wait for a folder that cannot be created: a folder that has
// taken lines before and is gone now (its parent too, perhaps) is made again
// as soon as it can be, and the lines wait meanwhile, as on a full disk.
TLogOutcome LogPeriod(const TTickData &saveData, double background, double coefficient,
                      TSaveState &saveState, const std::string &folder, bool omission,
                      TLogBacklog &backlog, TPeriodSink *sink, bool holdOnFolderError,
                      bool folderKnown) {
  const std::string path = LogFileName(folder, saveData.StartTime);
  if (saveState != TSaveState::Off && !RegularFileExists(path))
    saveState = TSaveState::FullLineNext; // each file starts with a full line
  const std::string line = MakeLogLine(saveData, background, coefficient, saveState, omission);
  TLogOutcome outcome = TLogOutcome::NotWritten;
  if (saveState != TSaveState::Off) {
    if (!folder.empty() && !DirectoryExists(folder) &&
        !(folderKnown ? CreateDirs(folder) : CreateDir(folder)) && !holdOnFolderError &&
        !folderKnown)
      return TLogOutcome::FolderError; // the period stays open
    outcome = backlog.Append(path, line) ? TLogOutcome::Written : TLogOutcome::NotWritten;
  }
  if (sink) {
    const double avg = PeriodAverage(saveData);
    sink->PeriodEnded({saveData.StartTime, saveData.Latest().Time, saveData.StartCount,
                       saveData.Sum(), avg, PeriodDose(avg, background, coefficient), line});
  }
  return outcome;
}

} // namespace

TLogOutcome LogStep(TDateTime t, uint32_t v, TTickData &saveData, double background,
                    double coefficient, TSaveState &saveState, const std::string &folder,
                    bool omission, TLogBacklog &backlog, TPeriodSink *sink, bool folderKnown) {
  if (!IsPeriodEnd(t, saveData.Size))
    return TLogOutcome::NotDue;
  const TLogOutcome outcome = LogPeriod(saveData, background, coefficient, saveState, folder,
                                        omission, backlog, sink, false, folderKnown);
  if (outcome != TLogOutcome::FolderError)
    NextPeriod(saveData, t, v);
  return outcome;
}

TLogOutcome LogCutPeriod(TTickData &saveData, double background, double coefficient,
                         TSaveState &saveState, const std::string &folder, bool omission,
                         TLogBacklog &backlog, TPeriodSink *sink, bool folderKnown) {
  TLogOutcome outcome = TLogOutcome::NotDue;
  if (!saveData.Data.empty())
    outcome = LogPeriod(saveData, background, coefficient, saveState, folder, omission, backlog,
                        sink, true, folderKnown);
  saveData.Clear();
  return outcome;
}
