#include "history/HistoryStore.h"

#include <algorithm>
#include <fstream>

void THistoryStore::Export(double t0, double t1, const std::string &path) const {
  std::ofstream out(HistoryPath(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw THistoryWriteError(path, false);
  const auto [first, last] = Range(t0, t1);
  for (size_t i = first; i < last; ++i) {
    const std::string_view line = LineText(Items[i]);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  out.close();
  if (!out)
    throw THistoryWriteError(path, true);
}

std::vector<double> THistoryStore::Coefficients(double t0, double t1) const {
  std::vector<double> found;
  auto take = [&](size_t i) {
    const std::optional<double> c = LineCoefficient(LineText(Items[i]));
    if (c && std::find(found.begin(), found.end(), *c) == found.end())
      found.push_back(*c);
    return c.has_value();
  };
  const auto [first, last] = Range(t0, t1);
  // The full line the range's first short lines go by: at most a few days'
  // lines back (each daily file starts with a full line).
  if (first < last && LineText(Items[first]).substr(0, 1) == ",")
    for (size_t i = first, steps = 0; i > 0 && steps < 4 * 1440; --i, ++steps)
      if (take(i - 1))
        break;
  for (size_t i = first; i < last; ++i)
    if (LineText(Items[i]).substr(0, 1) != ",")
      take(i);
  return found;
}
