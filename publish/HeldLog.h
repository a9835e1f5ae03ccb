// The log messages the broker has not acknowledged yet: held in order while
// it is away, bounded, and mirrored in the journal so that they outlive the
// program. Not locked itself: its owner's lock guards it.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "publish/Journal.h"

// The methods that return a QStringList return the lines to say: a journal
// problem is said once when it starts and once when it is over.
class THeldLog {
public:
  explicit THeldLog(size_t bound) : Bound(bound) {}

  // What an earlier run left in the journal comes first, in its order, also
  // when the journal cannot be written; new messages go there too.
  QStringList OpenJournal(const std::string &path);
  // A new message at the end; past the bound the oldest waiting one goes.
  QStringList Hold(QByteArray payload);
  // Hands waiting messages on, in order, while fewer than 'window' are out;
  // 'send' gives the library's message id, or false when it took none.
  void HandOut(size_t window, const std::function<bool(const QByteArray &, int &mid)> &send);
  // The broker has the message of this id.
  QStringList Acknowledged(int mid);
  // A journal that could not be written is tried again now and then.
  QStringList Retry();

  size_t Size() const { return Log.size(); }
  // Messages dropped past the bound since the last call.
  size_t TakeDropped();

  // Every message, taken away to go on elsewhere (they leave the journal).
  std::vector<QByteArray> Take();
  // Messages from elsewhere, after the ones handed out and before the ones
  // still waiting.
  QStringList Adopt(std::vector<QByteArray> held);
  // A handle to sync the journal's new messages to the disk with, away from
  // the owner's lock; not Valid when nothing waits.
  TSyncHandle JournalSync() { return Journal.SyncHandle(); }
  QStringList JournalSyncFailed(int systemError);
  // Leaves the journal; what it holds is delivered after the next start.
  void CloseJournal() { Journal.Close(); }

private:
  void JournalNews(QStringList &said);

  const size_t Bound;
  struct THeld {
    QByteArray Payload;
    uint64_t Seq = 0; // its number in the journal
    int Mid = -1;     // -1: not handed to the library yet
  };
  // The first HandedOut entries are with the library, which sends them again
  // itself after a reconnect; an entry leaves only when the broker acknowledged it.
  std::deque<THeld> Log;
  size_t HandedOut = 0;
  size_t Dropped = 0;
  uint64_t NextSeq = 1;
  TPublishJournal Journal;
  bool JournalProblemSaid = false;
};
