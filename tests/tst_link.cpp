// The wire protocol against the simulated counter, on a real pseudo-terminal
// through the serial layer: every exchange byte for byte, refusals, echoes,
// stray bytes and the order of tick messages and requests.
#include <QtTest>
#include <functional>

#include "LinkFixture.h"

namespace {
// Takes ints so that character literals, hex values and the int column 'length' can stand in one
// list without a narrowing error; each value is cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list)
    v.push_back(static_cast<uint8_t>(b));
  return v;
}
} // namespace

class TestLink : public QObject {
  Q_OBJECT

  TSimFixture Fixture;
  // One object serves all test functions. init() resets the request, revision, device type and
  // ticks; the alarm levels, averaging time, options and log data keep what the previous test
  // left, so a test that compares them first sets them or reads them from the simulator.
  TGeiger Geiger;
  // Handed to ReaderPass by reference, so the number of tries for one request survives from pass
  // to pass.
  int Attempts = 0;
  int32_t Port = 0;
  std::unique_ptr<TPortLink> Link;

  // An interval of exactly 1000 counts as "not chosen" and becomes 100 ms; 150 or 200 pass through
  // unchanged. The order matters: the link name exists only after Start, and Link needs the opened
  // port.
  void Open(TSimOptions options) {
    // Short but well above scheduling delays, so a tick never crosses a request.
    options.TickIntervalMs = options.TickIntervalMs == 1000 ? 100 : options.TickIntervalMs;
    QVERIFY(Fixture.Start(options));
    Port = PortNumberFromName(Fixture.Link);
    QCOMPARE(OpenPort(Port, 4096, 1024), 0);
    SetReadTimeout(Port, 1000);
    PurgeInput(Port);
    Link = std::make_unique<TPortLink>(Port);
  }

  // Runs reader passes until the request slot leaves 'code' (or 200 passes).
  void Serve(int32_t code) {
    // Storing the code is the whole request; ReaderPass serves it and replaces it with reqIdle or
    // reqFailed, which ends the loop. If it is still pending after 200 passes, the caller's
    // comparison of Request fails instead of the test hanging.
    Geiger.Request = code;
    for (int i = 0; i < 200 && Geiger.Request == code; ++i)
      ReaderPass(Geiger, *Link, Attempts);
  }

  // What the program sent after the last ClearTrace, in order.
  std::vector<uint8_t> Sent() { return Fixture.Received(); }

private slots:
  void init() {
    Geiger.Request = reqIdle;
    Geiger.Revision = 0;
    Geiger.DeviceType = 0;
    Geiger.Ticks.clear();
    Attempts = 0;
  }
  void cleanup() {
    // The program's side goes first and the simulated counter last, so the port is closed while
    // its other end still exists.
    ClosePort(Port);
    Link.reset();
    Fixture.Sim.reset();
  }

  void tickMessageDecodesLittleEndian() {
    const uint8_t bytes[4] = {0x10, 0x00, 0x00, 0x00};
    QCOMPARE(DecodeCount(bytes), 16u);
    const uint8_t big[4] = {0x78, 0x56, 0x34, 0x12};
    QCOMPARE(DecodeCount(big), 0x12345678u);
  }

