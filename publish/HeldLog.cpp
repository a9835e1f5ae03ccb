/*
 * Keeps one queue in two parts: the entries before HandedOut are with the library, those after it
 * wait. Hold appends and journals, HandOut moves the boundary forward, and Acknowledged removes an
 * entry before it. Each change to the queue is passed to the journal under the entry's sequence
 * number, and those numbers must rise along the waiting part, because the journal restores
 * messages in that order.
 */
#include "publish/HeldLog.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

} // namespace

QStringList THeldLog::OpenJournal(const std::string &path) {
  std::vector<TPublishJournal::TEntry> pending;
  QStringList said;
  if (Journal.Open(path, pending, Bound)) {
    for (TPublishJournal::TEntry &e : pending)
      Log.push_back({std::move(e.Payload), e.Seq, -1});
    // Numbering goes on after the highest number read, so a new message can't replace a pending
    // one in the journal.
    NextSeq = Journal.NextSeq();
    said = Journal.OpenReport();
  }
  JournalNews(said);
  return said;
}

// Compares the journal's state with what was last said, so each method that touches the journal
// can call it without repeating a line.
void THeldLog::JournalNews(QStringList &said) {
  const bool problem = !Journal.Error().isEmpty();
  if (problem && !JournalProblemSaid) {
    JournalProblemSaid = true;
    said << Journal.Error();
  } else if (!problem && JournalProblemSaid && !Journal.Refused()) {
    JournalProblemSaid = false;
    said << Journal.RecoveredReport();
  }
}

QStringList THeldLog::Hold(QByteArray payload) {
  QStringList said;
  const uint64_t seq = NextSeq++;
  // Must come before the next line, which moves the payload away.
  Journal.Add(seq, payload);
  Log.push_back({std::move(payload), seq, -1});
  // Only waiting entries may go. With a bound of 3 and 2 handed out, a fourth message removes
  // index 2; with 3 handed out, it is itself the oldest waiting one and goes.
  while (Log.size() > Bound && HandedOut < Log.size()) {
    const auto oldest = Log.begin() + static_cast<std::ptrdiff_t>(HandedOut); // the oldest waiting
    Journal.Done(oldest->Seq);
    Log.erase(oldest);
    // Said for the first drop only, until TakeDropped sets the count back to zero.
    if (Dropped++ == 0)
      said << Tr(QT_TRANSLATE_NOOP(
                     "TPublisher",
                     "MQTT ブローカーに届けられないログが %1 件を超えたため、古いものから捨てます"))
                  .arg(Bound);
  }
  JournalNews(said);
  return said;
}

void THeldLog::HandOut(size_t window,
                       const std::function<bool(const QByteArray &, int &mid)> &send) {
  while (HandedOut < Log.size() && HandedOut < window) {
    int mid = -1;
    // Stopping at the first refusal keeps the order: the same message is tried first next time.
    if (!send(Log[HandedOut].Payload, mid))
      break;
    Log[HandedOut].Mid = mid;
    ++HandedOut;
  }
}

QStringList THeldLog::Acknowledged(int mid) {
  QStringList said;
  // Acknowledgements may come out of order, so every handed-out entry is searched; an unknown id
  // changes nothing.
  for (size_t i = 0; i < HandedOut; ++i) {
    if (Log[i].Mid == mid) {
      Journal.Done(Log[i].Seq);
      Log.erase(Log.begin() + static_cast<std::ptrdiff_t>(i));
      // The entry stood before the boundary, which must move back with it or a waiting message
      // would count as handed out.
      --HandedOut;
      break;
    }
  }
  JournalNews(said);
  return said;
}

QStringList THeldLog::Retry() {
  QStringList said;
  Journal.Retry();
  JournalNews(said);
  return said;
}

size_t THeldLog::TakeDropped() {
  const size_t dropped = Dropped;
  Dropped = 0;
  return dropped;
}

std::vector<QByteArray> THeldLog::Take() {
  std::vector<QByteArray> held;
  for (THeld &h : Log) {
    Journal.Done(h.Seq); // whoever takes them keeps them now
    held.push_back(std::move(h.Payload));
  }
  Log.clear();
  // Entries still with the library are taken too; a late acknowledgement for one then finds
  // nothing.
  HandedOut = 0;
  return held;
}

QStringList THeldLog::Adopt(std::vector<QByteArray> held) {
  QStringList said;
  // With a and b handed out and c waiting, adopting x gives a, b, x, c. Since c gets a new number
  // after x, a restart restores the same order.
  std::deque<THeld> later(Log.begin() + static_cast<std::ptrdiff_t>(HandedOut), Log.end());
  Log.resize(HandedOut);
  for (THeld &h : later)
    Journal.Done(h.Seq); // numbered again below, after the adopted ones
  for (QByteArray &payload : held)
    said << Hold(std::move(payload));
  for (THeld &h : later)
    said << Hold(std::move(h.Payload));
  // Each Hold may report the same thing, such as the bound being passed.
  said.removeDuplicates();
  return said;
}

QStringList THeldLog::JournalSyncFailed(int systemError) {
  QStringList said;
  Journal.SyncFailed(systemError);
  JournalNews(said);
  return said;
}
