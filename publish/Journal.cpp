#include "publish/Journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "settings/IniFile.h"

namespace {

constexpr char Magic[] = "OSTRELLE-MQTT-JOURNAL-1\n";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr char AddRecord = 'A';
constexpr char DoneRecord = 'D';
constexpr qsizetype HeaderSize = 1 + 8 + 4; // type, sequence number, length
constexpr uint32_t MaxPayload = 1 << 20;    // far above any log message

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

bool SyncToDisk(QFile &file) {
  if (!file.flush())
    return false;
#ifdef _WIN32
  return ::_commit(file.handle()) == 0;
#else
  return ::fdatasync(file.handle()) == 0;
#endif
}

QString Tr(const char *text) {
  return QCoreApplication::translate("TPublisher", text);
}

} // namespace

std::string PublishJournalPath(const std::string &settingsPath) {
  const QFileInfo info(ToQString(settingsPath));
  return FromQString(info.absoluteDir().filePath(info.completeBaseName() + ".mqtt-journal"));
}

bool TPublishJournal::Fail(const QString &what) {
  LastError = Tr(QT_TRANSLATE_NOOP("TPublisher",
                                   "MQTT の送信待ちログを記録するファイルを使えません（%1: %2）"))
                  .arg(QDir::toNativeSeparators(ToQString(Path)), what);
  File.close();
  return false;
}

bool TPublishJournal::Open(const std::string &path, std::vector<TEntry> &pending) {
  Close();
  Path = path;
  Live.clear();
  DoneRecords = 0;
  Next = 1;
  QFile in(ToQString(path));
  if (in.exists()) {
    if (!in.open(QIODevice::ReadOnly))
      return Fail(in.errorString());
    const QByteArray data = in.readAll();
    in.close();
    // Not ours (or not even its first line made it to disk): left alone
    // unless it is empty.
    if (!data.isEmpty() && !data.startsWith(QByteArray(Magic, MagicSize)))
      return Fail(Tr(QT_TRANSLATE_NOOP("TPublisher", "形式が違います")));
    qsizetype at = data.isEmpty() ? 0 : MagicSize;
    while (data.size() - at >= HeaderSize + 4) {
      const char *r = data.constData() + at;
      const char type = r[0];
      const uint64_t seq = GetLittle(r + 1, 8);
      const uint32_t size = static_cast<uint32_t>(GetLittle(r + 9, 4));
      if ((type != AddRecord && type != DoneRecord) || size > MaxPayload ||
          data.size() - at < HeaderSize + qsizetype(size) + 4)
        break; // torn or garbled: the readable part ends here
      const qsizetype body = HeaderSize + size;
      if (Crc32(r, body) != static_cast<uint32_t>(GetLittle(r + body, 4)))
        break;
      if (type == AddRecord)
        Live[seq] = QByteArray(r + HeaderSize, size);
      else
        Live.erase(seq);
      Next = std::max(Next, seq + 1);
      at += body + 4;
    }
  }
  for (const auto &[seq, payload] : Live)
    pending.push_back({seq, payload});
  // Written anew: a torn tail and the done records go now.
  return Rewrite();
}

bool TPublishJournal::Rewrite() {
  File.close();
  QSaveFile out(ToQString(Path));
  if (!out.open(QIODevice::WriteOnly))
    return Fail(out.errorString());
  QByteArray data(Magic, MagicSize);
  for (const auto &[seq, payload] : Live)
    data += Record(AddRecord, seq, payload);
  if (out.write(data) != data.size() || !out.commit()) // commit syncs to disk
    return Fail(out.errorString());
  DoneRecords = 0;
  File.setFileName(ToQString(Path));
  if (!File.open(QIODevice::WriteOnly | QIODevice::Append))
    return Fail(File.errorString());
  return true;
}

bool TPublishJournal::Append(char type, uint64_t seq, const QByteArray &payload, bool sync) {
  if (!File.isOpen())
    return false;
  const QByteArray r = Record(type, seq, payload);
  if (File.write(r) != r.size() || !(sync ? SyncToDisk(File) : File.flush()))
    return Fail(File.errorString());
  return true;
}

bool TPublishJournal::Add(uint64_t seq, const QByteArray &payload) {
  if (!File.isOpen())
    return false;
  Live[seq] = payload;
  Next = std::max(Next, seq + 1);
  return Append(AddRecord, seq, payload, true);
}

bool TPublishJournal::Done(uint64_t seq) {
  if (!File.isOpen() || Live.erase(seq) == 0)
    return false;
  if (!Append(DoneRecord, seq, {}, false))
    return false;
  // Bounded: the file never holds much more than the pending messages.
  if (++DoneRecords >= std::max(CompactAfter, Live.size()))
    return Rewrite();
  return true;
}

void TPublishJournal::Close() {
  if (!File.isOpen())
    return;
  File.close();
  if (Live.empty())
    QFile::remove(ToQString(Path));
}
