/*
 * Keeps the lines of many files as one list in time order and answers searches on it. Items holds
 * the points of visible files, Parked those of hidden ones, and Sources the files with their text,
 * which points refer to by source number, offset and length. New points enter through Keep and
 * Merge, or through ReadAppended when a file has grown. The searches are binary, so Items must
 * stay sorted by Time, and a change to Items must be followed by RebuildBlocks.
 */
#include "history/HistoryStore.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <system_error>

void THistoryStore::Merge(std::vector<THistoryPoint> points) {
  if (points.empty())
    return;
  // Blocks from the first changed point on are made anew.
  const size_t changed =
      Items.empty() || Items.back().Time <= points.front().Time ? Items.size() : 0;
  // The destructor runs on each return below, after Items has its new content.
  struct Rebuild {
    THistoryStore &Store;
    size_t From;
    ~Rebuild() { Store.RebuildBlocks(From); }
  } rebuild{*this, changed};
  auto byTime = [](const THistoryPoint &a, const THistoryPoint &b) { return a.Time < b.Time; };
  // A stable sort keeps lines of equal time in the order they were read.
  if (!std::is_sorted(points.begin(), points.end(), byTime))
    std::stable_sort(points.begin(), points.end(), byTime);
  if (Items.empty() || Items.back().Time <= points.front().Time) {
    // The usual case: a later day, or lines appended to today's file.
    Items.insert(Items.end(), points.begin(), points.end());
    return;
  }
  if (Items.empty()) {
    Items = std::move(points);
    return;
  }
  const size_t middle = Items.size();
  Items.insert(Items.end(), points.begin(), points.end());
  // On equal times the merge puts the points already held before the new ones.
  std::inplace_merge(Items.begin(), Items.begin() + static_cast<std::ptrdiff_t>(middle),
                     Items.end(), byTime);
}

namespace {

std::string PathKey(const std::string &path) {
  const std::u8string normal = HistoryPath(path).lexically_normal().u8string();
  return std::string(normal.begin(), normal.end());
}

} // namespace

uint32_t THistoryStore::Keep(THistoryFile &file, std::vector<THistoryPoint> &points) {
  // The number is the slot the file takes at the push_back below, so nothing may be added to
  // Sources in between.
  const auto source = static_cast<uint32_t>(Sources.size());
  for (THistoryPoint &p : file.Points)
    p.Source = source;
  points.insert(points.end(), file.Points.begin(), file.Points.end());
  // A later file of the same path takes over the entry, so FindFile gives the newest one.
  ByPath[PathKey(file.Path)] = source;
  // A hidden file's points were just put at the end of points; that tail moves to Parked and is
  // cut off again.
  if (file.Hidden) {
    Parked.insert(Parked.end(), points.end() - static_cast<std::ptrdiff_t>(file.Points.size()),
                  points.end());
    points.resize(points.size() - file.Points.size());
  }
  // The points now live in Items, Parked or the caller's list; the file keeps only its text.
  file.Points.clear();
  file.Points.shrink_to_fit();
  Sources.push_back(std::move(file));
  return source;
}

uint32_t THistoryStore::AddFile(THistoryFile file) {
  std::vector<THistoryPoint> points;
  const uint32_t source = Keep(file, points);
  Merge(std::move(points));
  return source;
}

size_t THistoryStore::AddFiles(std::vector<THistoryFile> files) {
  size_t total = 0;
  for (const THistoryFile &f : files)
    total += f.Points.size();
  Items.reserve(Items.size() + total);
  auto byTime = [](const THistoryPoint &a, const THistoryPoint &b) { return a.Time < b.Time; };
  // Days read in order go straight to the end; anything earlier is merged
  // once at the end.
  std::vector<THistoryPoint> late;
  size_t added = 0;
  const size_t before = Items.size();
  for (THistoryFile &f : files) {
    // Keep registers each path at once, so a path that occurs twice in the batch is also caught
    // here.
    if (FindFile(f.Path))
      continue;
    ++added;
    // For days read as 1, 3, 2 the first two go straight to the end of Items and day 2 waits in
    // late.
    const bool inOrder =
        std::is_sorted(f.Points.begin(), f.Points.end(), byTime) &&
        (f.Points.empty() || Items.empty() || Items.back().Time <= f.Points.front().Time);
    if (!inOrder) {
      Keep(f, late);
      continue;
    }
    Keep(f, Items);
  }
  // Merge returns at once when nothing was late, so the appended points need their blocks made
  // here.
  RebuildBlocks(before);
  Merge(std::move(late));
  return added;
}

