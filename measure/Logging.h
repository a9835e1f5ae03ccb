// Live CSV logging and scheduled commands: the summary and log lines, the
// day's file, and the programs opened at fixed intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "measure/TickData.h"

class TIniFile;

// The minute boundaries a period spans, after its start up to its latest
// minute sample: the minute samples it should hold. A boundary whose second
// was not processed gave no sample of its own (its counts went into the next
// one), so the mean rate divides by these, not by the samples held.
uint32_t PeriodMinutes(const TTickData &period);
// Counts of the period over its minutes, in cpm; 0 for an empty period.
double PeriodAverage(const TTickData &period);

std::string MakeSummaryLine(const TTickData &period, double background, double coefficient);
std::string MakeLogLine(const TTickData &period, double background, double coefficient,
                        int32_t &saveState, bool omission);

// Folder + separator + yyyymmdd of the period start + ".csv"; only the date
// part when the folder is empty.
std::string LogFileName(const std::string &folder, TDateTime startTime);

// One file handle, opened for one line and closed again.
class TFileControl {
public:
  ~TFileControl();
  bool Open(const std::string &path); // open or create, read sharing only
  void SeekEnd();
  bool Write(const void *bytes, size_t count); // true when all were written
  void Close();
  bool IsOpen() const;
  // The system's error number (errno; GetLastError on Windows) of the last
  // Open or Write that failed.
  int Error() const { return LastError; }

private:
#ifdef _WIN32
  void *Handle = reinterpret_cast<void *>(-1);
#else
  int Handle = -1;
#endif
  int LastError = 0;
};

// Why a line could not reach its file, in words the user can act on.
enum class TWriteProblem {
  NoSpace,        // the disk (or the user's quota) is full
  NotPermitted,   // the user may not write the file or create it there
  ReadOnly,       // a file system mounted read-only
  FolderInTheWay, // a folder stands where the file should be
  NoFolder,       // the folder of the file is gone
  TooLarge,       // the file has reached the largest size allowed
  Other
};
TWriteProblem WriteProblemOf(int systemError);

// A change between writing and holding lines. Said once each way, so that a
// full disk is seen when it happens and not only at exit.
struct THoldChange {
  bool Holding = false; // true: lines start to wait; false: they are written again
  // Holding: the file the first line could not reach, and why.
  std::string Path;
  TWriteProblem Problem = TWriteProblem::Other;
  int SystemError = 0;
  // Written again: the lines that waited and reached their files, and the
  // oldest ones dropped meanwhile because too many waited.
  size_t Written = 0;
  size_t Dropped = 0;
};

// Lines that could not be written wait here and go out, in order, before
// the next line that can be written. Holds at most Bound lines (the oldest
// go first when it overflows).
class TLogBacklog {
public:
  static constexpr size_t Bound = 20000;
  // Writes every waiting line, then this one (line end added here); true
  // when this line reached its file. A change between writing and holding
  // is passed to OnHoldChange.
  bool Append(const std::string &path, const std::string &line);
  size_t Waiting() const { return Lines.size(); }
  std::function<void(const THoldChange &)> OnHoldChange;

  // At exit: the waiting lines are tried once more; those that still cannot
  // reach their files go, in order, to rescuePath (appended). Afterwards
  // nothing waits.
  struct TExitResult {
    size_t Unwritten = 0; // lines that did not reach their own files
    bool Rescued = false; // ... and are in rescuePath
  };
  TExitResult SaveAtExit(const std::string &rescuePath);

private:
  struct Entry {
    std::string Path, Line;
  };
  std::deque<Entry> Lines;
  size_t Dropped = 0; // since the lines started to wait
  // 0 when the line reached its file; else the system's error number.
  static int WriteLine(const Entry &entry);
  void Report(const THoldChange &change) const;
};

// The file for lines that could not be written by the time the program
// ends: ostrelle-unsaved-yyyymmdd-hhnnss.csv in 'folder'.
std::string UnsavedLogPath(const std::string &folder, TDateTime now);

// Why a log folder could not be created.
enum class TFolderProblem {
  FileInTheWay, // a file of that name is there
  NoParent,     // the folder it would be made in does not exist
  NotPermitted, // the user may not create it there
  Other
};
TFolderProblem FolderProblem(const std::string &folder);

enum class TLogOutcome { NotDue, Written, NotWritten, FolderError };

// A period's values and its line exactly as the file gets it (the line is
// made also when logging is off), for whoever passes periods on.
struct TPeriodLine {
  TDateTime Start = 0;
  TDateTime End = 0; // time of the latest minute sample
  double StartCount = 0;
  double Counts = 0; // Sum() of the period
  double Cpm = 0;    // mean count rate
  double Dose = 0;   // uSv/h of the mean rate
  std::string Line;
};

class TPeriodSink {
public:
  virtual ~TPeriodSink() = default;
  virtual void PeriodEnded(const TPeriodLine &period) = 0;
};

// The logging step of one processed second t with the running count v.
// FolderError: the folder could not be created; the period did not advance.
// Every other period end is also handed to the sink, when there is one. The
// next period starts at t with v, and its ring holds none of the minutes just
// logged.
TLogOutcome LogStep(TDateTime t, uint32_t v, TTickData &saveData, double background,
                    double coefficient, int32_t &saveState, const std::string &folder,
                    bool omission, TLogBacklog &backlog, TPeriodSink *sink = nullptr);

// The line has failed and a reconnect will be tried: the unfinished period is
// logged at once, up to its latest whole minute, and handed to the sink. A
// period without a whole minute yet gives nothing (NotDue). A folder that
// cannot be created keeps the line waiting in the backlog: the connection has
// ended already. The ring is emptied either way, so nothing is logged twice.
TLogOutcome LogCutPeriod(TTickData &saveData, double background, double coefficient,
                         int32_t &saveState, const std::string &folder, bool omission,
                         TLogBacklog &backlog, TPeriodSink *sink = nullptr);

// The schedule entries of the settings file, keys "0" to "9" in order.
std::vector<TTickData> ReadSchedules(const TIniFile &ini);

// Opens the command detached and without a window, not waited for, with the
// argument as its single argument. False when it could not be started.
bool StartDetached(const std::string &command, const std::string &argument);

// Starts every entry whose period ends at t and begins its next period.
void RunSchedules(TDateTime t, uint32_t v, std::vector<TTickData> &schedules, double background,
                  double coefficient);
// The line has failed (see LogCutPeriod): every entry with a whole minute in
// its period is started with the summary up to that minute; all are emptied.
void RunCutSchedules(std::vector<TTickData> &schedules, double background, double coefficient);
