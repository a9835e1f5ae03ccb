#include "publish/Journal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>

#include "publish/JournalFile.h"
#include "settings/IniFile.h"

#ifndef _WIN32
#include <cerrno>
#endif

namespace {

constexpr char Magic[] = "OSTRELLE-MQTT-JOURNAL-1\n";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr char AddRecord = 'A';
constexpr char DoneRecord = 'D';
constexpr qsizetype HeaderSize = 1 + 8 + 4; // type, sequence number, length
constexpr qsizetype LargestRecord = HeaderSize + TPublishJournal::MaxPayload + 4;
constexpr qsizetype Chunk = 64 * 1024;

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

uint32_t Crc32(const char *data, qsizetype size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (qsizetype i = 0; i < size; ++i)
    crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutLittle(QByteArray &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetLittle(const char *in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint64_t(static_cast<uint8_t>(in[i])) << (8 * i);
  return value;
}

QByteArray Record(char type, uint64_t seq, const QByteArray &payload) {
  QByteArray r;
  r.reserve(HeaderSize + payload.size() + 4);
  r.append(type);
  PutLittle(r, seq, 8);
  PutLittle(r, static_cast<uint64_t>(payload.size()), 4);
  r.append(payload);
  PutLittle(r, Crc32(r.constData(), r.size()), 4);
  return r;
}

enum class TCheck { Whole, CutShort, Damaged };

// The record at 'r', of which 'available' bytes are there.
TCheck CheckRecord(const char *r, qsizetype available, qsizetype &size) {
  if (r[0] != AddRecord && r[0] != DoneRecord)
    return TCheck::Damaged;
  if (available < HeaderSize)
    return TCheck::CutShort;
  const uint32_t length = static_cast<uint32_t>(GetLittle(r + 9, 4));
  if (length > TPublishJournal::MaxPayload || (r[0] == DoneRecord && length != 0))
    return TCheck::Damaged;
  size = HeaderSize + qsizetype(length) + 4;
  if (available < size)
    return TCheck::CutShort;
  if (Crc32(r, size - 4) != static_cast<uint32_t>(GetLittle(r + size - 4, 4)))
    return TCheck::Damaged;
  return TCheck::Whole;
}

// The file read a piece at a time, up to a limit: never more than a piece
// and a record of it in memory.
class TStream {
public:
  TStream(TRegularFileReader &file, qint64 limit) : File(file), Left(limit) {}
  // How many bytes are there from the current place: at least n, unless
  // the file, or what may be read of it, ends first.
  qsizetype Have(qsizetype n) {
    if (Buffer.size() - At >= n || Ended)
      return Buffer.size() - At;
    Buffer.remove(0, At);
    At = 0;
    while (Buffer.size() < n && !Ended) {
      const qsizetype want = std::min<qint64>(std::max(n - Buffer.size(), Chunk), Left);
      if (want == 0) {
        // Past the limit: is there more?
        char probe;
        Cut = File.Read(&probe, 1) > 0;
        Ended = true;
        break;
      }
      const qsizetype old = Buffer.size();
      Buffer.resize(old + want);
      const int64_t got = File.Read(Buffer.data() + old, want);
      Buffer.resize(old + std::max<int64_t>(got, 0));
      if (got <= 0) {
        Failed = got < 0;
        Ended = true;
      }
      Left -= std::max<int64_t>(got, 0);
    }
    return Buffer.size() - At;
  }
  const char *Here() const { return Buffer.constData() + At; }
  void Skip(qsizetype n) { At += n; }

  bool Failed = false; // a read failed
  bool Cut = false;    // there was more than the limit

private:
  TRegularFileReader &File;
  qint64 Left;
  QByteArray Buffer;
  qsizetype At = 0;
  bool Ended = false;
};

QString WriteCause(int systemError) {
  switch (WriteProblemOf(systemError)) {
  case TWriteProblem::NoSpace:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "ディスクに空きがありません"));
  case TWriteProblem::NotPermitted:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "書き込む権限がありません"));
  case TWriteProblem::ReadOnly:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "読み取り専用の場所です"));
  case TWriteProblem::FolderInTheWay:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "同じ名前のフォルダがあります"));
  case TWriteProblem::NoFolder:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "フォルダがありません"));
  case TWriteProblem::TooLarge:
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "ファイルが大きすぎます"));
  case TWriteProblem::Other:
    break;
  }
  return Tr(QT_TRANSLATE_NOOP("TPublisher", "システムエラー %1")).arg(systemError);
}

