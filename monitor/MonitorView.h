// What the monitor tells whoever shows it (the main window, or a service's
// standard error). Every call comes on the thread that runs the monitor.
#pragma once

#include <cstdint>

#include "measure/DateTime.h"
#include "monitor/Notice.h"

struct THoldChange;

// The values of one processed second, as the status bar shows them.
struct TSecondValues {
  TDateTime Time = 0;
  uint32_t Count = 0; // the counter's running count
  double Cpm = 0;
  double Dose = 0; // uSv/h
};

class TMonitorView {
public:
  virtual ~TMonitorView() = default;
  // A connect sequence of the user's begins (not a quiet reconnect try).
  virtual void ConnectRequested() {}
  // State(), DeviceName() or the port changed.
  virtual void ConnectionChanged() {}
  // A connection's measurement starts from nothing: no count yet.
  virtual void MeasurementStarted() {}
  // A second was processed.
  virtual void SecondProcessed(const TSecondValues &) {}
  // Something to tell the user; a window shows it as a modal box, and the
  // call returns when the user has seen it.
  virtual void Notify(const TNotice &) {}
  // Log lines started to wait for their file, or were written again.
  virtual void LogHoldChanged(const THoldChange &) {}
  // A connection that had been made has ended (not the program's own end):
  // why, and whether a reconnect is waited for.
  virtual void ConnectionEnded(const TNotice &) {}
  // A reconnect try failed for a reason not told since the tries began.
  virtual void ReconnectTryFailed(const TNotice &) {}
  // The connected counter's alarm levels, in cpm.
  virtual void AlarmLevelsKnown(double /*level1*/, double /*level2*/) {}
  // The settings file is gone at a connect: the program cannot go on.
  virtual void SettingsMissing() {}
  // Disconnected with no reconnect to wait for.
  virtual void Idle() {}
};
