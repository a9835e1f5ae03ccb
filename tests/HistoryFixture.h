// Test and benchmark helper: daily log files written with the logger's own
// line functions, as a connected program would have written them.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "measure/DateTime.h"
#include "measure/Logging.h"
#include "measure/TickData.h"

struct THistoryFixture {
  std::string Folder;
  int PeriodMinutes = 1;
  bool Omission = true;
  double BackGround = 0;
  double Coefficient = 0.0057;
  // Counts of the minute with the given index from the start.
  std::function<double(long long)> Counts = [](long long minute) {
    return 20.0 + static_cast<double>((minute * 7919) % 13);
  };

  // Minutes (same index) when the PC was off: the counter counts on, no
  // line is written, and logging starts anew after.
  std::function<bool(long long)> Off;

  // Writes 'days' days of lines from 00:00 of the given day; returns the
  // number of lines. The period ending at midnight lands in the file of the
  // day that ends, as the logger does it.
  long long Write(int year, int month, int day, int days) const {
    std::map<std::string, std::string> files;
    TTickData period;
    period.Reset(static_cast<uint32_t>(PeriodMinutes));
    const TDateTime first = EncodeDateTime(year, month, day);
    period.StartTime = first;
    period.StartCount = 0;
    double count = 0;
    TSaveState saveState = TSaveState::FullLineNext;
    std::string lastPath;
    long long lines = 0;
    const long long minutes = static_cast<long long>(days) * 1440;
    for (long long m = 1; m <= minutes; ++m) {
      const TDateTime t = IncMinute(first, m);
      const double c = Counts(m - 1);
      if (Off && Off(m - 1)) {
        count += c;
        period.Reset(static_cast<uint32_t>(PeriodMinutes));
        period.StartTime = t;
        period.StartCount = count;
        saveState = TSaveState::FullLineNext;
        continue;
      }
      period.Add(TData{t, c});
      count += c;
      if (m % PeriodMinutes != 0)
        continue;
      const std::string path = LogFileName(Folder, period.StartTime);
      if (path != lastPath)
        saveState = TSaveState::FullLineNext; // a new file starts with a full line
      lastPath = path;
      std::string &bytes = files[path];
      bytes += MakeLogLine(period, BackGround, Coefficient, saveState, Omission);
      bytes += "\r\n";
      ++lines;
      period.StartCount = count;
      period.StartTime = t;
    }
    for (const auto &[path, bytes] : files) {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return lines;
  }
};
