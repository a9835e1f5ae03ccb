// Test helper: message boxes recorded instead of shown.
#pragma once

#include <QString>
#include <vector>

#include "app/MessageBox.h"

struct TBox {
  QString Text, Caption;
  TMessageIcon Icon;
};

// Every message box goes into 'boxes' until the hook is cleared.
inline void RecordMessageBoxes(std::vector<TBox> &boxes) {
  SetMessageBoxHook([&boxes](const QString &t, const QString &c, TMessageIcon i) {
    boxes.push_back({t, c, i});
  });
}
