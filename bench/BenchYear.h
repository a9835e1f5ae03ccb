// The benchmarks' year: a year of one-minute lines, with full lines as the
// logger writes them and a spike now and then, written once per run.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <string>

#include "tests/HistoryFixture.h"

inline const std::string &YearFolder() {
  static QTemporaryDir dir;
  static const std::string folder = [] {
    THistoryFixture fx;
    fx.Folder = QDir(dir.path()).absolutePath().toStdString();
    fx.Omission = false;
    fx.Counts = [](long long m) {
      return 18.0 + static_cast<double>((m * 7919) % 11) + (m % 50000 == 0 ? 400.0 : 0.0);
    };
    fx.Write(2025, 1, 1, 365);
    return fx.Folder;
  }();
  return folder;
}
