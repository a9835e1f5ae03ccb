// The journal of held MQTT log messages as the program meets it on disk,
// with a real mosquitto broker: messages that outlive a kill, records torn
// or damaged, more messages than the bound, names that are no regular file,
// and a disk that is full, read-only or has something in the way, each said
// in one line with its cause.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BrokerFixture.h"
#include "PublishHelpers.h"
#include "publish/Journal.h"
#include "publish/Payloads.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

namespace {

constexpr const char *ChildJournal = "OSTRELLE_TEST_JOURNAL";
constexpr const char *ChildPort = "OSTRELLE_TEST_PORT";
constexpr const char *ChildMessages = "OSTRELLE_TEST_MESSAGES";

// The journal an earlier run leaves with the messages of periods from … to-1
// waiting.
bool WriteJournal(const QString &path, int from, int to) {
  TPublishJournal j;
  std::vector<TPublishJournal::TEntry> none;
  if (!j.Open(path.toStdString(), none, TPublisher::HeldBound))
    return false;
  for (int n = from; n < to; ++n)
    if (!j.Add(uint64_t(n + 1), LogPayload(Period(n))))
      return false;
  return true;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file system of its own, small enough to fill (tmpfs); mounting one
// needs the super-user.
class TSmallDisk {
public:
  explicit TSmallDisk(int kib) {
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    Mounted = Dir.isValid() &&
              ::mount("tmpfs", Where().constData(), "tmpfs", 0, options.constData()) == 0;
  }
  ~TSmallDisk() {
    if (Mounted)
      ::umount2(Where().constData(), MNT_DETACH);
  }
  QString FilePath(const QString &name) const { return Dir.filePath(name); }
  // A file takes every byte left.
  bool Fill() {
    const int fd = ::open(Filler().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    const QByteArray block(4096, 'x');
    for (qsizetype size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.constData(), size_t(size)) == size) {
      }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void Free() { ::unlink(Filler().constData()); }
  bool ReadOnly() {
    return ::mount(nullptr, Where().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  bool Mounted = false;

private:
  QByteArray Where() const { return QFile::encodeName(Dir.path()); }
  QByteArray Filler() const { return QFile::encodeName(Dir.filePath("filler")); }
  QTemporaryDir Dir;
};

} // namespace

class TestPublishJournal : public QObject {
  Q_OBJECT

  std::unique_ptr<TReportRecorder> Said; // during each case

  // What was said of the journal (lines about the broker come and go with
  // the test's timing).
  std::vector<QString> JournalReports() {
    std::vector<QString> lines;
    for (const QString &r : Said->Now())
      if (r.contains(QStringLiteral("送信待ちログ")))
        lines.push_back(r);
    return lines;
  }
  QString JournalReportsText() {
    QStringList lines;
    for (const QString &r : JournalReports())
      lines << r;
    return lines.join('\n');
  }

private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsSet(ChildJournal)) {
      // The program to be killed: log messages held while the broker is
      // down, then it says its lines on standard output until its end.
      SetPublishReportHook([](const QString &text) {
        std::printf("said: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
      });
      TPublishSettings s = Local(qEnvironmentVariableIntValue(ChildPort), "kill");
      s.Journal = qEnvironmentVariable(ChildJournal).toStdString();
      const int messages = qEnvironmentVariableIsSet(ChildMessages)
                               ? qEnvironmentVariableIntValue(ChildMessages)
                               : 5;
      static TPublisher publisher(s);
      for (int n = 0; n < messages; ++n)
        publisher.PeriodEnded(Period(n));
      std::printf("held %zu\n", publisher.Held());
      std::fflush(stdout);
      for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    QVERIFY2(QFile::exists("/usr/sbin/mosquitto"), "the mosquitto broker is not installed");
  }
  void init() { Said = std::make_unique<TReportRecorder>(); }
  void cleanup() { Said.reset(); }

  // Killed while the broker was down with messages held: the next start
  // delivers them once, in order, before the new ones, also past a record
  // the kill tore.
  void heldMessagesOutliveAKill() {
    TBroker broker;
    QVERIFY(broker.Start());
    auto sub = std::make_unique<TSubscriber>(broker.Port, "kill/log", "kill-subscriber");
    QTRY_VERIFY_WITH_TIMEOUT(sub->Ready(), 20000);
    broker.Stop();

    QTemporaryDir dir;
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildJournal, journal);
    env.insert(ChildPort, QString::number(broker.Port));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("held 5"), 20000);
    child.kill();
    QVERIFY(child.waitForFinished(20000));
    // A record cut short, as a kill in the middle of a write leaves it.
    QFile torn(journal);
    QVERIFY(torn.open(QIODevice::Append));
    torn.write(QByteArray("A\x06\0\0\0\0\0\0\0\x40\0\0\0{\"start\"", 21));
    torn.close();

    // Read back while the broker is still away, so none has gone yet.
    TPublishSettings s = Local(broker.Port, "kill");
    s.Journal = journal.toStdString();
    auto publisher = std::make_unique<TPublisher>(s);
    QCOMPARE(publisher->Held(), size_t(5));
    QVERIFY(broker.Restart());
    publisher->PeriodEnded(Period(5));
    publisher->PeriodEnded(Period(6));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(sub->Payloads("kill/log")), LineRange(0, 7), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Held(), size_t(0), 20000);
    publisher.reset();
    QVERIFY(!QFile::exists(journal)); // nothing left to deliver
    QCOMPARE(Lines(sub->Payloads("kill/log")), LineRange(0, 7));
  }

  void journalBesideTheSettingsFile() {
    QTemporaryDir dir;
    QFile f(dir.filePath("meter.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[MQTT]\nHost=b\n");
    f.close();
    const std::optional<TPublishSettings> s =
        ReadPublishSettings(TIniFile(f.fileName().toStdString()));
    QVERIFY(s);
    QCOMPARE(QString::fromStdString(s->Journal), dir.filePath("meter.mqtt-journal"));
  }

  // A journal reached through a symbolic link (kept on another disk, say)
  // is written where the link leads; the link stays.
  void journalThroughALink() {
    QTemporaryDir dir, elsewhere;
    const QString target = elsewhere.filePath("kept.mqtt-journal");
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    QVERIFY(WriteJournal(target, 0, 2));
    QVERIFY(QFile::link(target, journal));
    {
      TPublishJournal j;
      std::vector<TPublishJournal::TEntry> entries;
      QVERIFY(j.Open(journal.toStdString(), entries, TPublisher::HeldBound));
      QCOMPARE(entries.size(), size_t(2));
      QVERIFY(j.Add(3, LogPayload(Period(2))));
    }
    QVERIFY(QFileInfo(journal).isSymLink());
    TPublishJournal j;
    std::vector<TPublishJournal::TEntry> entries;
    QVERIFY(j.Open(target.toStdString(), entries, TPublisher::HeldBound));
    QCOMPARE(entries.size(), size_t(3));
  }

  // Whatever a kill leaves at the end of the file is dropped, never read
  // as a message; what comes before stays. The file is mended at once: a
  // message written after it is read back, and the damage is not met again.
  void journalTornTail_data() {
    QTest::addColumn<int>("cut");  // bytes taken off the end
    QTest::addColumn<int>("flip"); // byte changed, counted from the end; 0 none
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("skipped"); // damaged records counted; a record cut short is not
    QTest::newRow("whole") << 0 << 0 << 3 << 0;
    QTest::newRow("checksum cut") << 2 << 0 << 2 << 0;
    QTest::newRow("payload cut") << 10 << 0 << 2 << 0;
    QTest::newRow("header cut") << 30 << 0 << 2 << 0;
    QTest::newRow("payload garbled") << 0 << 8 << 2 << 1;
    QTest::newRow("sequence number garbled") << 0 << 30 << 2 << 1;
    // A length reaching past the end reads as a record cut short.
    QTest::newRow("length garbled") << 0 << 28 << 2 << 0;
  }
  void journalTornTail() {
    QFETCH(int, cut);
    QFETCH(int, flip);
    QFETCH(int, pending);
    QFETCH(int, skipped);
    QTemporaryDir dir;
    const std::string path = dir.filePath("j").toStdString();
    {
      TPublishJournal j;
      std::vector<TPublishJournal::TEntry> none;
      QVERIFY(j.Open(path, none, TPublisher::HeldBound));
      QVERIFY(none.empty());
      for (uint64_t seq = 1; seq <= 3; ++seq)
        QVERIFY(j.Add(seq, QByteArray(20, char('a' + seq))));
    } // left with messages: kept
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    data.chop(cut);
    if (flip)
      data[data.size() - flip] = char(data[data.size() - flip] ^ 0x5A);
    f.resize(0);
    f.write(data);
    f.close();

    const QByteArray after("written after the damage");
    for (int round = 0; round < 2; ++round) { // read again: the file was mended
      TPublishJournal j;
      std::vector<TPublishJournal::TEntry> entries;
      QVERIFY(j.Open(path, entries, TPublisher::HeldBound));
      QCOMPARE(int(j.SkippedAtOpen()), round == 0 ? skipped : 0);
      QCOMPARE(int(entries.size()), pending + round);
      for (int i = 0; i < pending; ++i) {
        QCOMPARE(entries[i].Seq, uint64_t(i + 1));
        QCOMPARE(entries[i].Payload, QByteArray(20, char('a' + i + 1)));
      }
      QCOMPARE(j.NextSeq(), uint64_t(pending + round + 1));
      if (round == 0)
        QVERIFY(j.Add(j.NextSeq(), after));
      else
        QCOMPARE(entries.back().Payload, after);
    }
  }

  // Delivered messages do not pile up in the file.
  void journalStaysSmall() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("j").toStdString();
    TPublishJournal j;
    std::vector<TPublishJournal::TEntry> none;
    QVERIFY(j.Open(path, none, TPublisher::HeldBound));
    const QByteArray payload(200, 'x');
    qint64 largest = 0;
    for (uint64_t seq = 1; seq <= 3000; ++seq) {
      QVERIFY(j.Add(seq, payload));
      if (seq > 2)
        QVERIFY(j.Done(seq - 2)); // two always pending
      largest = std::max(largest, QFileInfo(QString::fromStdString(path)).size());
    }
    // The done records and their messages go at every compaction.
    QVERIFY2(largest < qint64(2 * TPublishJournal::CompactAfter * (payload.size() + 40)),
             qPrintable(QString::number(largest)));
    j.Close();
    std::vector<TPublishJournal::TEntry> left;
    TPublishJournal again;
    QVERIFY(again.Open(path, left, TPublisher::HeldBound));
    QCOMPARE(left.size(), size_t(2));
    QCOMPARE(left[0].Seq, uint64_t(2999));
  }

  // A file that is not a journal is neither read nor overwritten.
  void foreignFileLeftAlone() {
    QTemporaryDir dir;
    QFile f(dir.filePath("j"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Window]\nTop=1\n");
    f.close();
    TPublishJournal j;
    std::vector<TPublishJournal::TEntry> entries;
    QVERIFY(!j.Open(f.fileName().toStdString(), entries, TPublisher::HeldBound));
    QVERIFY(!j.Error().isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Window]\nTop=1\n"));
  }

  // A FIFO, a device or a folder where the journal should be is refused
  // before anything is read from it (a FIFO would block the start for good,
  // /dev/zero would never end), said once and left as it is; this run's
  // messages are delivered all the same.
  void notARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "device";
    QTest::newRow("folder") << "folder";
  }
  void notARegularFile() {
    QFETCH(QString, kind);
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "odd/log");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    QTemporaryDir dir;
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    const QByteArray name = QFile::encodeName(journal);
    if (kind == "fifo")
      QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    else if (kind == "device")
      QVERIFY(QFile::link("/dev/zero", journal));
    else
      QVERIFY(QDir().mkdir(journal));
    const auto unchanged = [&] {
      struct stat st {};
      if (::lstat(name.constData(), &st) != 0)
        return false;
      if (kind == "fifo")
        return S_ISFIFO(st.st_mode);
      if (kind == "device")
        return S_ISLNK(st.st_mode) && QFileInfo(journal).symLinkTarget() == "/dev/zero";
      return S_ISDIR(st.st_mode);
    };

    TPublishSettings s = Local(broker.Port, "odd");
    s.Journal = journal.toStdString();
    // Made on a thread of its own, so that a start that blocks fails here.
    std::unique_ptr<TPublisher> publisher;
    std::atomic<bool> made{false};
    std::thread maker([&] {
      publisher = std::make_unique<TPublisher>(s);
      made = true;
    });
    for (int i = 0; i < 100 && !made; ++i)
      QTest::qWait(100);
    const bool inTime = made;
    if (!inTime && kind == "fifo") {
      // A writer lets it go on, so that the test fails instead of hanging.
      const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0)
        ::close(writer);
    } else if (!inTime) {
      qFatal("the publisher did not start within 10 s: the journal held it up");
    }
    maker.join();
    QVERIFY2(inTime, "the publisher did not start within 10 s: the journal held it up");
    QCOMPARE(publisher->Held(), size_t(0));
    publisher->PeriodEnded(Period(0));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(sub.Payloads("odd/log")), LineRange(0, 1), 20000);
    publisher.reset();
    QVERIFY(unchanged());
    const std::vector<QString> said = JournalReports();
    QCOMPARE(said.size(), size_t(1));
    QVERIFY2(said[0].contains(QDir::toNativeSeparators(journal)) &&
                 said[0].contains(QStringLiteral("通常のファイルではありません")),
             qPrintable(said[0]));
  }

  // A damaged record is skipped and the intact ones after it are
  // delivered; how many were skipped is said once.
  void damagedRecords_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<std::vector<std::string>>("delivered");
    std::vector<std::string> allBut49 = LineRange(0, 49);
    for (const std::string &line : LineRange(50, 100))
      allBut49.push_back(line);
    QTest::newRow("one byte in the middle") << "flip" << allBut49;
    QTest::newRow("garbage after the first line") << "garbage" << std::vector<std::string>{};
  }
  void damagedRecords() {
    QFETCH(QString, damage);
    QFETCH(std::vector<std::string>, delivered);
    QTemporaryDir dir;
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    QVERIFY(WriteJournal(journal, 0, 100));
    QByteArray data = ReadAll(journal);
    if (damage == "flip") {
      const qsizetype at = data.indexOf("\"line 49\"");
      QVERIFY(at > 0);
      data[at + 3] = char(data[at + 3] ^ 0x20);
    } else {
      data = data.left(data.indexOf('\n') + 1) + QByteArray("not a record, ").repeated(20);
    }
    QFile f(journal);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();

    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "damaged/log");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    TPublishSettings s = Local(broker.Port, "damaged");
    s.Journal = journal.toStdString();
    auto publisher = std::make_unique<TPublisher>(s);
    QCOMPARE(publisher->Held(), delivered.size());
    publisher->PeriodEnded(Period(100)); // after them
    delivered.push_back("line 100");
    QTRY_VERIFY2_WITH_TIMEOUT(Lines(sub.Payloads("damaged/log")) == delivered,
                              qPrintable(Joined(Lines(sub.Payloads("damaged/log")))), 30000);
    const std::vector<QString> said = JournalReports();
    QCOMPARE(said.size(), size_t(1));
    QVERIFY2(said[0].contains(QDir::toNativeSeparators(journal)) &&
                 said[0].contains(QStringLiteral("壊れた記録 1 件")),
             qPrintable(said[0]));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Held(), size_t(0), 20000);
    publisher.reset();
    QVERIFY(!QFile::exists(journal)); // nothing left to deliver
  }

  // A journal with more messages than a week of lines (written by another
  // program, say): the oldest go, said once, and the newest are delivered.
  void moreThanTheBound() {
    // In memory where the system offers it: every message is synced.
    QTemporaryDir dir((QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                      "/ostrelle-test-XXXXXX");
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    const int extra = 5;
    QVERIFY(WriteJournal(journal, 0, int(TPublisher::HeldBound) + extra));
    TPublishSettings s = Local(FreeLoopbackPort(), "many"); // no broker: all stay held
    s.Journal = journal.toStdString();
    TPublisher publisher(s);
    QCOMPARE(publisher.Held(), TPublisher::HeldBound);
    const std::vector<QString> said = JournalReports();
    QCOMPARE(said.size(), size_t(1));
    QVERIFY2(said[0].contains(QString::number(TPublisher::HeldBound)) &&
                 said[0].contains(QStringLiteral("古い %1 件").arg(extra)),
             qPrintable(said[0]));
    const std::vector<std::string> held = Lines(publisher.TakeHeld());
    QCOMPARE(held.front(), "line " + std::to_string(extra));
    QCOMPARE(held.back(), "line " + std::to_string(TPublisher::HeldBound + extra - 1));
  }

  // A file far larger than a journal of that many messages can be is read
  // only up to that size, which is said; reading it takes no more memory
  // than a record.
  void readUpToTheLimit() {
    QTemporaryDir dir;
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    QVERIFY(WriteJournal(journal, 0, 1));
    QFile f(journal);
    QVERIFY(f.open(QIODevice::Append));
    const QByteArray zeros(1024 * 1024, '\0');
    for (int i = 0; i < 8; ++i)
      QCOMPARE(f.write(zeros), zeros.size());
    f.close();
    TPublishJournal j;
    std::vector<TPublishJournal::TEntry> entries;
    QVERIFY(j.Open(journal.toStdString(), entries, 1)); // a bound of 1: a few MiB
    QCOMPARE(entries.size(), size_t(1));
    QVERIFY(j.CutAtOpen());
    const QString said = j.OpenReport().join('\n'); // the zeros are damage, too
    QVERIFY2(said.contains(QStringLiteral("先頭の 3 MiB")), qPrintable(said));
    QVERIFY(QFileInfo(journal).size() < 1024); // mended: the message only
  }

  // A journal that can be read but not written: its messages are still
  // delivered in this run, before the new ones, and why it cannot be
  // written is said once.
  void readOnlyJournal() {
    TSmallDisk disk(256);
    if (!disk.Mounted)
      QSKIP("needs the super-user, to mount a file system of its own");
    const QString journal = disk.FilePath("ostrelle.mqtt-journal");
    QVERIFY(WriteJournal(journal, 0, 5));
    QVERIFY(disk.ReadOnly());
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "ro/log");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    TPublishSettings s = Local(broker.Port, "ro");
    s.Journal = journal.toStdString();
    TPublisher publisher(s);
    QCOMPARE(publisher.Held(), size_t(5));
    publisher.PeriodEnded(Period(5));
    publisher.PeriodEnded(Period(6));
    QTRY_VERIFY2_WITH_TIMEOUT(Lines(sub.Payloads("ro/log")) == LineRange(0, 7),
                              qPrintable(Joined(Lines(sub.Payloads("ro/log")))), 30000);
    const std::vector<QString> said = JournalReports();
    QCOMPARE(said.size(), size_t(1));
    QVERIFY2(said[0].contains(QDir::toNativeSeparators(journal)) &&
                 said[0].contains(QStringLiteral("読み取り専用の場所です")),
             qPrintable(said[0]));
  }

  // The disk fills while the broker acknowledges what was held: said once,
  // with the cause. Once there is room again the file is written anew, said
  // too, so that a start after a kill sends nothing the broker already had.
  void diskFullThenFree() {
    TSmallDisk disk(512);
    if (!disk.Mounted)
      QSKIP("needs the super-user, to mount a file system of its own");
    TBroker broker;
    QVERIFY(broker.Start());
    auto sub = std::make_unique<TSubscriber>(broker.Port, "kill/log", "full-subscriber");
    QTRY_VERIFY_WITH_TIMEOUT(sub->Ready(), 20000);
    sub.reset(); // its session keeps what comes while it is away
    broker.Stop();

    // More done records than the file's last page has room for, and a
    // compaction among them.
    const int messages = 300;
    const QString journal = disk.FilePath("ostrelle.mqtt-journal");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildJournal, journal);
    env.insert(ChildPort, QString::number(broker.Port));
    env.insert(ChildMessages, QString::number(messages));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    const auto said = [&child, &out] {
      out += child.readAllStandardOutput();
      return QString::fromUtf8(out);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said().contains(QStringLiteral("held %1").arg(messages)), 30000);
    QVERIFY(disk.Fill());
    QVERIFY(broker.Restart());
    sub = std::make_unique<TSubscriber>(broker.Port, "kill/log", "full-subscriber");
    QTRY_COMPARE_WITH_TIMEOUT(sub->Payloads("kill/log").size(), size_t(messages), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT(said().contains(QStringLiteral("ディスクに空きがありません")),
                              qPrintable(said()), 20000);
    disk.Free();
    QTRY_VERIFY2_WITH_TIMEOUT(said().contains(QStringLiteral("再び書き込めます")),
                              qPrintable(said()), 30000);
    qInfo("%s", qPrintable(said()));
    QCOMPARE(said().count(QStringLiteral("送信待ちログを記録するファイル")), 2);
    child.kill();
    QVERIFY(child.waitForFinished(20000));

    TPublishSettings s = Local(broker.Port, "kill");
    s.Journal = journal.toStdString();
    TPublisher next(s);
    QCOMPARE(next.Held(), size_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(next.BrokerConnected(), 20000);
    QTest::qWait(2000);
    QCOMPARE(Lines(sub->Payloads("kill/log")), LineRange(0, messages));
  }

  // A compaction whose new file cannot be made is said once, with the
  // cause; the messages still go to the file, and once a compaction works
  // again that is said too.
  void compactionThatFails() {
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port, "compact/log");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    QTemporaryDir dir;
    const QString journal = dir.filePath("ostrelle.mqtt-journal");
    TPublishSettings s = Local(broker.Port, "compact");
    s.Journal = journal.toStdString();
    TPublisher publisher(s);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.BrokerConnected(), 20000);
    // A folder where the compaction writes its new file.
    QVERIFY(QDir().mkpath(journal + ".new/in the way"));
    const int messages = int(TPublishJournal::CompactAfter) + 10;
    for (int n = 0; n < messages; ++n)
      publisher.PeriodEnded(Period(n));
    QTRY_VERIFY2_WITH_TIMEOUT(Lines(sub.Payloads("compact/log")) == LineRange(0, messages),
                              qPrintable(Joined(Lines(sub.Payloads("compact/log")))), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!JournalReports().empty(), 20000);
    QVERIFY2(JournalReports()[0].contains(QStringLiteral("書き直せません")) &&
                 JournalReports()[0].contains(QStringLiteral("同じ名前のフォルダがあります")),
             qPrintable(JournalReports()[0]));
    QVERIFY(QDir(journal + ".new").removeRecursively());
    QTRY_VERIFY2_WITH_TIMEOUT(JournalReports().size() == 2, qPrintable(JournalReportsText()),
                              20000);
    QVERIFY2(JournalReports()[1].contains(QStringLiteral("再び書き込めます")),
             qPrintable(JournalReports()[1]));
  }
};

QTEST_MAIN(TestPublishJournal)
#include "tst_publish_journal.moc"