size_t THistoryStore::ReadAppended(uint32_t source) {
  THistoryFile &file = Sources.at(source);
  if (file.Removed)
    return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(HistoryPath(file.Path), ec);
  if (ec)
    return 0;
  if (size < file.Bytes.size()) {
    // Replaced by a new file of the same name (deleted and written anew):
    // its lines are a file of their own; the lines read before stay.
    THistoryFile fresh = ReadHistoryFile(file.Path, 0);
    if (fresh.Failed)
      return 0;
    // The replacement takes over the hidden state, or the lines of a hidden file would appear.
    fresh.Hidden = file.Hidden;
    const size_t n = fresh.Points.size();
    AddFile(std::move(fresh));
    return n;
  }
  std::string more;
  if (!ReadFileBytes(file.Path, file.Bytes.size(), more) || more.empty())
    return 0;
  if (file.Bytes.size() + more.size() > std::numeric_limits<uint32_t>::max())
    return 0;
  file.Bytes += more;
  // Parsing resumes at Consumed, not at the old end of the text, so a remainder not yet consumed
  // is read together with the new bytes. Keep emptied Points, so afterwards it holds just the new
  // lines.
  ParseHistoryBytes(file, source, file.Consumed, false);
  std::vector<THistoryPoint> points = std::move(file.Points);
  file.Points.clear();
  const size_t n = points.size();
  if (file.Hidden)
    Parked.insert(Parked.end(), points.begin(), points.end());
  else
    Merge(std::move(points));
  return n;
}

void THistoryStore::SetHidden(uint32_t source, bool hidden) {
  THistoryFile &file = Sources.at(source);
  if (file.Hidden == hidden || file.Removed)
    return;
  file.Hidden = hidden;
  auto ofFile = [source](const THistoryPoint &p) { return p.Source == source; };
  if (hidden) {
    const auto firstOf = std::find_if(Items.begin(), Items.end(), ofFile);
    const size_t from = static_cast<size_t>(firstOf - Items.begin());
    // The stable partition leaves both the remaining and the parked points in time order. Points
    // before the file's first one do not move, so the blocks are made anew only from there.
    const auto kept = std::stable_partition(firstOf, Items.end(), std::not_fn(ofFile));
    Parked.insert(Parked.end(), kept, Items.end());
    Items.erase(kept, Items.end());
    RebuildBlocks(from);
  } else {
    // The reverse way: the file's points gather at the end of Parked and are merged back by time.
    const auto back = std::stable_partition(Parked.begin(), Parked.end(), std::not_fn(ofFile));
    std::vector<THistoryPoint> points(back, Parked.end());
    Parked.erase(back, Parked.end());
    Merge(std::move(points));
  }
}

void THistoryStore::RemoveFile(uint32_t source) {
  THistoryFile &file = Sources.at(source);
  if (file.Removed)
    return;
  // Hiding first brings all the file's points into Parked, where one erase finds them. It must
  // come before Removed is set, since SetHidden ignores a removed file. The entry in Sources
  // stays, as source numbers are indexes.
  SetHidden(source, true);
  std::erase_if(Parked, [source](const THistoryPoint &p) { return p.Source == source; });
  file.Removed = true;
  file.Bytes.clear();
  file.Bytes.shrink_to_fit();
  file.Unreadable = 0;
  // The path may by now belong to a newer file, added by ReadAppended after a replacement; that
  // entry must stay.
  if (const auto it = ByPath.find(PathKey(file.Path)); it != ByPath.end() && it->second == source)
    ByPath.erase(it);
}