QString ReadCause(int systemError) {
#ifndef _WIN32
  if (systemError == EACCES || systemError == EPERM)
    return Tr(QT_TRANSLATE_NOOP("TPublisher", "読む権限がありません"));
#endif
  return Tr(QT_TRANSLATE_NOOP("TPublisher", "システムエラー %1")).arg(systemError);
}

} // namespace

std::string PublishJournalPath(const std::string &settingsPath) {
  const QFileInfo info(ToQString(settingsPath));
  return FromQString(info.absoluteDir().filePath(info.completeBaseName() + ".mqtt-journal"));
}

QString TPublishJournal::Name() const {
  return QDir::toNativeSeparators(ToQString(Path));
}

bool TPublishJournal::Refuse(const QString &why) {
  State = TState::Refused;
  Live.clear();
  LastError = Tr(QT_TRANSLATE_NOOP("TPublisher",
                                   "MQTT の送信待ちログを記録するファイルを使えません（%1: %2）"))
                  .arg(Name(), why);
  return false;
}

void TPublishJournal::Break(int systemError) {
  File.Close();
  State = TState::Broken;
  CompactionFailed = false;
  LastError = Tr(QT_TRANSLATE_NOOP("TPublisher",
                                   "MQTT の送信待ちログを記録するファイルに書き込めません（%1: "
                                   "%2）。書き込めるようになるまで試し続けます"))
                  .arg(Name(), WriteCause(systemError));
}

QString TPublishJournal::RecoveredReport() const {
  return Tr(QT_TRANSLATE_NOOP("TPublisher",
                              "MQTT の送信待ちログを記録するファイルに再び書き込めます（%1）"))
      .arg(Name());
}

QStringList TPublishJournal::OpenReport() const {
  QStringList lines;
  if (Cut)
    lines << Tr(QT_TRANSLATE_NOOP(
                    "TPublisher",
                    "MQTT の送信待ちログ（%1）が大きすぎるため、先頭の %2 MiB だけを読みました"))
                 .arg(Name())
                 .arg(ReadLimit / (1024 * 1024));
  if (Skipped != 0)
    lines << Tr(QT_TRANSLATE_NOOP("TPublisher",
                                  "MQTT の送信待ちログ（%1）の壊れた記録 %2 件を飛ばしました"))
                 .arg(Name())
                 .arg(Skipped);
  if (Dropped != 0)
    lines << Tr(QT_TRANSLATE_NOOP("TPublisher", "MQTT の送信待ちログ（%1）が上限の %2 "
                                                "件を超えていたため、古い %3 件を捨てました"))
                 .arg(Name())
                 .arg(Bound)
                 .arg(Dropped);
  return lines;
}

bool TPublishJournal::Open(const std::string &path, std::vector<TEntry> &pending, size_t bound) {
  Close();
  Path = path;
  State = TState::Broken; // until written anew below
  Live.clear();
  DoneRecords = 0;
  Next = 1;
  LastError.clear();
  CompactionFailed = false;
  Dropped = Skipped = 0;
  Cut = false;
  Bound = bound;
  // A journal of 'bound' messages holds at most about as many done records
  // and twice as many add records between two compactions.
  ReadLimit = MagicSize + 3 * qint64(std::max(bound, CompactAfter)) * LargestRecord;
  if (!Read(pending))
    return false;
  // Written anew: a torn tail, damaged records and the done records go now.
  Rewrite();
  return true;
}

bool TPublishJournal::Read(std::vector<TEntry> &pending) {
  TRegularFileReader file;
  switch (file.Open(Path)) {
  case TRegularFileReader::Absent:
    return true;
  case TRegularFileReader::NotRegular:
    return Refuse(Tr(QT_TRANSLATE_NOOP("TPublisher", "通常のファイルではありません")));
  case TRegularFileReader::Failed:
    return Refuse(ReadCause(file.Error()));
  case TRegularFileReader::Opened:
    break;
  }
  TStream in(file, ReadLimit);
  const qsizetype start = in.Have(MagicSize);
  if (in.Failed)
    return Refuse(ReadCause(file.Error()));
  if (start == 0)
    return true; // empty: as good as none
  // Not ours (or not even its first line made it to disk): left alone.
  if (start < MagicSize || QByteArray::fromRawData(in.Here(), MagicSize) != Magic)
    return Refuse(Tr(QT_TRANSLATE_NOOP("TPublisher", "形式が違います")));
  in.Skip(MagicSize);
  bool damaged = false;  // in a stretch of bytes that is no record
  bool cutShort = false; // and that stretch began as a record cut short
  for (;;) {
    const qsizetype available = in.Have(LargestRecord);
    if (available == 0)
      break;
    qsizetype size = 0;
    const TCheck check = CheckRecord(in.Here(), available, size);
    if (check != TCheck::Whole) {
      // Resynchronise: the next whole record may start at any byte.
      if (!damaged)
        cutShort = check == TCheck::CutShort;
      damaged = true;
      in.Skip(1);
      continue;
    }
    if (damaged)
      ++Skipped;
    damaged = false;
    const char *r = in.Here();
    const uint64_t seq = GetLittle(r + 1, 8);
    if (r[0] == AddRecord) {
      Live[seq] = QByteArray(r + HeaderSize, size - HeaderSize - 4);
      if (Live.size() > Bound) {
        Live.erase(Live.begin()); // the oldest
        ++Dropped;
      }
    } else {
      Live.erase(seq);
    }
    Next = std::max(Next, seq + 1);
    in.Skip(size);
  }
  if (in.Failed)
    return Refuse(ReadCause(file.Error()));
  // A record cut short at the very end is what a kill in the middle of a
  // write leaves; anything else there is damage.
  if (damaged && !cutShort)
    ++Skipped;
  Cut = in.Cut;
  for (const auto &[seq, payload] : Live)
    pending.push_back({seq, payload});
  return true;
}