  void exchangesByteForByte_data() {
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("length");
    QTest::newRow("Rev.1.2 sends five settings bytes") << 12 << 5;
    QTest::newRow("Rev.1.3 sends six, averaging first") << 13 << 6;
  }
  void exchangesByteForByte() {
    QFETCH(int, revision);
    QFETCH(int, length);
    TSimOptions o;
    o.Revision = static_cast<uint8_t>(revision);
    // Not 1, because 1 is what the record must show when the counter is too old to send an
    // averaging time.
    o.AverageTime = 3;
    o.AlarmLevel1 = 0x1234;
    o.AlarmLevel2 = 0x0201;
    o.Options = 5;
    o.LogRecords = {247, 300, 0xABCD};
    Open(o);

    Serve(reqIdentify);
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    QCOMPARE(int(Geiger.DeviceType), 1);
    QCOMPARE(int(Geiger.Revision), revision);
    QCOMPARE(Sent(), Bytes({'@'}));

    Fixture.Sim->ClearTrace();
    Serve(reqReadSettings);
    // Command, start 0, number of bytes. Two alarm levels of two bytes and one options byte make
    // 5; the averaging byte in front makes 6.
    QCOMPARE(Sent(), Bytes({'R', 0, length}));
    QCOMPARE(int(Geiger.AverageTime), length == 6 ? 3 : 1);
    QCOMPARE(int(Geiger.AlarmLevel1), 0x1234);
    QCOMPARE(int(Geiger.AlarmLevel2), 0x0201);
    QCOMPARE(int(Geiger.Options), 5);

    Fixture.Sim->ClearTrace();
    // All bytes differ, so a swapped pair or field shows in the trace: 0x0A0B must go out as 0x0B,
    // 0x0A.
    Geiger.AverageTime = 7;
    Geiger.AlarmLevel1 = 0x0A0B;
    Geiger.AlarmLevel2 = 0x0C0D;
    Geiger.Options = 2;
    Serve(reqWriteSettings);
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    if (length == 6)
      QCOMPARE(Sent(), Bytes({'W', 0, 6, 7, 0x0B, 0x0A, 0x0D, 0x0C, 2}));
    else
      QCOMPARE(Sent(), Bytes({'W', 0, 5, 0x0B, 0x0A, 0x0D, 0x0C, 2}));
    QCOMPARE(int(Fixture.Sim->AlarmLevel1()), 0x0A0B);
    QCOMPARE(int(Fixture.Sim->AlarmLevel2()), 0x0C0D);
    QCOMPARE(int(Fixture.Sim->Options()), 2);
    // Revision 12 has no averaging byte to write, so the simulator keeps its 3 although the record
    // says 7.
    QCOMPARE(int(Fixture.Sim->AverageTime()), length == 6 ? 7 : 3);

    Fixture.Sim->ClearTrace();
    Serve(reqReadLog);
    QCOMPARE(Sent(), Bytes({'R', 0, 0x80}));
    // The count byte is followed by two-byte records, low byte first: record 0 at countAt + 1 and
    // record 2 at countAt + 5.
    const int countAt = revision < 13 ? 5 : 7;
    QCOMPARE(int(Geiger.LogData[countAt]), 3);
    QCOMPARE(int(Geiger.LogData[countAt + 1] | Geiger.LogData[countAt + 2] << 8), 247);
    QCOMPARE(int(Geiger.LogData[countAt + 5] | Geiger.LogData[countAt + 6] << 8), 0xABCD);
  }

  void wrongIdentifyReplyFailsAndKeepsRecord() {
    TSimOptions o;
    o.WrongIdentify = true;
    Open(o);
    // Values no reply in these tests delivers; finding them unchanged proves that a bad reply was
    // not stored, not even in part.
    Geiger.DeviceType = 9;
    Geiger.Revision = 99;
    Serve(reqIdentify);
    QCOMPARE(Geiger.Request.load(), int32_t(reqFailed));
    QCOMPARE(int(Geiger.DeviceType), 9);
    QCOMPARE(int(Geiger.Revision), 99);
  }

  void refusalIsRepeatedAfterTheNextTick() {
    TSimOptions o;
    o.RefuseCount = 1;
    Open(o);
    // Set by hand because no identify request runs here; the revision decides whether 5 or 6 bytes
    // are asked for.
    Geiger.Revision = 13;
    Serve(reqReadSettings);
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    // Refused once ('R' only), then the whole exchange.
    QCOMPARE(Sent(), Bytes({'R', 'R', 0, 6}));
  }

  void refusalsAreBounded() {
    TSimOptions o;
    o.RefuseCount = 1000;
    Open(o);
    Geiger.Revision = 13;
    Serve(reqReadLog);
    QCOMPARE(Geiger.Request.load(), int32_t(reqFailed));
    // A refused try stops after the command byte, so the trace is one 'R' for each try and shows
    // the bound directly.
    QCOMPARE(Sent(), std::vector<uint8_t>(MaxRequestAttempts, 'R'));
    QCOMPARE(Attempts, 0); // the next request starts afresh
  }

