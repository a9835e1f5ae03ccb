// One program per settings file and per log folder: a second one is refused
// and told which process holds it; a holder killed frees it at once.
#include "history/HistoryData.h"
#include "settings/OwnerLock.h"
#include "settings/SettingsRefusal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TOwnerLock::TState)

namespace {

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Another process that takes a lock and keeps it until it is killed; it may
// start a command first, as the program's schedules do.
class THolder {
public:
  ~THolder() {
    Kill();
    if (Command > 0) {
      ::kill(Command, SIGKILL);
      ::waitpid(Command, nullptr, 0);
    }
  }

  // The holder's state once it has tried.
  TOwnerLock::TState Start(bool folder, const std::string &place, bool startCommand = false) {
    Kill();
    int fds[2];
    if (::pipe(fds) != 0)
      qFatal("pipe");
    Pid = ::fork();
    if (Pid == 0) {
      ::close(fds[0]);
      TOwnerLock lock;
      const TOwnerLock::TState state = folder ? lock.TakeFolder(place) : lock.TakeFile(place);
      pid_t command = 0;
      if (startCommand) {
        // Reported once it runs: the pipe closes on exec.
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0)
          ::_exit(1);
        command = ::fork();
        if (command == 0) {
          ::execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
          ::_exit(127);
        }
        ::close(started[1]);
        char c;
        while (::read(started[0], &c, 1) > 0) {
        }
      }
      const char report[2] = {static_cast<char>(state), 0};
      if (::write(fds[1], report, 1) != 1 || ::write(fds[1], &command, sizeof command) < 0)
        ::_exit(1);
      for (;;)
        ::pause();
    }
    ::close(fds[1]);
    char state = -1;
    if (::read(fds[0], &state, 1) != 1 || ::read(fds[0], &Command, sizeof Command) < 0)
      qFatal("the holder did not report");
    ::close(fds[0]);
    return static_cast<TOwnerLock::TState>(state);
  }

  void Kill() {
    if (Pid <= 0)
      return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }

  pid_t Pid = -1;
  pid_t Command = 0; // the command it started, still running
};

} // namespace

class TestOwnerLock : public QObject {
  Q_OBJECT

private slots:
  // The first takes the lock; the second is refused and names the holder,
  // in the line the program says; once the holder is killed the lock is
  // free, and the id recorded is the new holder's.
  void secondIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings file") << "file";
    QTest::newRow("settings file through a symbolic link") << "link";
    QTest::newRow("settings file, no lock file can be made beside it") << "file itself";
    QTest::newRow("log folder") << "folder";
    QTest::newRow("log folder named with a final slash") << "folder/";
    QTest::newRow("log folder, no lock file can be made in it") << "folder itself";
  }

  void secondIsRefused() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString settings = dir.filePath("ostrelle.ini");
    QVERIFY(WriteAll(settings, "[Port]\nCOM=1\n"));
    const QString logs = dir.filePath("logs");
    QVERIFY(QDir().mkdir(logs));
    const bool folder = kind.startsWith("folder");
    QString place = folder ? logs : settings;
    QString other = place; // the way the second program names it
    if (kind == "link") {
      other = dir.filePath("link.ini");
      QVERIFY(QFile::link(settings, other));
    } else if (kind == "folder/") {
      other = logs + "/";
    } else if (kind == "file itself") {
      QVERIFY(QDir().mkdir(dir.filePath(".ostrelle.ini.lock")));
    } else if (kind == "folder itself") {
      QVERIFY(QDir().mkdir(logs + "/.ostrelle.lock"));
    }
    const auto take = [folder](TOwnerLock &lock, const QString &where) {
      return folder ? lock.TakeFolder(where.toStdString()) : lock.TakeFile(where.toStdString());
    };

    THolder first;
    QCOMPARE(first.Start(folder, place.toStdString()), TOwnerLock::TState::Taken);
    TOwnerLock second;
    QCOMPARE(take(second, other), TOwnerLock::TState::Held);
    QCOMPARE(second.Holder(), int64_t(first.Pid));
    // Also for whoever looks.
    const QString lockFile =
        QString::fromStdString(folder ? TOwnerLock::FolderLockPath(place.toStdString())
                                      : TOwnerLock::FileLockPath(place.toStdString()));
    if (!kind.endsWith("itself"))
      QCOMPARE(ReadAll(lockFile), QByteArray::number(first.Pid) + "\n");
    const QString line = OwnerLockLine(second);
    QVERIFY2(line.contains(QDir::toNativeSeparators(other)) &&
                 line.contains(QString::number(first.Pid)),
             qPrintable(line));

    first.Kill();
    QCOMPARE(take(second, other), TOwnerLock::TState::Taken);
    QVERIFY(OwnerLockLine(second).isEmpty());
    THolder third;
    QCOMPARE(third.Start(folder, place.toStdString()), TOwnerLock::TState::Held);
    second.Release();
    QCOMPARE(third.Start(folder, place.toStdString()), TOwnerLock::TState::Taken);
  }

  // A command started by the holder (a schedule's) outlives it without
  // keeping its lock.
  void commandsStartedDoNotKeepIt() {
    QTemporaryDir dir;
    THolder holder;
    QCOMPARE(holder.Start(true, dir.path().toStdString(), true), TOwnerLock::TState::Taken);
    QVERIFY(holder.Command > 0);
    holder.Kill();
    QCOMPARE(::kill(holder.Command, 0), 0); // still running
    TOwnerLock lock;
    QCOMPARE(lock.TakeFolder(dir.path().toStdString()), TOwnerLock::TState::Taken);
  }

  // A log folder that is not there yet is not made to lock it; once made,
  // its lock file is no log file to anyone listing the folder's days.
  void folderNotThereYet() {
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    TOwnerLock lock;
    QCOMPARE(lock.TakeFolder(logs.toStdString()), TOwnerLock::TState::NoFolder);
    QVERIFY(!QFileInfo::exists(logs));
    QVERIFY(OwnerLockLine(lock).isEmpty());
    QVERIFY(QDir().mkdir(logs));
    QCOMPARE(lock.TakeFolder(logs.toStdString()), TOwnerLock::TState::Taken);
    QVERIFY(WriteAll(logs + "/20261216.csv", "2026/12/16,12:00,0,2026/12/16,12:01,5,,,5.0\r\n"));
    QCOMPARE(DailyFiles(logs.toStdString()),
             std::vector<std::string>{(logs + "/20261216.csv").toStdString()});
  }
};

QTEST_GUILESS_MAIN(TestOwnerLock)
#include "tst_ownerlock.moc"
