// The lines of the history in time order, with the files they came from,
// and what the history window asks of them: statistics, export, gaps,
// thinning for drawing, the moving average.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/HistoryFile.h"
#include "history/HistoryLine.h"
#include "history/HistoryTime.h"

// An export that could not be written; what() is the path.
struct THistoryWriteError : std::runtime_error {
  THistoryWriteError(const std::string &path, bool created)
      : std::runtime_error(path), Path(path), Created(created) {}
  std::string Path;
  bool Created; // false: the file could not be made at all
};

struct THistoryStats {
  size_t Lines = 0;
  double MeanCpm = 0, StdDevCpm = 0; // sample standard deviation (n - 1)
  double StdErrCpm = 0;              // counting (Poisson) error of the mean: sqrt(counts) / minutes
  double Minutes = 0;                // the lines' periods together
  double MinCpm = 0, MinTime = 0;    // the first line with the least cpm
  double MaxCpm = 0, MaxTime = 0;    // the first line with the most cpm
  double TotalCounts = 0;
  double MeanDose = 0;        // uSv/h, mean over the lines
  double AccumulatedDose = 0; // uSv: each line's dose rate times its hours
  // A spread needs two lines.
  bool HasStdDev() const { return Lines > 1; }
};

// Thinned series for a range with more lines than columns: per column the
// mean cpm of its lines (drawn as the line) and their least and greatest
// (drawn as a band behind it). Keys are the mean times of the columns'
// lines; NaN in all three marks a gap.
struct THistoryColumns {
  std::vector<double> Keys, Mean, Min, Max;
};

// A moving average of cpm: counts over minutes of the lines within half
// the width on either side of each line, never across a gap, with the
// counting error sqrt(counts) / minutes of that window. With more lines
// than columns, one value per column (at its middle line, over a window of
// at least the column); NaN marks a gap.
struct THistorySmooth {
  std::vector<double> Keys, Mean, Sigma;
};

// A stretch without lines: from the end of the line before to the start
// of the line after; Counts is what the counter registered in between when
// both lines carry their start counts and these agree.
struct THistoryGap {
  double From = 0, To = 0;
  std::optional<double> Counts;
};

// Thinned series for drawing: per pixel column the lowest and highest value
// in time order; NaN marks a gap (the line is broken there).
struct THistoryTrace {
  std::vector<double> Keys, Cpm, Dose;
};

// Every point read, in time order (lines of the same time keep their order
// of reading), with the files they came from.
class THistoryStore {
public:
  // Takes a file read with ReadHistoryFile/ParseHistoryBytes; its Source is
  // set here. Returns the file's index.
  uint32_t AddFile(THistoryFile file);
  // Takes several files at once (one merge for all); a file whose path is
  // already in the store is passed over. Returns the number added.
  size_t AddFiles(std::vector<THistoryFile> files);
  // Reads what has been appended to a file since; returns the number of new
  // points. A file that has become shorter was replaced: it is added anew
  // as a file of its own, and the lines read before stay.
  size_t ReadAppended(uint32_t source);
  // Index of a file by its path, if it has been added (and not removed).
  std::optional<uint32_t> FindFile(const std::string &path) const;
  // Leaves a file's lines out of every answer (points, statistics, export,
  // thinning), or takes them back in; lines appended meanwhile follow.
  void SetHidden(uint32_t source, bool hidden);
  // Takes a file's lines out for good; its path may be added again.
  void RemoveFile(uint32_t source);

  const std::vector<THistoryPoint> &Points() const { return Items; }
  const std::vector<THistoryFile> &Files() const { return Sources; }
  int Unreadable() const;
  bool Empty() const { return Items.empty(); }
  double FirstTime() const { return Items.empty() ? 0 : Items.front().Time; }
  double LastTime() const { return Items.empty() ? 0 : Items.back().Time; }

  // The lines of the range from t0 to t1: every line belongs to the range
  // that holds its time (the end of its period), with the range's start
  // left out and its end taken in, t0 < Time <= t1; adjacent ranges share
  // no line. As indices [first, last).
  std::pair<size_t, size_t> Range(double t0, double t1) const;
  // The same with one point beyond each edge, where there is one, so that a
  // curve runs on past the view's edges.
  std::pair<size_t, size_t> RangeWithNeighbours(double t0, double t1) const;
  THistoryStats Stats(double t0, double t1) const;
  // The line's bytes, unchanged.
  std::string_view LineText(const THistoryPoint &point) const;
  // Writes the lines of the range (see Range) in time order, each with CR LF; throws
  // THistoryWriteError when the file cannot be written.
  void Export(double t0, double t1, const std::string &path) const;
  // The coefficients (uSv/h per cpm) in force for the lines of the range:
  // those of its full lines and of the last full line before it, each once,
  // in the order met.
  std::vector<double> Coefficients(double t0, double t1) const;
  // True when no line came for longer than three logging periods before
  // point i (the longer period of the two lines, at least one minute).
  bool GapBefore(size_t i) const;
  // Min/max per column of 'columns' equal columns over [t0, t1], plus the
  // nearest point outside on either side so the trace reaches the edges.
  THistoryTrace Decimate(double t0, double t1, int columns) const;
  // The point nearest in time to t, if any.
  std::optional<size_t> Nearest(double t) const;
  // Per column mean, least and greatest cpm over [t0, t1] (see
  // THistoryColumns), plus the nearest line outside on either side.
  THistoryColumns Columns(double t0, double t1, int columns) const;
  // The same for the lines of the sources marked in 'sources' only (by
  // index; those beyond its end count as unmarked), with gaps by the same
  // rule between their own lines. Looks at every line of the range.
  THistoryColumns ColumnsOf(double t0, double t1, int columns,
                            const std::vector<char> &sources) const;
  // The moving average of the given width (seconds) over the range; each
  // window holds the lines of (t - width / 2, t + width / 2] around its
  // line's time t, by the range rule.
  THistorySmooth MovingAverage(double t0, double t1, double width, int columns) const;
  // The gap t falls into, if any (see GapBefore).
  std::optional<THistoryGap> GapAt(double t) const;
  // How far from a line its value still stands for the time: three of its
  // periods, as the gap rule has it.
  static double Reach(const THistoryPoint &p);

private:
  void Merge(std::vector<THistoryPoint> points);
  void RebuildBlocks(size_t from);
  // Extremes of each run of BlockSize points, so thinning a long span
  // looks at blocks, not lines. Gap: a gap before one of its later points.
  static constexpr size_t BlockSize = 64;
  struct TBlock {
    size_t MinCpm = 0, MaxCpm = 0, MinDose = 0, MaxDose = 0;
    double SumCpm = 0, SumTime = 0;
    bool Gap = false;
  };
  std::vector<TBlock> Blocks;
  // Running sums of counts and minutes, and the number of gaps up to each
  // line, for the moving average; made when first needed and kept up to
  // date from the first changed line (SumsValid lines are right). Only the
  // owner's thread uses them, as everything else here.
  void PrepareSums() const;
  mutable std::vector<double> CumCounts, CumMinutes; // sums before line i
  mutable std::vector<uint32_t> Stretch;             // gaps up to line i
  mutable size_t SumsValid = 0;
  uint32_t Keep(THistoryFile &file, std::vector<THistoryPoint> &points);
  std::vector<THistoryFile> Sources;
  std::unordered_map<std::string, uint32_t> ByPath; // newest file of each path
  std::vector<THistoryPoint> Items;
  std::vector<THistoryPoint> Parked; // lines of hidden files, in no particular order
};
