// The series of the history: the daily files yyyymmdd.csv of a folder are
// one series, any other file (a downloaded device log) one of its own. Each
// series keeps its lines in a store of its own, so its figures, its
// accumulated dose, its moving average and its curve are its own and never
// a sum of two counters'. The window and the command-line form (HistoryCommand)
// both read files into a set of series and ask it the same questions.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryStore.h"

struct THistorySeries {
  std::string Name;      // the folder's own name and '/' ("kitchen/"), or the file's name
  std::string Path;      // the folder as it was given, or the file
  std::string Key;       // the folder or the file as an absolute path, to match files by
  bool Daily = false;    // the daily files of a folder
  bool Followed = false; // a folder opened to follow as it grows: hidden, never removed
  bool Shown = true;
  bool Removed = false;
  size_t Place = 0; // the order in which the series was made (its colour goes with it)
  THistoryStore Store;
};

class THistorySet {
public:
  // The series of a folder's daily files, made when there is none; a
  // folder opened to follow is marked so. Returns its index.
  size_t FolderSeries(const std::string &folder, bool followed);
  // The series a file joins, made when there is none: a daily file joins
  // the series of its folder, any other file is a series of its own.
  size_t SeriesFor(const std::string &path);
  // Takes files read (ReadHistoryFile, the loader), each into its series; a
  // file already in a series is passed over. Returns the lines added.
  size_t AddFiles(std::vector<THistoryFile> files);
  bool Contains(const std::string &path) const;

  size_t Size() const { return Items.size(); }
  THistorySeries &operator[](size_t i) { return Items.at(i); }
  const THistorySeries &operator[](size_t i) const { return Items.at(i); }
  // The series shown (neither hidden nor removed), in order.
  std::vector<size_t> Shown() const;
  void SetShown(size_t i, bool shown);
  // Takes a series out for good (its lines and files are dropped); its files
  // may be added again. A followed folder is not removed: false.
  bool Remove(size_t i);

  // Over the shown series: whether they hold no line, how many, from the
  // start of the first line's period (where a range that holds it begins)
  // to the last line's time.
  bool Empty() const;
  size_t Lines() const;
  double FirstStart() const;
  double LastTime() const;
  // The lines of the shown series in the range (THistoryStore::Range), in
  // time order (a tie in the order of the series), each unchanged with CR
  // LF. With more than one series shown, each line begins with a field
  // naming its series (in quotes when the name holds a comma or a quote).
  // Throws THistoryWriteError when the file cannot be written.
  void Export(double t0, double t1, const std::string &path) const;

  // Over the series not removed (hidden ones too: their files are read):
  // lines that could not be read, per file and in all, and the files that
  // could not be read at all.
  int Unreadable() const;
  std::vector<std::pair<std::string, int>> UnreadableFiles() const;
  std::vector<const THistoryFile *> FailedFiles() const;

private:
  size_t Make(THistorySeries series);
  std::deque<THistorySeries> Items; // references stay valid as series are added
};

// The status line's figures of one series over a range, as text: the
// window's status line and --summary both write these.
struct THistoryFigures {
  std::string Lines, Counts, MeanCpm, StdErrCpm, MinCpm, MinTime, MaxCpm, MaxTime, StdDevCpm,
      MeanDose, Dose; // StdDevCpm is empty for fewer than two lines
};
THistoryFigures FormatFigures(const THistoryStats &stats);
// A number with the given decimals, whatever the locale.
std::string FormatDecimal(double value, int decimals);
