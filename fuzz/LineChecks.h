// What every line the program writes to a CSV file must be.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "FuzzFile.h"

// A finite double from the input as the settings reader can deliver one.
inline double Finite(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// A point in time the clock can give: 1900-01-01 to 9999-12-31.
inline double PlausibleTime(double v) {
  v = std::fabs(Finite(v));
  return 1.0 + std::fmod(v, 2958464.0);
}

inline void CheckLine(const std::string &line, size_t commas) {
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  FUZZ_CHECK(line.find('\0') == std::string::npos);
  FUZZ_CHECK(static_cast<size_t>(std::count(line.begin(), line.end(), ',')) == commas);
}
