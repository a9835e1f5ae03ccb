#include "history/HistoryStore.h"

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
