#include "measure/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "app/IniFile.h"
#include "measure/DateTime.h"
#include "measure/Measure.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#else
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr char PathSeparator = '\\';

std::wstring Widen(const std::string &text) {
  if (text.empty())
    return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool RegularFileExists(const std::string &path) {
  DWORD attr = GetFileAttributesW(Widen(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string &path) {
  DWORD attr = GetFileAttributesW(Widen(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const std::string &path) {
  return CreateDirectoryW(Widen(path).c_str(), nullptr) != 0;
}
#else
constexpr char PathSeparator = '/';

bool RegularFileExists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string &path) {
  return mkdir(path.c_str(), 0755) == 0;
}
#endif

// Pieces 4 to 8 of a summary: period end, counts, three empty fields' commas
// and the mean count rate. Shared by the full and the short line.
std::string PeriodBody(const TTickData &period, double avg) {
  const TDateTime end = period.Latest().Time;
  std::string s = FormatDateTime(",yyyy/mm/dd,", end);
  s += FormatDateTime("hh:nn,", end);
  s += FloatToStr(period.Sum());
  s += ",,,";
  s += FormatFloat("0.0", avg);
  return s;
}

double PeriodDose(double avg, double background, double coefficient) {
  double x = avg - background;
  if (x < 0)
    x = 0;
  return coefficient * x;
}

// Minutes since 30 December 1899 of the minute t lies in.
int64_t MinuteNumber(TDateTime t) {
  return static_cast<int64_t>(std::llround(DateOf(t))) * 1440 + SecondsOfDay(t) / 60;
}

} // namespace

uint32_t PeriodMinutes(const TTickData &period) {
  if (period.Data.empty())
    return 0;
  const int64_t spanned = MinuteNumber(period.Latest().Time) - MinuteNumber(period.StartTime);
  // A period that spans no boundary (its first second was a period end, or
  // the clock was set back) has only the samples it holds.
  if (spanned <= 0)
    return static_cast<uint32_t>(period.Data.size());
  return static_cast<uint32_t>(std::min<int64_t>(spanned, UINT32_MAX));
}

double PeriodAverage(const TTickData &period) {
  const uint32_t minutes = PeriodMinutes(period);
  return minutes == 0 ? 0.0 : period.Sum() / minutes;
}

std::string MakeSummaryLine(const TTickData &period, double background, double coefficient) {
  const double avg = PeriodAverage(period);
  const double dose = PeriodDose(avg, background, coefficient);
  std::string s = FormatDateTime("yyyy/mm/dd,", period.StartTime);
  s += FormatDateTime("hh:nn,", period.StartTime);
  s += FloatToStr(period.StartCount);
  s += PeriodBody(period, avg);
  s += ",";
  s += FloatToStr(background);
  s += ",";
  s += FloatToStr(coefficient);
  s += ",";
  s += FormatFloat("0.000", dose);
  return s;
}

std::string MakeLogLine(const TTickData &period, double background, double coefficient,
                        int32_t &saveState, bool omission) {
  const std::string full = MakeSummaryLine(period, background, coefficient);
  if (!omission)
    return full;
  if (saveState == 1) {
    saveState = 2; // the file has its full line now
    return full;
  }
  if (saveState != 2)
    return full;
  const double avg = PeriodAverage(period);
  std::string s = FormatDateTime(",hh:nn,", period.StartTime);
  s += FloatToStr(period.StartCount);
  s += PeriodBody(period, avg);
  s += ",,,";
  s += FormatFloat("0.000", PeriodDose(avg, background, coefficient));
  return s;
}

std::string LogFileName(const std::string &folder, TDateTime startTime) {
  std::string name = folder;
  if (!name.empty())
    name += PathSeparator;
  name += FormatDateTime("yyyymmdd", startTime);
  name += ".csv";
  return name;
}

// ---------------------------------------------------------------------------

TFileControl::~TFileControl() {
  Close();
}

#ifdef _WIN32

bool TFileControl::Open(const std::string &path) {
  Close();
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Handle = h;
  if (!IsOpen())
    LastError = static_cast<int>(GetLastError());
  return IsOpen();
}

void TFileControl::SeekEnd() {
  if (IsOpen())
    SetFilePointer(static_cast<HANDLE>(Handle), 0, nullptr, FILE_END);
}

bool TFileControl::Write(const void *bytes, size_t count) {
  if (!IsOpen())
    return false;
  HANDLE h = static_cast<HANDLE>(Handle);
  LARGE_INTEGER zero{}, start{};
  SetFilePointerEx(h, zero, &start, FILE_CURRENT);
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes, static_cast<DWORD>(count), &written, nullptr);
  if (ok && written == count)
    return true;
  LastError = ok ? ERROR_DISK_FULL : static_cast<int>(GetLastError());
  // Leave no half line behind: the whole line is written again later.
  SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  return false;
}

void TFileControl::Close() {
  if (IsOpen()) {
    CloseHandle(static_cast<HANDLE>(Handle));
    Handle = INVALID_HANDLE_VALUE;
  }
}

bool TFileControl::IsOpen() const {
  return Handle != INVALID_HANDLE_VALUE;
}

#else

bool TFileControl::Open(const std::string &path) {
  Close();
  do
    Handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  while (Handle < 0 && errno == EINTR);
  if (!IsOpen())
    LastError = errno;
  return IsOpen();
}

void TFileControl::SeekEnd() {
  if (IsOpen())
    ::lseek(Handle, 0, SEEK_END);
}

bool TFileControl::Write(const void *bytes, size_t count) {
  if (!IsOpen())
    return false;
  const off_t start = ::lseek(Handle, 0, SEEK_CUR);
  const char *p = static_cast<const char *>(bytes);
  size_t left = count;
  while (left > 0) {
    ssize_t n = ::write(Handle, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A regular file takes nothing only when there is no room for it.
      LastError = n < 0 ? errno : ENOSPC;
      // Leave no half line behind: the whole line is written again later.
      if (start >= 0 && left != count && ::ftruncate(Handle, start) == 0)
        ::lseek(Handle, start, SEEK_SET);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void TFileControl::Close() {
  if (IsOpen()) {
    ::close(Handle);
    Handle = -1;
  }
}

bool TFileControl::IsOpen() const {
  return Handle >= 0;
}

#endif

// ---------------------------------------------------------------------------

TWriteProblem WriteProblemOf(int systemError) {
#ifdef _WIN32
  switch (static_cast<DWORD>(systemError)) {
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return TWriteProblem::NoSpace;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return TWriteProblem::NotPermitted;
  case ERROR_WRITE_PROTECT:
    return TWriteProblem::ReadOnly;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_FILE_NOT_FOUND:
    return TWriteProblem::NoFolder;
  case ERROR_FILE_TOO_LARGE:
    return TWriteProblem::TooLarge;
  default:
    return TWriteProblem::Other;
  }
#else
  switch (systemError) {
  case ENOSPC:
  case EDQUOT:
    return TWriteProblem::NoSpace;
  case EACCES:
  case EPERM:
    return TWriteProblem::NotPermitted;
  case EROFS:
    return TWriteProblem::ReadOnly;
  case EISDIR:
    return TWriteProblem::FolderInTheWay;
  case ENOENT:
  case ENOTDIR:
    return TWriteProblem::NoFolder;
  case EFBIG:
    return TWriteProblem::TooLarge;
  default:
    return TWriteProblem::Other;
  }
#endif
}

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

TFolderProblem FolderProblem(const std::string &name) {
  std::error_code ec;
  // "logs/" names the folder "logs", whose parent is the current one.
  std::string folder = name;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == PathSeparator))
    folder.pop_back();
#ifdef _WIN32
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
#else
  const std::filesystem::path path(folder);
#endif
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec))
    return TFolderProblem::FileInTheWay;
  std::filesystem::path parent = path.parent_path();
  if (parent.empty())
    parent = ".";
  if (!std::filesystem::is_directory(parent, ec))
    return TFolderProblem::NoParent;
#ifndef _WIN32
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return TFolderProblem::NotPermitted;
#endif
  return TFolderProblem::Other;
}

std::string UnsavedLogPath(const std::string &folder, TDateTime now) {
  std::string name = folder;
  if (!name.empty() && name.back() != PathSeparator)
    name += PathSeparator;
  return name + "ostrelle-unsaved-" + FormatDateTime("yyyymmdd-hhnnss", now) + ".csv";
}

namespace {

// Logs the period as it stands. FolderError (nothing written) only when the
// line may not wait for a folder that cannot be created.
TLogOutcome LogPeriod(const TTickData &saveData, double background, double coefficient,
                      int32_t &saveState, const std::string &folder, bool omission,
                      TLogBacklog &backlog, TPeriodSink *sink, bool holdOnFolderError) {
  const std::string path = LogFileName(folder, saveData.StartTime);
  if (saveState != 0 && !RegularFileExists(path))
    saveState = 1; // each file starts with a full line
  const std::string line = MakeLogLine(saveData, background, coefficient, saveState, omission);
  TLogOutcome outcome = TLogOutcome::NotWritten;
  if (saveState != 0) {
    if (!folder.empty() && !DirectoryExists(folder) && !CreateDir(folder) && !holdOnFolderError)
      return TLogOutcome::FolderError; // the period stays open
    outcome = backlog.Append(path, line) ? TLogOutcome::Written : TLogOutcome::NotWritten;
  }
  if (sink) {
    const double avg = PeriodAverage(saveData);
    sink->PeriodEnded({saveData.StartTime, saveData.Latest().Time, saveData.StartCount,
                       saveData.Sum(), avg, PeriodDose(avg, background, coefficient), line});
  }
  return outcome;
}

// The next period starts at t with the count v. The minutes just logged
// leave the ring: a minute boundary that is not processed adds no sample, and
// a sample of the period before must not fill its place.
void NextPeriod(TTickData &period, TDateTime t, uint32_t v) {
  period.StartCount = static_cast<double>(v);
  period.StartTime = t;
  period.Clear();
}

} // namespace

TLogOutcome LogStep(TDateTime t, uint32_t v, TTickData &saveData, double background,
                    double coefficient, int32_t &saveState, const std::string &folder,
                    bool omission, TLogBacklog &backlog, TPeriodSink *sink) {
  if (!IsPeriodEnd(t, saveData.Size))
    return TLogOutcome::NotDue;
  const TLogOutcome outcome = LogPeriod(saveData, background, coefficient, saveState, folder,
                                        omission, backlog, sink, false);
  if (outcome != TLogOutcome::FolderError)
    NextPeriod(saveData, t, v);
  return outcome;
}

TLogOutcome LogCutPeriod(TTickData &saveData, double background, double coefficient,
                         int32_t &saveState, const std::string &folder, bool omission,
                         TLogBacklog &backlog, TPeriodSink *sink) {
  TLogOutcome outcome = TLogOutcome::NotDue;
  if (!saveData.Data.empty())
    outcome = LogPeriod(saveData, background, coefficient, saveState, folder, omission, backlog,
                        sink, true);
  saveData.Clear();
  return outcome;
}

// ---------------------------------------------------------------------------

std::vector<TTickData> ReadSchedules(const TIniFile &ini) {
  std::vector<TTickData> schedules;
  for (int key = 0; key <= 9; ++key) {
    try {
      const std::vector<std::string> items =
          SplitCommaText(ini.ReadString("Schedule", std::to_string(key), ""));
      if (items.empty())
        continue;
      const std::optional<int32_t> minutes = TryStrToInt(items[0]);
      // 0 would never end a period, and a negative interval would be a huge ring.
      if (!minutes || *minutes <= 0)
        continue;
      TTickData entry;
      entry.Size = static_cast<uint32_t>(*minutes);
      entry.Reset(static_cast<uint32_t>(*minutes));
      if (items.size() < 2 || items[1].empty())
        continue;
      entry.Command = items[1];
      schedules.push_back(std::move(entry));
    } catch (const std::exception &) {
      // this entry is dropped; the others are unaffected
    }
  }
  return schedules;
}

#ifdef _WIN32

bool StartDetached(const std::string &command, const std::string &argument) {
  try {
    const std::wstring file = Widen(command);
    const std::wstring params = L"\"" + Widen(argument) + L"\"";
    HINSTANCE h = ShellExecuteW(nullptr, L"Open", file.c_str(), params.c_str(), nullptr, SW_HIDE);
    return reinterpret_cast<INT_PTR>(h) > 32;
  } catch (...) {
    return false;
  }
}

#else

namespace {

bool SpawnDetached(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Qt forks twice, so the program is never our child and leaves no zombie;
  // a failed exec is reported back as false.
  return process.startDetached();
}

// A name without a folder is a program on PATH. Only absolute PATH entries
// count: an empty or relative entry would run whatever lies in the current
// folder under that name.
QString FindOnPath(const QString &name) {
  const QStringList entries =
      QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString &entry : entries) {
    if (!QDir::isAbsolutePath(entry))
      continue;
    const QFileInfo candidate(QDir(entry), name);
    if (candidate.isFile() && candidate.isExecutable())
      return candidate.absoluteFilePath();
  }
  return QString();
}

} // namespace

