#include "measure/LogBacklog.h"

#include <utility>

int TLogBacklog::WriteLine(const Entry &entry) {
  TFileControl file;
  // An error the system did not name still counts as one.
  if (!file.Open(entry.Path))
    return file.Error() != 0 ? file.Error() : -1;
  file.SeekEnd();
  // Line and line end in one write, so a failure never leaves a line without its end.
  std::string bytes;
  bytes.reserve(entry.Line.size() + 2);
  bytes += entry.Line;
  bytes += "\r\n";
  if (file.Write(bytes.data(), bytes.size()))
    return 0;
  return file.Error() != 0 ? file.Error() : -1;
}

void TLogBacklog::Report(const THoldChange &change) const {
  if (OnHoldChange)
    OnHoldChange(change);
}

bool TLogBacklog::Append(const std::string &path, const std::string &line) {
  const bool wasHolding = !Lines.empty();
  size_t written = 0;
  while (!Lines.empty()) {
    if (WriteLine(Lines.front()) != 0)
      break; // keep the order: the new line waits behind the older ones
    Lines.pop_front();
    ++written;
  }
  if (wasHolding && Lines.empty()) {
    THoldChange resumed;
    resumed.Written = written;
    resumed.Dropped = Dropped;
    Dropped = 0;
    Report(resumed);
  }
  Entry entry{path, line};
  if (Lines.empty()) {
    const int error = WriteLine(entry);
    if (error == 0)
      return true;
    THoldChange held;
    held.Holding = true;
    held.Path = path;
    held.SystemError = error;
    // Also where the system names it otherwise (Windows: access denied).
    held.Problem = DirectoryExists(path) ? TWriteProblem::FolderInTheWay : WriteProblemOf(error);
    Lines.push_back(std::move(entry));
    Report(held);
    return false;
  }
  Lines.push_back(std::move(entry));
  while (Lines.size() > Bound) {
    Lines.pop_front();
    ++Dropped;
  }
  return false;
}

TLogBacklog::TExitResult TLogBacklog::SaveAtExit(const std::string &rescuePath) {
  while (!Lines.empty() && WriteLine(Lines.front()) == 0)
    Lines.pop_front();
  Dropped = 0; // nothing waits afterwards: the next line starts afresh
  TExitResult result;
  result.Unwritten = Lines.size();
  if (Lines.empty())
    return result;
  std::string bytes;
  for (const Entry &entry : Lines) {
    bytes += entry.Line;
    bytes += "\r\n";
  }
  Lines.clear();
  TFileControl file;
  if (file.Open(rescuePath)) {
    file.SeekEnd();
    result.Rescued = file.Write(bytes.data(), bytes.size());
  }
  return result;
}

std::string UnsavedLogPath(const std::string &folder, TDateTime now) {
  std::string name = folder;
  if (!name.empty() && name.back() != PathSeparator)
    name += PathSeparator;
  return name + "ostrelle-unsaved-" + FormatDateTime("yyyymmdd-hhnnss", now) + ".csv";
}
