// A deliberate data race between a thread of our own and the window's thread,
// once in a test body (under QtTest, as every test body is) and once in a
// timer's slot run by Qt Core's event dispatch (as every handler is). Built
// only in the ThreadSanitizer tree, where each case must be reported: a
// suppression or setting that hides races with the window's thread lets it
// pass quietly, and then ctest fails it (tests/CMakeLists.txt runs one case
// per entry, since the first report ends the program).
#include <QTest>
#include <QTimer>
#include <thread>

// Written by both threads with nothing ordering the writes; read afterwards
// so that the compiler keeps every write.
int RaceProbeShared = 0;

namespace {

void RaceWithThread() {
  std::thread other([] { RaceProbeShared += 1; });
  RaceProbeShared += 2;
  other.join();
}

} // namespace

class RaceProbe : public QObject {
  Q_OBJECT
private slots:
  void body() {
    RaceWithThread();
    QCOMPARE(RaceProbeShared % 3, 0);
  }

  void timer() {
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] {
      RaceWithThread();
      ran = true;
    });
    QTRY_VERIFY(ran);
    QCOMPARE(RaceProbeShared % 3, 0);
  }
};

QTEST_GUILESS_MAIN(RaceProbe)
#include "race_probe.moc"
