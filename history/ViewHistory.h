// Back and forward through the ranges the history window has shown, as a
// browser does with pages. A gesture (a wheel scroll, a drag) moves the view
// many times; its steps make one entry once it settles.
#pragma once

#include <optional>
#include <vector>

struct TViewRange {
  double T0 = 0, T1 = 0;
  bool operator==(const TViewRange &) const = default;
};

class TViewHistory {
public:
  // Starts anew from this view, forgetting the earlier ones.
  void Reset(TViewRange current);
  // The view has moved to 'range'; a move while earlier ones are not yet
  // settled belongs to the same step.
  void Moved(TViewRange range);
  // The view has moved without the user (new lines followed): no step of
  // its own, and the step under way goes on from there.
  void Replaced(TViewRange range);
  // Ends the step under way: the view before it goes on the back stack and
  // the forward stack is dropped. Nothing when the view ends where it began.
  void Settle();
  bool Pending() const { return Unsettled; }

  // The view to show for back / forward (the step under way settled
  // first); nothing when there is none.
  std::optional<TViewRange> Back();
  std::optional<TViewRange> Forward();
  bool CanGoBack() const { return !Earlier.empty() || (Unsettled && Current != Start); }
  bool CanGoForward() const { return !Later.empty() && !(Unsettled && Current != Start); }
  TViewRange Shown() const { return Current; }

private:
  std::vector<TViewRange> Earlier, Later;
  TViewRange Current, Start; // Start: the view where the step under way began
  bool Unsettled = false;
};
