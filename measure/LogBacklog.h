// Log lines that wait for a file that cannot be written, and the file that
// keeps them when the program ends before they could be.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "measure/DateTime.h"
#include "measure/LogFile.h"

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