bool TPublishJournal::RetryDue() const {
  return std::chrono::steady_clock::now() - LastTry >= std::chrono::seconds(RetrySeconds);
}

bool TPublishJournal::Rewrite() {
  LastTry = std::chrono::steady_clock::now();
  const bool wasAppending = State == TState::Appending;
  File.Close();
  QByteArray data(Magic, MagicSize);
  for (const auto &[seq, payload] : Live)
    data += Record(AddRecord, seq, payload);
  const int error = ReplaceFile(Path, data);
  if (error == 0 && File.Open(Path)) {
    File.SeekEnd();
    State = TState::Appending;
    DoneRecords = 0;
    CompactionFailed = false;
    LastError.clear();
    return true;
  }
  const int why = error != 0 ? error : File.Error();
  // A compaction that fails leaves the file as it was: appending goes on.
  if (wasAppending && error != 0 && File.Open(Path)) {
    File.SeekEnd();
    CompactionFailed = true;
    LastError = Tr(QT_TRANSLATE_NOOP("TPublisher",
                                     "MQTT の送信待ちログを記録するファイルを書き直せません（%1: "
                                     "%2）。書き直せるようになるまで試し続けます"))
                    .arg(Name(), WriteCause(why));
    return false;
  }
  Break(why);
  return false;
}

bool TPublishJournal::Append(char type, uint64_t seq, const QByteArray &payload, bool sync) {
  const QByteArray r = Record(type, seq, payload);
  // A record the disk did not take whole is taken back, so none is torn.
  if (File.Write(r.constData(), size_t(r.size())) && (!sync || File.Sync()))
    return true;
  Break(File.Error());
  return false;
}

bool TPublishJournal::Add(uint64_t seq, const QByteArray &payload) {
  if (State == TState::Closed || State == TState::Refused || payload.size() > MaxPayload)
    return false;
  Live[seq] = payload;
  Next = std::max(Next, seq + 1);
  if (State == TState::Broken)
    return RetryDue() && Rewrite();
  if (!Append(AddRecord, seq, payload, false))
    return false;
  SyncDue = true;
  return true;
}

void TPublishJournal::SyncFailed(int systemError) {
  if (State == TState::Appending)
    Break(systemError);
}

TSyncHandle TPublishJournal::SyncHandle() {
  if (!SyncDue || State != TState::Appending)
    return {};
  SyncDue = false;
  return File.SyncHandle();
}

bool TPublishJournal::Done(uint64_t seq) {
  if (State == TState::Closed || State == TState::Refused || Live.erase(seq) == 0)
    return false;
  if (State == TState::Broken)
    return RetryDue() && Rewrite();
  if (!Append(DoneRecord, seq, {}, false))
    return false;
  // Bounded: the file never holds much more than the pending messages.
  if (++DoneRecords >= std::max(CompactAfter, Live.size()) && (!CompactionFailed || RetryDue()))
    Rewrite();
  return true;
}

void TPublishJournal::Retry() {
  if ((State == TState::Broken || CompactionFailed) && RetryDue())
    Rewrite();
}

void TPublishJournal::Close() {
  if (State == TState::Closed)
    return;
  // A last try, so that a restart does not bring back what the broker has.
  if (State == TState::Broken && !Live.empty())
    Rewrite();
  const bool ours = State != TState::Refused;
  if (SyncDue && State == TState::Appending)
    File.Sync(); // the messages added last, on the disk before the program ends
  SyncDue = false;
  File.Close();
  State = TState::Closed;
  // Also when the disk is full: removing takes no room.
  if (ours && Live.empty())
    QFile::remove(ToQString(Path));
}
