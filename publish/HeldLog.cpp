#include "publish/HeldLog.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

} // namespace

QString THeldLog::OpenJournal(const std::string &path) {
  std::vector<TPublishJournal::TEntry> pending;
  if (!Journal.Open(path, pending))
    return JournalFailure();
  for (TPublishJournal::TEntry &e : pending)
    Log.push_back({std::move(e.Payload), e.Seq, -1});
  NextSeq = Journal.NextSeq();
  return {};
}

// A journal that fails is said once, and the messages stay in memory.
QString THeldLog::JournalFailure() {
  if (JournalFailed || Journal.Error().isEmpty())
    return {};
  JournalFailed = true;
  return Journal.Error();
}

QString THeldLog::Hold(QByteArray payload) {
  QString report;
  const uint64_t seq = NextSeq++;
  if (Journal.IsOpen() && !Journal.Add(seq, payload))
    report = JournalFailure();
  Log.push_back({std::move(payload), seq, -1});
  while (Log.size() > Bound && HandedOut < Log.size()) {
    const auto oldest = Log.begin() + static_cast<std::ptrdiff_t>(HandedOut); // the oldest waiting
    Journal.Done(oldest->Seq);
    Log.erase(oldest);
    if (Dropped++ == 0)
      report =
          Tr(QT_TRANSLATE_NOOP(
                 "TPublisher",
                 "MQTT ブローカーに届けられないログが %1 件を超えたため、古いものから捨てます"))
              .arg(Bound);
  }
  return report;
}

void THeldLog::HandOut(size_t window,
                       const std::function<bool(const QByteArray &, int &mid)> &send) {
  while (HandedOut < Log.size() && HandedOut < window) {
    int mid = -1;
    if (!send(Log[HandedOut].Payload, mid))
      break;
    Log[HandedOut].Mid = mid;
    ++HandedOut;
  }
}

void THeldLog::Acknowledged(int mid) {
  for (size_t i = 0; i < HandedOut; ++i) {
    if (Log[i].Mid == mid) {
      Journal.Done(Log[i].Seq);
      Log.erase(Log.begin() + static_cast<std::ptrdiff_t>(i));
      --HandedOut;
      break;
    }
  }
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
  HandedOut = 0;
  return held;
}

QString THeldLog::Adopt(std::vector<QByteArray> held) {
  QString report;
  std::deque<THeld> later(Log.begin() + static_cast<std::ptrdiff_t>(HandedOut), Log.end());
  Log.resize(HandedOut);
  for (THeld &h : later)
    Journal.Done(h.Seq); // numbered again below, after the adopted ones
  for (QByteArray &payload : held) {
    const QString r = Hold(std::move(payload));
    if (!r.isEmpty())
      report = r;
  }
  for (THeld &h : later) {
    const QString r = Hold(std::move(h.Payload));
    if (!r.isEmpty())
      report = r;
  }
  return report;
}
