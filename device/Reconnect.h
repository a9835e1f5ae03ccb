// Reconnecting after a line failure: which ends of a connection start the
// tries, and where the tries stand. The main window owns one and its timer.
#pragma once

#include <cstdint>

class TReconnect {
public:
  enum class TState {
    Off,     // no tries: disconnected or connected as usual
    Waiting, // the next try is due after the interval
    Trying   // a connect sequence runs as a try
  };

  int32_t Seconds = 0; // Port/Reconnect; 0 or less: never reconnect

  bool Enabled() const { return Seconds > 0; }
  TState State() const { return Current; }
  bool Waiting() const { return Current == TState::Waiting; }
  bool Trying() const { return Current == TState::Trying; }
  bool Active() const { return Current != TState::Off; } // tries go on

  // Milliseconds from the end of a connection or a failed try to the next
  // try (at most one day).
  int IntervalMs() const;

  // A connect sequence begins as a try: when the wait is over, or at
  // start-up to connect as soon as the counter is there. Nothing when off.
  void BeginTry();
  // The connect sequence made the connection.
  void Connected() { Current = TState::Off; }
  // A connection, or a try, has ended. lineFailure: the line failed (hang-up,
  // silence, a cut message, a read error) without being asked to stop;
  // fullyMade: the connection had been made completely. True when the next
  // try is to be waited for: after a line failure of a made connection, and
  // after any failed try.
  bool Ended(bool lineFailure, bool fullyMade);
  // The user's "切断": no more tries.
  void Stop() { Current = TState::Off; }

private:
  TState Current = TState::Off;
};