std::optional<uint32_t> THistoryStore::FindFile(const std::string &path) const {
  const auto it = ByPath.find(PathKey(path));
  if (it == ByPath.end())
    return std::nullopt;
  return it->second;
}

int THistoryStore::Unreadable() const {
  int n = 0;
  for (const THistoryFile &f : Sources)
    n += f.Removed ? 0 : f.Unreadable;
  return n;
}

std::pair<size_t, size_t> THistoryStore::Range(double t0, double t1) const {
  // Half-open, (t0, t1]: a line at t0 ends the range before.
  auto after = [](double t, const THistoryPoint &p) { return t < p.Time; };
  // With lines at 60, 120 and 180, the range 60 to 180 gives {1, 3}: the lines at 120 and 180. The
  // second search starts at first, so reversed bounds give an empty range.
  auto first = std::upper_bound(Items.begin(), Items.end(), t0, after);
  auto last = std::upper_bound(first, Items.end(), t1, after);
  return {static_cast<size_t>(first - Items.begin()), static_cast<size_t>(last - Items.begin())};
}

std::string_view THistoryStore::LineText(const THistoryPoint &point) const {
  const std::string &bytes = Sources.at(point.Source).Bytes;
  // The view points into the file's text and is good only until ReadAppended extends it or
  // RemoveFile clears it.
  return std::string_view(bytes).substr(point.Offset, point.Length);
}

std::pair<size_t, size_t> THistoryStore::RangeWithNeighbours(double t0, double t1) const {
  auto [first, last] = Range(t0, t1);
  if (first > 0)
    --first;
  if (last < Items.size())
    ++last;
  return {first, last};
}

bool THistoryStore::GapBefore(size_t i) const {
  if (i == 0 || i >= Items.size())
    return false;
  const THistoryPoint &a = Items[i - 1];
  const THistoryPoint &b = Items[i];
  const double period =
      std::max({static_cast<double>(a.Minutes), static_cast<double>(b.Minutes), 1.0}) * 60.0;
  return b.Time - a.Time > 3.0 * period;
}

std::optional<size_t> THistoryStore::Nearest(double t) const {
  if (Items.empty())
    return std::nullopt;
  auto it = std::lower_bound(Items.begin(), Items.end(), t,
                             [](const THistoryPoint &p, double v) { return p.Time < v; });
  size_t i = static_cast<size_t>(it - Items.begin());
  if (i == Items.size())
    return i - 1;
  // A tie goes to the earlier line: with lines at 60 and 120, 90 gives the one at 60.
  if (i > 0 && t - Items[i - 1].Time <= Items[i].Time - t)
    return i - 1;
  return i;
}

double THistoryStore::Reach(const THistoryPoint &p) {
  return 3.0 * std::max(static_cast<double>(p.Minutes), 1.0) * 60.0;
}

std::optional<THistoryGap> THistoryStore::GapAt(double t) const {
  const auto it = std::upper_bound(Items.begin(), Items.end(), t,
                                   [](double v, const THistoryPoint &p) { return v < p.Time; });
  const size_t i = static_cast<size_t>(it - Items.begin());
  if (i == 0 || i >= Items.size() || !GapBefore(i))
    return std::nullopt;
  const THistoryPoint &a = Items[i - 1], &b = Items[i];
  THistoryGap gap;
  gap.From = a.Time;
  // The gap ends where the next line's period begins: lines at 600 and 1200 of one minute each
  // leave 600 to 1140, so a time of 1150 is in no gap.
  gap.To = std::max(a.Time, b.Time - static_cast<double>(b.Minutes) * 60.0);
  if (!(t > gap.From && t < gap.To))
    return std::nullopt;
  const std::optional<double> startA = LiveStartCount(LineText(a));
  const std::optional<double> startB = LiveStartCount(LineText(b));
  // If the line before starts at 1000 and counts 20, and the next starts at 1100, the gap held 80
  // counts. A negative difference is not taken.
  if (startA && startB && *startB - (*startA + a.Counts) >= 0)
    gap.Counts = *startB - (*startA + a.Counts);
  return gap;
}
