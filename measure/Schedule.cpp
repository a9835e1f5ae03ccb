#include "measure/Schedule.h"

#include <exception>
#include <optional>

#include "measure/LogFile.h"
#include "measure/Measure.h"
#include "measure/Period.h"
#include "settings/IniFile.h"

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
#endif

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
    const std::wstring file = WidePath(command);
    const std::wstring params = L"\"" + WidePath(argument) + L"\"";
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
