/*
 * Keeps a current view between two stacks. Moves only open a step, Settle turns it into one
 * Earlier entry, and Back and Forward settle first, then pass views from one stack to the other.
 */
#include "history/ViewHistory.h"

void TViewHistory::Reset(TViewRange current) {
  Earlier.clear();
  Later.clear();
  Current = Start = current;
  Unsettled = false;
}

void TViewHistory::Moved(TViewRange range) {
  if (!Unsettled) {
    Start = Current;
    Unsettled = true;
  }
  Current = range;
}

void TViewHistory::Replaced(TViewRange range) {
  // While a step is open, Start must keep the view from before it, or Back would lose that view.
  if (!Unsettled)
    Start = range;
  Current = range;
}

void TViewHistory::Settle() {
  if (!Unsettled)
    return;
  Unsettled = false;
  if (Current == Start)
    return;
  Earlier.push_back(Start);
  Later.clear();
}

std::optional<TViewRange> TViewHistory::Back() {
  Settle();
  if (Earlier.empty())
    return std::nullopt;
  Later.push_back(Current);
  Current = Start = Earlier.back();
  Earlier.pop_back();
  return Current;
}

std::optional<TViewRange> TViewHistory::Forward() {
  Settle();
  if (Later.empty())
    return std::nullopt;
  Earlier.push_back(Current);
  Current = Start = Later.back();
  Later.pop_back();
  return Current;
}
