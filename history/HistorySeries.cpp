/*
 * Sorts files into series, answers questions over those series and turns figures into text.
 * AddFiles finds each file's series by its absolute path, gathers a batch per series and passes
 * each batch to that series' store. A removed series keeps its slot in Items, so an index stays
 * good for the life of the set, and the loops here skip such slots. The totals and Export go
 * through Shown, while the reports of unreadable and failed files include hidden series.
 */
#include "history/HistorySeries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string Utf8(const std::filesystem::path &p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The path made absolute and plain, without a separator at its end: the
// same folder or file however it was written.
std::filesystem::path Absolute(const std::string &path) {
  std::error_code ec;
  std::filesystem::path p =
      std::filesystem::absolute(path.empty() ? std::filesystem::path(".") : HistoryPath(path), ec)
          .lexically_normal();
  // "/data/logs/" has an empty file name after its last separator, so its parent "/data/logs" is
  // taken; a bare root has no relative path and stays as it is.
  if (!p.has_filename() && p.has_relative_path())
    p = p.parent_path();
  return p;
}

// A CSV field: in quotes, with quotes doubled, when it holds what would
// end or split it.
std::string CsvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  // A name a"b becomes "a""b".
  for (char c : text) {
    out += c;
    if (c == '"')
      out += '"';
  }
  return out + "\"";
}

} // namespace

size_t THistorySet::Make(THistorySeries series) {
  // Two folders of one name ("logs/") are told apart by the folders above.
  std::filesystem::path key = HistoryPath(series.Key);
  std::string name = series.Name;
  // Only the new series is renamed: when "logs/" is taken, /home/attic/logs becomes "attic/logs/",
  // then "home/attic/logs/" if that is taken too. The climb ends at the root.
  for (std::filesystem::path above = key.parent_path();;) {
    const bool taken = std::any_of(Items.begin(), Items.end(), [&](const THistorySeries &s) {
      return !s.Removed && s.Name == name;
    });
    if (!taken || !above.has_relative_path() || above.filename().empty())
      break;
    name = Utf8(above.filename()) + "/" + name;
    above = above.parent_path();
  }
  series.Name = name;
  // Removed series stay in Items, so Place equals the index and is not given out twice.
  series.Place = Items.size();
  Items.push_back(std::move(series));
  return Items.size() - 1;
}

size_t THistorySet::FolderSeries(const std::string &folder, bool followed) {
  const std::filesystem::path key = Absolute(folder);
  for (size_t i = 0; i < Items.size(); ++i) {
    THistorySeries &s = Items[i];
    if (!s.Removed && s.Daily && s.Key == Utf8(key)) {
      // The mark is only ever switched on: a daily file that joins through SeriesFor passes false
      // and must not end the following.
      s.Followed = s.Followed || followed;
      return i;
    }
  }
  THistorySeries s;
  // A root folder has no file name, so its whole path serves as the name.
  s.Name = (key.has_filename() ? Utf8(key.filename()) : Utf8(key)) + "/";
  s.Path = folder;
  s.Key = Utf8(key);
  s.Daily = true;
  s.Followed = followed;
  return Make(std::move(s));
}

size_t THistorySet::SeriesFor(const std::string &path) {
  const std::filesystem::path file = Absolute(path);
  const std::string fileName = Utf8(file.filename());
  // The name alone decides: a daily file leads to its folder's series even when that folder was
  // never opened, and the series made for it is not followed.
  if (IsDailyFileName(fileName))
    return FolderSeries(Utf8(file.parent_path()), false);
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i].Removed && !Items[i].Daily && Items[i].Key == Utf8(file))
      return i;
  THistorySeries s;
  s.Name = fileName;
  s.Path = path;
  s.Key = Utf8(file);
  return Make(std::move(s));
}

size_t THistorySet::AddFiles(std::vector<THistoryFile> files) {
  // In order, a batch per series: the store merges each batch once.
  std::vector<std::vector<THistoryFile>> batches;
  size_t lines = 0;
  for (THistoryFile &f : files) {
    if (Contains(f.Path))
      continue;
    // SeriesFor may append to Items, so batches grows to match; both use the same index.
    const size_t series = SeriesFor(f.Path);
    if (batches.size() <= series)
      batches.resize(series + 1);
    // The points are counted before the move below empties f.
    lines += f.Points.size();
    batches[series].push_back(std::move(f));
  }
  for (size_t i = 0; i < batches.size(); ++i)
    if (!batches[i].empty())
      Items[i].Store.AddFiles(std::move(batches[i]));
  return lines;
}

bool THistorySet::Contains(const std::string &path) const {
  return std::any_of(Items.begin(), Items.end(), [&](const THistorySeries &s) {
    return !s.Removed && s.Store.FindFile(path).has_value();
  });
}

std::vector<size_t> THistorySet::Shown() const {
  std::vector<size_t> shown;
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i].Removed && Items[i].Shown)
      shown.push_back(i);
  return shown;
}

void THistorySet::SetShown(size_t i, bool shown) {
  Items.at(i).Shown = shown;
}

bool THistorySet::Remove(size_t i) {
  THistorySeries &s = Items.at(i);
  // A followed series can only be hidden, through SetShown.
  if (s.Followed)
    return false;
  s.Removed = true;
  // A fresh store frees the lines and the file texts, and Contains no longer finds the files, so
  // they can be added again.
  s.Store = THistoryStore();
  return true;
}

