// Texts the history window's parts share: times and figures.
#pragma once

#include <QString>

#include "history/HistoryTime.h"

inline QString Wall(double seconds) {
  return QString::fromStdString(FormatWallClock(seconds));
}

inline QString Number(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}