  void echoMismatchRunsToTheEndThenRepeats() {
    TSimOptions o;
    o.BadEchoCount = 1;
    o.Revision = 12;
    Open(o);
    Geiger.Revision = 12;
    Geiger.AlarmLevel1 = 0x1234;
    Geiger.AlarmLevel2 = 0x0056;
    Geiger.Options = 7;
    Serve(reqWriteSettings);
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    // All eight bytes appear although an echo was wrong: the write is not broken off midway, it is
    // sent whole a second time.
    const auto once = Bytes({'W', 0, 5, 0x34, 0x12, 0x56, 0x00, 7});
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    QCOMPARE(Sent(), twice);
    QCOMPARE(int(Fixture.Sim->AlarmLevel1()), 0x1234);
  }

  void echoMismatchesAreBounded() {
    TSimOptions o;
    o.BadEchoCount = 1000;
    Open(o);
    Geiger.Revision = 13;
    Serve(reqWriteSettings);
    QCOMPARE(Geiger.Request.load(), int32_t(reqFailed));
  }

  void strayBytesAreDroppedAndTicksKeepCounting() {
    TSimOptions o;
    o.StrayBytes = 3;
    o.StartCount = 1000;
    o.Cpm = 6000;
    Open(o);
    while (Geiger.Ticks.size() < 5)
      ReaderPass(Geiger, *Link, Attempts);
    for (size_t i = 1; i < Geiger.Ticks.size(); ++i)
      QVERIFY(Geiger.Ticks[i] >= Geiger.Ticks[i - 1]);
    // The first tick may carry the start count itself, hence >=; the last must have grown, or the
    // ticks were not counting.
    QVERIFY(Geiger.Ticks.front() >= 1000);
    QVERIFY(Geiger.Ticks.back() > 1000);
  }

  void requestWaitsWhileInputIsWaiting() {
    TSimOptions o;
    o.BurstTicks = 3;
    o.TickIntervalMs = 150;
    Open(o);
    // Find the end of a burst first, so that passes line up with bursts.
    Geiger.Request = reqIdle;
    size_t served = 0;
    Geiger.Request = reqIdentify;
    for (int i = 0; i < 60 && Geiger.Request == reqIdentify; ++i) {
      ReaderPass(Geiger, *Link, Attempts);
      // Renewed after each pass, so it ends as the number of ticks read when the request was
      // served: 3 or 6 passes, 4 would mean it was served inside a burst.
      served = Geiger.Ticks.size();
    }
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    // Served only after a tick message that left no input waiting: the last
    // of a burst.
    QCOMPARE(served % 3, size_t(0));
  }

  void requestStoredDuringReadIsServedAfterTheNextTick() {
    TSimOptions o;
    o.TickIntervalMs = 200;
    Open(o);
    // Returns just after a tick, which leaves most of the 200 ms before the next one. The request
    // stored below then has to wait for exactly one more tick.
    ReaderPass(Geiger, *Link, Attempts); // aligned just after a tick
    Fixture.Sim->ClearTrace();
    const size_t before = Geiger.Ticks.size();
    Geiger.Request = reqIdentify;
    ReaderPass(Geiger, *Link, Attempts);
    QCOMPARE(Geiger.Ticks.size(), before + 1);
    QCOMPARE(Geiger.Request.load(), int32_t(reqIdle));
    QCOMPARE(Sent(), Bytes({'@'}));
  }

  void cutTickMessageIsALineFailure() {
    TSimOptions o;
    o.CutTickAfter = 1;
    Open(o);
    // Still three tick intervals, so only the cut message can run into the timeout, and the test
    // needs no full second for it.
    SetReadTimeout(Port, 300);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, {
      for (int i = 0; i < 10; ++i)
        ReaderPass(Geiger, *Link, Attempts);
    });
    QCOMPARE(Geiger.Ticks.size(), size_t(1));
  }

  void countWrapsThroughZero() {
    TSimOptions o;
    o.NearWrap = true;
    o.Cpm = 60000;
    Open(o);
    while (Geiger.Ticks.size() < 6)
      ReaderPass(Geiger, *Link, Attempts);
    // 4294967290 is six below 2^32, so the first tick lies just before the wrap and the last,
    // being smaller, lies after it.
    QVERIFY(Geiger.Ticks.front() >= 4294967290u);
    QVERIFY(Geiger.Ticks.back() < 4294967290u);
  }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
