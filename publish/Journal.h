// The journal of log messages the broker has not acknowledged yet: a small
// append-only file beside the settings file, so that held messages outlive
// the program (clean exit, SIGTERM, a crash or SIGKILL) and are delivered
// after the next start.
//
// Only a regular file is read: a FIFO, a device or a folder of that name is
// refused before a byte of it is read, as is a file that is not a journal,
// and either is left as it is. Reading is bounded: at most 'bound' messages
// are kept (the oldest go), and no more of the file is read than a journal
// of that many messages can take.
//
// Each record carries a checksum. A damaged record is skipped and reading
// goes on at the next whole record; a record cut short at the end, as a kill
// in the middle of a write leaves it, is dropped. The file is then written
// anew with the waiting messages only. A message is written and synced
// before it is handed on; its "done" record (acknowledged, or dropped past
// the bound) is only written, not synced, so an operating-system crash may
// bring back a message the broker already had.
//
// A write that fails (a full disk, a file system mounted read-only, ...)
// loses nothing: the messages waiting are kept in memory, and the whole file
// is written anew with them as soon as that works again, so that what the
// broker acknowledged meanwhile does not come back after a restart.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "measure/LogFile.h"

class QByteArray;

class TPublishJournal {
public:
  struct TEntry {
    uint64_t Seq = 0;
    QByteArray Payload;
  };

  // The records past which the file is written anew with the pending ones.
  static constexpr size_t CompactAfter = 256;
  // Far above any log message (a few hundred bytes); a longer one is held
  // in memory only.
  static constexpr uint32_t MaxPayload = 4096;
  // Seconds between tries to write the file anew after a write failed.
  static constexpr int RetrySeconds = 5;

  TPublishJournal() = default;
  TPublishJournal(const TPublishJournal &) = delete;
  TPublishJournal &operator=(const TPublishJournal &) = delete;
  ~TPublishJournal() { Close(); }

  // Reads what an earlier run left into 'pending' (in order, at most
  // 'bound'), writes the file anew with those messages only and keeps it
  // open for appending. False, with Error set, when the file cannot be used
  // at all; it is then left as it is. True when its messages were read,
  // also when it cannot be written right now (Error set; tried again).
  bool Open(const std::string &path, std::vector<TEntry> &pending, size_t bound);
  // The message is in the file when this returns true (it outlives a kill
  // of the program); it is on the disk once SyncHandle's handle has synced.
  bool Add(uint64_t seq, const QByteArray &payload);
  // A handle to sync what Add wrote, on another thread than this one's (the
  // sync waits for the disk); not Valid when nothing waits for a sync.
  TSyncHandle SyncHandle();
  // That sync failed: the file is written anew, as after a failed write.
  void SyncFailed(int systemError);
  // Acknowledged by the broker, or dropped: not delivered after a restart.
  // True when that is on disk.
  bool Done(uint64_t seq);
  // Writes the file anew when an earlier write failed, RetrySeconds after
  // the last try.
  void Retry();
  // Leaves the file; an empty journal is removed.
  void Close();

  uint64_t NextSeq() const { return Next; }
  size_t Pending() const { return Live.size(); }
  // Why the file cannot be used, or why writing it failed, while that
  // lasts; empty when all is well.
  const QString &Error() const { return LastError; }
  bool Refused() const { return State == TState::Refused; }
  // What Open found besides the messages: the oldest dropped past the
  // bound, damaged records skipped, a file too large to be read whole.
  size_t DroppedAtOpen() const { return Dropped; }
  size_t SkippedAtOpen() const { return Skipped; }
  bool CutAtOpen() const { return Cut; }
  // Those, in one line each.
  QStringList OpenReport() const;
  // The line that says a write failure is over.
  QString RecoveredReport() const;

private:
  enum class TState { Closed, Refused, Appending, Broken };
  bool Read(std::vector<TEntry> &pending);
  bool Refuse(const QString &why);
  bool Append(char type, uint64_t seq, const QByteArray &payload, bool sync);
  bool Rewrite();
  void Break(int systemError);
  bool RetryDue() const;
  QString Name() const;

  std::string Path;
  TState State = TState::Closed;
  TFileControl File;
  std::map<uint64_t, QByteArray> Live;
  size_t DoneRecords = 0;
  uint64_t Next = 1;
  QString LastError;
  bool CompactionFailed = false; // appending still works
  std::chrono::steady_clock::time_point LastTry;
  size_t Bound = 0;
  int64_t ReadLimit = 0; // bytes
  size_t Dropped = 0;
  size_t Skipped = 0;
  bool Cut = false;
  bool SyncDue = false; // records were added since the last SyncHandle
};

// The journal beside a settings file: ostrelle.ini -> ostrelle.mqtt-journal.
std::string PublishJournalPath(const std::string &settingsPath);