bool THistorySet::Empty() const {
  for (size_t i : Shown())
    if (!Items[i].Store.Empty())
      return false;
  return true;
}

size_t THistorySet::Lines() const {
  size_t n = 0;
  for (size_t i : Shown())
    n += Items[i].Store.Points().size();
  return n;
}

double THistorySet::FirstStart() const {
  double first = 0;
  bool any = false;
  for (size_t i : Shown()) {
    const THistoryStore &store = Items[i].Store;
    if (store.Empty())
      continue;
    const THistoryPoint &p = store.Points().front();
    // A line's Time is the end of its period: a one-minute line at 600 starts at 540. Range leaves
    // out a line exactly at its lower bound, so starting there keeps the first line in.
    const double start = p.Time - static_cast<double>(p.Minutes) * 60.0;
    // The flag, not a zero in first, marks that no value was taken yet; without any line the
    // result is 0.
    first = any ? std::min(first, start) : start;
    any = true;
  }
  return first;
}

double THistorySet::LastTime() const {
  double last = 0;
  bool any = false;
  for (size_t i : Shown()) {
    const THistoryStore &store = Items[i].Store;
    if (store.Empty())
      continue;
    last = any ? std::max(last, store.LastTime()) : store.LastTime();
    any = true;
  }
  return last;
}

void THistorySet::Export(double t0, double t1, const std::string &path) const {
  const std::vector<size_t> shown = Shown();
  if (shown.size() == 1) {
    Items[shown[0]].Store.Export(t0, t1, path);
    return;
  }
  // Reached with several series shown, or with none, which leaves an empty file.
  std::ofstream out(HistoryPath(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw THistoryWriteError(path, false);
  // Each series' lines of the range, merged by time.
  struct TCursor {
    const THistorySeries *Series;
    std::string Field;
    size_t Next, Last;
  };
  std::vector<TCursor> cursors;
  for (size_t i : shown) {
    // Next and Last are indexes into the series' time-ordered points, Last being one past the end.
    const auto [first, last] = Items[i].Store.Range(t0, t1);
    cursors.push_back({&Items[i], CsvField(Items[i].Name) + ",", first, last});
  }
  for (;;) {
    TCursor *next = nullptr;
    // Picks the cursor with the earliest waiting line. The strict comparison keeps the earlier
    // series on a tie: with lines at 60 in both, the first series' line is written first and the
    // other's in the next round.
    for (TCursor &c : cursors)
      if (c.Next < c.Last && (!next || c.Series->Store.Points()[c.Next].Time <
                                           next->Series->Store.Points()[next->Next].Time))
        next = &c;
    if (!next)
      break;
    const THistoryStore &store = next->Series->Store;
    const std::string_view line = store.LineText(store.Points()[next->Next++]);
    out.write(next->Field.data(), static_cast<std::streamsize>(next->Field.size()));
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  // Closing flushes the buffer, so a write that fails only then still shows in the stream's state
  // checked next.
  out.close();
  if (!out)
    throw THistoryWriteError(path, true);
}

int THistorySet::Unreadable() const {
  int n = 0;
  for (const THistorySeries &s : Items)
    n += s.Removed ? 0 : s.Store.Unreadable();
  return n;
}

std::vector<std::pair<std::string, int>> THistorySet::UnreadableFiles() const {
  std::vector<std::pair<std::string, int>> files;
  for (const THistorySeries &s : Items)
    if (!s.Removed)
      for (const THistoryFile &f : s.Store.Files())
        if (!f.Removed && f.Unreadable > 0)
          files.emplace_back(f.Path, f.Unreadable);
  return files;
}

std::vector<const THistoryFile *> THistorySet::FailedFiles() const {
  std::vector<const THistoryFile *> files;
  for (const THistorySeries &s : Items)
    if (!s.Removed)
      for (const THistoryFile &f : s.Store.Files())
        if (f.Failed && !f.Removed)
          files.push_back(&f);
  return files;
}

std::string FormatDecimal(double value, int decimals) {
  char buf[64];
  // to_chars ignores the locale and writes no terminating null, so the text is built from the two
  // pointers. A number too long for the buffer, such as 1e70, gives "?".
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc())
    return "?";
  // For example, -0.04 with one decimal comes out as "-0.0" and is returned as "0.0", while "-0.1"
  // keeps its sign.
  std::string text(buf, end);
  // A value that rounds to zero is written without a sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}

THistoryFigures FormatFigures(const THistoryStats &s) {
  THistoryFigures f;
  f.Lines = std::to_string(s.Lines);
  f.Counts = FormatDecimal(s.TotalCounts, 0);
  f.MeanCpm = FormatDecimal(s.MeanCpm, 1);
  // A small error gets more decimals, or it would read as zero: 0.034 is written "0.034", not
  // "0.0".
  f.StdErrCpm = FormatDecimal(s.StdErrCpm, s.StdErrCpm < 0.05 ? 3 : 1);
  f.MinCpm = FormatDecimal(s.MinCpm, 1);
  f.MinTime = FormatWallClock(s.MinTime);
  f.MaxCpm = FormatDecimal(s.MaxCpm, 1);
  f.MaxTime = FormatWallClock(s.MaxTime);
  f.StdDevCpm = s.HasStdDev() ? FormatDecimal(s.StdDevCpm, 1) : std::string();
  f.MeanDose = FormatDecimal(s.MeanDose, 3);
  f.Dose = FormatDecimal(s.AccumulatedDose, 3);
  return f;
}
