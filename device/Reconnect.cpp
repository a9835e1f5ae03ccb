/*
 * Moves the tries between states and derives their timer interval.
 */
#include "device/Reconnect.h"

#include <algorithm>

int TReconnect::IntervalMs() const {
  constexpr int32_t Day = 24 * 60 * 60;
  return std::clamp<int32_t>(Seconds, 1, Day) * 1000;
}

void TReconnect::BeginTry() {
  if (Enabled())
    Current = TState::Trying;
}

bool TReconnect::Ended(bool lineFailure, bool fullyMade) {
  // Once tries are under way, an end with both arguments false still leads to waiting.
  const bool wait = Enabled() && (Current != TState::Off || (lineFailure && fullyMade));
  Current = wait ? TState::Waiting : TState::Off;
  return wait;
}
