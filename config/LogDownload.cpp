#include "config/LogDownload.h"

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int BlockSize = 128;

std::filesystem::path PathFromUtf8(const std::string &name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string FileError(const char *text, const std::string &fileName) {
  return QCoreApplication::translate("LogDownload", text)
      .arg(QString::fromStdString(fileName))
      .toStdString();
}

} // namespace

TLogLayout DeviceLogLayout(uint8_t revision) {
  // The leading bytes repeat the settings, one more of them (the averaging
  // time) from revision 13 on.
  const int countOffset = revision < 13 ? 5 : 7;
  const int first = countOffset + 1;
  return {countOffset, first, (BlockSize - first) / 2};
}

int DeviceLogRecordCount(const std::array<uint8_t, 128> &logData, uint8_t revision) {
  const TLogLayout layout = DeviceLogLayout(revision);
  // A count byte beyond the room of the block would read past its end; only
  // the records the block really holds are written.
  return std::min<int>(logData[static_cast<size_t>(layout.CountOffset)], layout.Capacity);
}

std::vector<std::string> MakeDeviceLogLines(const std::array<uint8_t, 128> &logData,
                                            uint8_t revision, uint8_t averageTime, uint16_t alarm1,
                                            uint16_t alarm2, double background, double coefficient,
                                            bool omission, TDateTime now) {
  const TLogLayout layout = DeviceLogLayout(revision);
  const int count = DeviceLogRecordCount(logData, revision);
  // The counter may report an averaging time of 0 (the dialog never stores
  // one). It is taken as 1 minute, for the spacing as well as the divisor, so
  // the records stay apart in time and no field turns infinite or NaN.
  const int minutes = averageTime == 0 ? 1 : averageTime;
  const double a = minutes;

  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count));
  TDateTime t = DateOf(now);
  uint32_t total = 0;
  int day = 0;
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(layout.FirstRecord + 2 * i);
    const uint16_t w = static_cast<uint16_t>(logData[at] | (logData[at + 1] << 8));
    std::string line;
    if (DayOf(t) == day && omission) {
      line = FormatDateTime(",hh:mm,", t) + std::to_string(total) + "," + std::to_string(w) +
             ",,," + FloatToStr(w / a) + ",,,";
    } else {
      line = FormatDateTime("yyyy/mm/dd,hh:mm,", t) + std::to_string(total) + "," +
             std::to_string(w) + "," + FloatToStr(alarm1 / a) + "," + FloatToStr(alarm2 / a) + "," +
             FloatToStr(w / a) + "," + FloatToStr(background) + "," + FloatToStr(coefficient) + ",";
      day = DayOf(t);
    }
    total += w;
    t = IncMinute(t, minutes);
    double x = w - background * a;
    if (x < 0)
      x = 0;
    line += FormatFloat("0.000", coefficient * x / a);
    lines.push_back(std::move(line));
  }
  return lines;
}

void SaveLines(const std::string &fileName, const std::vector<std::string> &lines) {
  std::ofstream out(PathFromUtf8(fileName), std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error(
        FileError(QT_TRANSLATE_NOOP("LogDownload", "ファイル \"%1\" を作成できません"), fileName));
  for (const std::string &line : lines) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  out.close();
  if (!out)
    throw std::runtime_error(
        FileError(QT_TRANSLATE_NOOP("LogDownload", "ファイル \"%1\" に書き込めません"), fileName));
}