bool StartDetached(const std::string &command, const std::string &argument) {
  try {
    if (command.empty())
      return false;
    const QString cmd = QString::fromStdString(command);
    QFileInfo info(cmd);
    if (command.find('/') != std::string::npos) {
      if (!info.exists() || info.isDir())
        return false;
      if (info.isExecutable())
        return SpawnDetached(info.absoluteFilePath(), {QString::fromStdString(argument)});
      // A document: open it with the desktop's handler for its type.
      const QString opener = FindOnPath(QStringLiteral("xdg-open"));
      return !opener.isEmpty() && SpawnDetached(opener, {info.absoluteFilePath()});
    }
    const QString found = FindOnPath(cmd);
    if (found.isEmpty())
      return false;
    return SpawnDetached(found, {QString::fromStdString(argument)});
  } catch (...) {
    return false;
  }
}

#endif

void RunSchedules(TDateTime t, uint32_t v, std::vector<TTickData> &schedules, double background,
                  double coefficient) {
  for (TTickData &entry : schedules) {
    if (!IsPeriodEnd(t, entry.Size))
      continue;
    StartDetached(entry.Command, MakeSummaryLine(entry, background, coefficient));
    NextPeriod(entry, t, v);
  }
}

void RunCutSchedules(std::vector<TTickData> &schedules, double background, double coefficient) {
  for (TTickData &entry : schedules) {
    if (!entry.Data.empty())
      StartDetached(entry.Command, MakeSummaryLine(entry, background, coefficient));
    entry.Clear();
  }
}
