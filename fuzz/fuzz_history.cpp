// The history reader on arbitrary files, through the calls the history
// window's loader and folder watcher make: a whole file read, then chunks
// appended to it and read from where reading stopped.
//
// Input: the file's bytes; each '|' ends a chunk. The first chunk is the
// file as the loader finds it, each further chunk is appended and read.
// Checks: every number the reader reports is finite, the statistics and the
// drawn series of everything read are finite (gaps aside), and lines read
// plus unreadable lines equal the lines seen.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFile.h"
#include "history/HistoryData.h"

namespace {

// Non-blank lines of text split at '\n' (a '\r' before it is part of the
// line end); the unterminated rest counts only when 'final'.
size_t LinesSeen(std::string_view text, bool final) {
  size_t seen = 0, pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) {
      if (!final)
        break;
      eol = text.size();
    }
    size_t end = eol;
    if (end > pos && text[end - 1] == '\r')
      --end;
    if (end > pos)
      ++seen;
    pos = eol + 1;
  }
  return seen;
}

void Append(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush())
    std::abort();
}

bool Finite(double v) {
  return std::isfinite(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> chunks;
  for (size_t pos = 0;;) {
    const size_t bar = input.find('|', pos);
    chunks.push_back(
        input.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
    if (bar == std::string_view::npos)
      break;
    pos = bar + 1;
  }
  const std::string path = ScratchPath() + ".csv";
  WriteScratch(nullptr, 0);
  std::remove(path.c_str());
  Append(path, chunks[0]);

  THistoryStore store;
  THistoryFile file = ReadHistoryFile(path, 0);
  FUZZ_CHECK(!file.Failed);
  store.AddFile(std::move(file));
  size_t seen = LinesSeen(chunks[0], true);
  std::string appended;
  for (size_t i = 1; i < chunks.size(); ++i) {
    Append(path, chunks[i]);
    appended += chunks[i];
    store.ReadAppended(0);
  }
  seen += LinesSeen(appended, false);
  std::remove(path.c_str());

  const std::vector<THistoryPoint> &points = store.Points();
  FUZZ_CHECK(points.size() + static_cast<size_t>(store.Unreadable()) == seen);
  for (size_t i = 0; i < points.size(); ++i) {
    const THistoryPoint &p = points[i];
    FUZZ_CHECK(Finite(p.Time) && Finite(p.Cpm) && Finite(p.Dose) && Finite(p.Counts));
    FUZZ_CHECK(std::isfinite(p.Minutes) && p.Minutes > 0);
    FUZZ_CHECK(i == 0 || points[i - 1].Time <= p.Time);
  }
  if (points.empty())
    return 0;
  // A range holds the lines after its start up to its end: it starts before
  // the first line.
  const double t0 = store.FirstTime() - 60, t1 = store.LastTime() + 60;
  const THistoryStats s = store.Stats(t0, t1);
  FUZZ_CHECK(s.Lines == points.size());
  for (double v : {s.MeanCpm, s.MinCpm, s.MaxCpm, s.TotalCounts, s.MeanDose, s.AccumulatedDose})
    FUZZ_CHECK(Finite(v));
  FUZZ_CHECK(Finite(s.StdDevCpm));
  FUZZ_CHECK(Finite(s.StdErrCpm));
  const THistoryTrace series = store.Decimate(t0, t1, 300);
  for (size_t i = 0; i < series.Keys.size(); ++i)
    FUZZ_CHECK(Finite(series.Keys[i]) && (Finite(series.Cpm[i]) || std::isnan(series.Cpm[i])));
  const THistoryColumns columns = store.Columns(t0, t1, 300);
  for (size_t i = 0; i < columns.Keys.size(); ++i)
    FUZZ_CHECK(std::isnan(columns.Mean[i]) ||
               (Finite(columns.Mean[i]) &&
                columns.Min[i] <= columns.Mean[i] + 1e-9 * std::fabs(columns.Mean[i]) &&
                columns.Mean[i] <= columns.Max[i] + 1e-9 * std::fabs(columns.Mean[i])));
  const THistorySmooth smooth = store.MovingAverage(t0, t1, 3600, 300);
  for (size_t i = 0; i < smooth.Keys.size(); ++i)
    FUZZ_CHECK(std::isnan(smooth.Mean[i]) || (Finite(smooth.Mean[i]) && Finite(smooth.Sigma[i])));
  return 0;
}
