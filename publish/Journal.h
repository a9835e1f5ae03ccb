// The journal of log messages the broker has not acknowledged yet: a small
// append-only file beside the settings file, so that held messages outlive
// the program (clean exit, SIGTERM, a crash or SIGKILL) and are delivered
// after the next start.
//
// Each record carries a checksum: a record cut short by a kill, or garbled,
// ends the readable part of the file and is dropped, never delivered. A
// message is written and synced before it is handed on; its "done" record
// (acknowledged, or dropped past the bound) is only written, not synced, so
// an operating-system crash may bring back a message the broker already had.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TPublishJournal {
public:
  struct TEntry {
    uint64_t Seq = 0;
    QByteArray Payload;
  };

  TPublishJournal() = default;
  TPublishJournal(const TPublishJournal &) = delete;
  TPublishJournal &operator=(const TPublishJournal &) = delete;
  ~TPublishJournal() { Close(); }

  // Reads what an earlier run left (in order; a torn or garbled tail is
  // dropped), writes the file again with those messages only and keeps it
  // open for appending. False, with Error set, when it cannot be used.
  bool Open(const std::string &path, std::vector<TEntry> &pending);
  bool IsOpen() const { return File.isOpen(); }
  // The message is on disk when this returns true.
  bool Add(uint64_t seq, const QByteArray &payload);
  // Acknowledged by the broker, or dropped: not delivered after a restart.
  bool Done(uint64_t seq);
  // Leaves the file; an empty journal is removed.
  void Close();

  uint64_t NextSeq() const { return Next; }
  size_t Pending() const { return Live.size(); }
  const QString &Error() const { return LastError; }

  // The records past which the file is written anew with the pending ones.
  static constexpr size_t CompactAfter = 256;

private:
  bool Append(char type, uint64_t seq, const QByteArray &payload, bool sync);
  bool Rewrite();
  bool Fail(const QString &what);

  std::string Path;
  QFile File;
  std::map<uint64_t, QByteArray> Live;
  size_t DoneRecords = 0;
  uint64_t Next = 1;
  QString LastError;
};

// The journal beside a settings file: ostrelle.ini -> ostrelle.mqtt-journal.
std::string PublishJournalPath(const std::string &settingsPath);
