// What the program keeps in its settings file when it ends (the window's
// place, the port chosen): written back, or the user told why the file could
// not be written and which settings were not saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/Notice.h"

struct TWriteBackValue {
  std::string Section, Key;
  int32_t Value = 0;
};

// Writes each value into the settings file at 'path'. When one cannot be
// written: the notice naming the file, the reason in the user's words and
// the settings not saved (every value is still tried).
std::optional<TNotice> WriteBackSettings(const std::string &path,
                                         const std::vector<TWriteBackValue> &values);
