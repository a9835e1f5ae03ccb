// Per-second processing: the tick queue drain, count and dose rate, the
// status texts, the rings, and the date and number formatting they use.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include "device/Geiger.h"
#include "measure/DateTime.h"
#include "measure/Measure.h"
#include "measure/TickData.h"

using UIntList = QList<quint32>;

// Checks the per-second arithmetic of a counter display, from queued counter readings to rates,
// texts and ring buffers, with QtTest. The framework runs the private slots in order, and a slot
// whose name ends in _data fills the table for the slot of the same name, which then runs once per
// row. Queue tests feed DrainTicks, ring tests feed TTickData and compare its running results with
// sums and maxima worked out afresh, and the rest compare plain functions with fixed answers. The
// class has no fields and the tests build their objects locally, so none depends on what another
// left behind.
class TestMeasure : public QObject {
  Q_OBJECT

private slots:
  void drainTicks_data();
  void drainTicks();
  void drainTicksWhileReaderAppends();

  void countRate_data();
  void countRate();
  void doseRate_data();
  void doseRate();
  void countText();

  void nextTimerInterval_data();
  void nextTimerInterval();
  void periodEnd_data();
  void periodEnd();
  void ringSize_data();
  void ringSize();

  void ringOverwritesOldest();
  void ringQueries();
  void resetKeepsSizeOnZero();
  void keptSumAfterAWeekOfSeconds();
  void sumOfOtherValuesAddsInOrder();
  void rangeMaxFollowsOverwrites();

  void formatFloat_data();
  void formatFloat();
  void floatToStr_data();
  void floatToStr();
  void formatDateTime_data();
  void formatDateTime();
  void dateTimeRoundTrip_data();
  void dateTimeRoundTrip();
  void incMinuteAcrossBoundaries_data();
  void incMinuteAcrossBoundaries();
};

// The queue holds absolute counter readings, not increments. firstFlag 1 means no reading has been
// accepted yet, so the first one only sets the baseline. The last four columns give the state
// after a single drain.
void TestMeasure::drainTicks_data() {
  QTest::addColumn<UIntList>("queue");
  QTest::addColumn<quint32>("lastCount");
  QTest::addColumn<int>("firstFlag");
  QTest::addColumn<bool>("backwards");
  QTest::addColumn<quint32>("count");
  QTest::addColumn<quint32>("delta");
  QTest::addColumn<quint32>("lastAfter");
  QTest::addColumn<int>("flagAfter");
  QTest::addColumn<UIntList>("queueAfter");

  QTest::newRow("baseline from the first value")
      << UIntList{500} << 0u << 1 << false << 500u << 0u << 500u << 0 << UIntList{};
  // 500 becomes the baseline and adds nothing, then 507 - 500 gives the 7 counts.
  QTest::newRow("baseline, then later values count")
      << UIntList{500, 507} << 0u << 1 << false << 507u << 7u << 507u << 0 << UIntList{};
  // Readings are cumulative, so the delta is 110 - 95 = 15 however many lie between.
  QTest::newRow("several values: the last one counts")
      << UIntList{100, 103, 110} << 95u << 0 << false << 110u << 15u << 110u << 0 << UIntList{};
  // Unsigned subtraction carries over the wrap: 6 steps from 4294967290 to 2^32, then 5 more, make
  // 11.
  QTest::newRow("counter wrap") << UIntList{5} << 4294967290u << 0 << false << 5u << 11u << 5u << 0
                                << UIntList{};
  // A smaller reading counts as a wrap only if the last count was at least 0xFFFFFF00, which is
  // 256 below 2^32. Here 256 + 3 = 259 counts.
  QTest::newRow("wrap exactly at the threshold")
      << UIntList{3} << 0xFFFFFF00u << 0 << false << 3u << 259u << 3u << 0 << UIntList{};
  // A reading below the last count, with no wrap to explain it, ends the drain. That reading is
  // removed, but 20 stays queued for the next call, and the last count and the flag keep their
  // values.
  QTest::newRow("backwards: nothing else changes")
      << UIntList{10, 20} << 1000u << 0 << true << 1000u << 0u << 1000u << 0 << UIntList{20};
  // One less than the threshold, so the same reading of 3 is now a step backwards and not a wrap.
  QTest::newRow("backwards just below the threshold")
      << UIntList{3} << 0xFFFFFEFFu << 0 << true << 0xFFFFFEFFu << 0u << 0xFFFFFEFFu << 0
      << UIntList{};
  // 1000 equals the last count and passes, and 900 is then taken without a check. The delta is 900
  // - 1000 in 32 bits, which is 2^32 - 100.
  QTest::newRow("only the first value is compared")
      << UIntList{1000, 900} << 1000u << 0 << false << 900u << 4294967196u << 900u << 0
      << UIntList{};
  QTest::newRow("same count: no counts")
      << UIntList{42} << 42u << 0 << false << 42u << 0u << 42u << 0 << UIntList{};
  QTest::newRow("empty queue") << UIntList{} << 77u << 0 << false << 77u << 0u << 77u << 0
                               << UIntList{};
  // With nothing to read there is no baseline yet, so the flag must stay set for the next drain.
  QTest::newRow("empty queue keeps the flag")
      << UIntList{} << 0u << 1 << false << 0u << 0u << 0u << 1 << UIntList{};
}

void TestMeasure::drainTicks() {
  QFETCH(UIntList, queue);
  QFETCH(quint32, lastCount);
  QFETCH(int, firstFlag);
  TGeiger geiger;
  for (quint32 v : queue)
    geiger.Ticks.push_back(v);
  // DrainTicks reads and updates both variables, so they carry the state from one drain to the
  // next and are compared after the call.
  uint32_t last = lastCount;
  bool flag = firstFlag != 0;
  TDrainResult r = DrainTicks(geiger, last, flag);

  QTEST(r.Backwards, "backwards");
  // A backwards result is judged by what it leaves unchanged, so the count and delta columns of
  // those rows are not compared.
  if (!r.Backwards) {
    QTEST(r.Count, "count");
    QTEST(r.Delta, "delta");
  }
  QTEST(last, "lastAfter");
  QTEST(int(flag), "flagAfter");
  UIntList left(geiger.Ticks.begin(), geiger.Ticks.end());
  QTEST(left, "queueAfter");
}

// The reader thread appends while the timer drains: no count may be lost or
// counted twice.
void TestMeasure::drainTicksWhileReaderAppends() {
  TGeiger geiger;
  // Readings rise by one from 1 to Last, so the counts after any baseline are simply Last minus
  // that baseline.
  constexpr uint32_t Last = 200000;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (uint32_t v = 1; v <= Last; ++v) {
      // The queue is shared with the draining loop, so each append holds the lock. Taking it per
      // value lets drains fall between any two appends.
      geiger.TickLock.Lock();
      geiger.Ticks.push_back(v);
      geiger.TickLock.Unlock();
    }
    done = true;
  });
  uint32_t last = 0;
  bool flag = true;
  uint64_t total = 0;
  uint32_t baseline = 0;
  bool haveBaseline = false;
  for (;;) {
    // Read before the drain, so once it is true the reader has made its last append and this drain
    // sees everything that was queued.
    const bool finished = done;
    TDrainResult r = DrainTicks(geiger, last, flag);
    QVERIFY(!r.Backwards);
    // The flag falls in the first drain that finds a reading. Count - Delta then recovers the
    // baseline: a first batch of 1 to 40 gives 40 - 39 = 1.
    if (!haveBaseline && !flag) {
      haveBaseline = true;
      baseline = r.Count - r.Delta;
    }
    total += r.Delta;
    // The queue is looked at without the lock, which is sound only because the test of finished
    // comes first: by then no other thread touches it.
    if (finished && geiger.Ticks.empty())
      break;
    std::this_thread::yield();
  }
  reader.join();
  QCOMPARE(last, Last);
  // The deltas chain from one drain to the next, so a lost or repeated reading would make their
  // sum differ from this distance.
  QCOMPARE(total, uint64_t(Last - baseline));
}

// Builds a ring of the given size with samples one minute apart from noon. Reset has to come
// before Add, because a ring of size 0 stores nothing. More values than size would overwrite the
// oldest.
static TTickData RingOf(uint32_t size, const QList<double> &values) {
  TTickData ring;
  ring.Reset(size);
  TDateTime t = EncodeDateTime(2012, 5, 1, 12, 0, 0);
  for (double v : values) {
    ring.Add({t, v});
    t = IncMinute(t, 1);
  }
  return ring;
}

void TestMeasure::countRate_data() {
  QTest::addColumn<QList<double>>("samples");
  QTest::addColumn<double>("cpm");
  QTest::addColumn<QString>("text");

  QTest::newRow("no samples") << QList<double>{} << 0.0 << "0 cpm";
  // With few samples the sum is divided by more than their number, so one early count does not
  // show as a high rate: 3 / 15.25 * 60 is about 11.8. This divisor and the one for 19 samples
  // both fit 15 + n / 4.
  QTest::newRow("one sample of 3: damped start") << QList<double>{3} << 3 / 15.25 * 60 << "12 cpm";
  QList<double> nineteen(19, 1.0);
  // 15 + 19 / 4 = 19.75, only slightly above the 19 samples. At 20 the two are equal, so the
  // change to the plain mean makes no jump.
  QTest::newRow("19 samples: still damped") << nineteen << 19 / 19.75 * 60 << "58 cpm";
  // Every other second has one count, 10 in 20 seconds, which is 30 a minute.
  QList<double> twenty(20, 0.0);
  for (int i = 0; i < 10; ++i)
    twenty[i * 2] = 1.0;
  QTest::newRow("20 samples summing to 10: plain mean") << twenty << 30.0 << "30 cpm";
  QList<double> sixty(60, 2.0);
  QTest::newRow("full minute") << sixty << 120.0 << "120 cpm";
}

void TestMeasure::countRate() {
  QFETCH(QList<double>, samples);
  QFETCH(double, cpm);
  TTickData ring = RingOf(60, samples);
  const double got = CountRate(ring);
  QCOMPARE(got, cpm);
  QTEST(QString::fromStdString(CpmText(got)), "text");
}

// The dose is the rate above background times the coefficient, and never less than 0.
void TestMeasure::doseRate_data() {
  QTest::addColumn<double>("cpm");
  QTest::addColumn<double>("background");
  QTest::addColumn<double>("coefficient");
  QTest::addColumn<double>("dose");
  QTest::addColumn<QString>("text");

  // 8 - 10 would give a negative dose. QCOMPARE's tolerance for doubles is relative, so against
  // 0.0 only an exact zero passes.
  QTest::newRow("below background: exactly 0") << 8.0 << 10.0 << 0.0057 << 0.0 << "0.000 uSv/h";
  QTest::newRow("at background") << 10.0 << 10.0 << 0.0057 << 0.0 << "0.000 uSv/h";
  QTest::newRow("above background") << 30.0 << 10.0 << 0.0057 << 0.0057 * 20 << "0.114 uSv/h";
  QTest::newRow("no coefficient") << 300.0 << 0.0 << 0.0 << 0.0 << "0.000 uSv/h";
  QTest::newRow("large") << 250000.0 << 0.0 << 0.0057 << 0.0057 * 250000 << "1425.000 uSv/h";
}

void TestMeasure::doseRate() {
  QFETCH(double, cpm);
  QFETCH(double, background);
  QFETCH(double, coefficient);
  const double dose = DoseRate(cpm, background, coefficient);
  QTEST(dose, "dose");
  QTEST(QString::fromStdString(DoseText(dose)), "text");
}

// The last value is the largest 32-bit count, which a signed conversion would print as -1.
void TestMeasure::countText() {
  QCOMPARE(QString::fromStdString(CountText(0)), "0");
  QCOMPARE(QString::fromStdString(CountText(110)), "110");
  QCOMPARE(QString::fromStdString(CountText(4294967295u)), "4294967295");
}

// The wait is 1000 - ms, which brings the next event to a whole second. At .000 it must be a full
// 1000, since 0 would fire again at once.
void TestMeasure::nextTimerInterval_data() {
  QTest::addColumn<int>("ms");
  QTest::addColumn<int>("interval");
  QTest::newRow(".998") << 998 << 2;
  QTest::newRow(".999") << 999 << 1;
  QTest::newRow(".000") << 0 << 1000;
  QTest::newRow(".001") << 1 << 999;
  QTest::newRow(".500") << 500 << 500;
}

void TestMeasure::nextTimerInterval() {
  QFETCH(int, ms);
  // The time is a double counting days, so the milliseconds come back from a fraction and must be
  // rounded, not cut, to match.
  const TDateTime now = EncodeDateTime(2012, 5, 1, 12, 0, 5, ms);
  QTEST(NextTimerInterval(now), "interval");
  // The same-second guard: the early event still belongs to second 12:00:05.
  QCOMPARE(ClearMilliSeconds(now), EncodeDateTime(2012, 5, 1, 12, 0, 5));
}

void TestMeasure::ringSize_data() {
  QTest::addColumn<int>("minutes");
  QTest::addColumn<uint>("perMinute");
  QTest::addColumn<uint>("current");
  QTest::addColumn<uint>("size");
  QTest::newRow("one minute of seconds") << 1 << 60u << 0u << 60u;
  QTest::newRow("0x0A read as ten") << 10 << 60u << 60u << 600u;
  // A result of 0 is passed on to Reset, which then keeps the size the ring already has.
  QTest::newRow("0 keeps the last connect's size") << 0 << 60u << 600u << 0u;
  // With no earlier size to keep, 0 would leave a ring that stores nothing, so one minute is used.
  QTest::newRow("0 at the first connect is one minute") << 0 << 60u << 0u << 60u;
  QTest::newRow("negative is one minute") << -3 << 60u << 600u << 60u;
  QTest::newRow("logging minutes are not multiplied") << 7 << 1u << 0u << 7u;
  // 40000000 * 60 is 2400000000, above the limit of 2^31 - 1.
  QTest::newRow("too large is clamped, not wrapped") << 40000000 << 60u << 0u << 2147483647u;
}

void TestMeasure::ringSize() {
  QFETCH(int, minutes);
  QFETCH(uint, perMinute);
  QFETCH(uint, current);
  QFETCH(uint, size);
  QCOMPARE(RingSize(minutes, perMinute, current), size);
}

// A period ends when the seconds since midnight divide evenly by the period's length, so the count
// starts anew each day.
void TestMeasure::periodEnd_data() {
  QTest::addColumn<QTime>("time");
  QTest::addColumn<uint>("minutes");
  QTest::addColumn<bool>("end");

  QTest::newRow("10 at 12:10") << QTime(12, 10) << 10u << true;
  QTest::newRow("10 at 12:15") << QTime(12, 15) << 10u << false;
  QTest::newRow("10 at 12:10:30") << QTime(12, 10, 30) << 10u << false;
  QTest::newRow("1 at any minute") << QTime(7, 33) << 1u << true;
  QTest::newRow("1 within a minute") << QTime(7, 33, 1) << 1u << false;
  // Taking 0 as 1 also avoids a division by zero.
  QTest::newRow("0 counts as 1") << QTime(7, 33) << 0u << true;
  QTest::newRow("0 within a minute") << QTime(7, 33, 59) << 0u << false;
  // 23:55 is minute 1435 = 7 * 205. The next end is midnight, only 5 minutes later, because 7 does
  // not divide 1440.
  QTest::newRow("7 at 23:55") << QTime(23, 55) << 7u << true;
  QTest::newRow("7 at 23:59") << QTime(23, 59) << 7u << false;
  QTest::newRow("7 at midnight") << QTime(0, 0) << 7u << true;
  QTest::newRow("2000 at midnight") << QTime(0, 0) << 2000u << true;
  // 09:20 is where 2000 minutes would end on the second day (1440 + 560), but periods do not run
  // on past midnight.
  QTest::newRow("2000 at 09:20") << QTime(9, 20) << 2000u << false;
  QTest::newRow("huge at midnight") << QTime(0, 0) << 4294967295u << true;
  QTest::newRow("huge at noon") << QTime(12, 0) << 4294967295u << false;
  // 71582789 * 60 = 4294967340, which is 44 after wrapping at 2^32. A 32-bit product would
  // therefore report an end at second 44.
  QTest::newRow("71582789 (x60 wraps 32 bits)") << QTime(0, 0, 44) << 71582789u << false;
}

void TestMeasure::periodEnd() {
  QFETCH(QTime, time);
  QFETCH(uint, minutes);
  const TDateTime t = EncodeDateTime(2012, 5, 1, time.hour(), time.minute(), time.second());
  QTEST(IsPeriodEnd(t, minutes), "end");
  QCOMPARE(IsMinuteBoundary(t), time.second() == 0);
}

void TestMeasure::ringOverwritesOldest() {
  TTickData ring;
  ring.Reset(60);
  QVERIFY(ring.Data.capacity() >= 60);
  // Kept to show later that the 61st sample reuses the memory reserved by Reset.
  const auto *storage = ring.Data.data();
  TDateTime t = EncodeDateTime(2012, 5, 1, 12, 0, 0);
  for (int i = 1; i <= 60; ++i)
    ring.Add({t + i, double(i)});
  // Index is the slot written next, and it returns to 0 as soon as the ring is full.
  QCOMPARE(ring.Index, 0u);
  QCOMPARE(ring.Sum(), 60.0 * 61 / 2);
  // The 61st sample replaces the value 1 in slot 0, so the sum moves from 1830 to 1890.
  ring.Add({t + 61, 61.0});
  QCOMPARE(ring.Data.size(), size_t(60));
  QCOMPARE(ring.Data.data(), storage); // no reallocation
  QCOMPARE(ring.Data[0].Value, 61.0);
  QCOMPARE(ring.Data[1].Value, 2.0);
  QCOMPARE(ring.Index, 1u);
  QCOMPARE(ring.Sum(), 60.0 * 61 / 2 - 1 + 61);
  QCOMPARE(ring.Latest().Value, 61.0);
  QCOMPARE(ring.Latest().Time, t + 61);
  // With exactly 60 samples the mean times 60 is the sum itself.
  QCOMPARE(CountRate(ring), ring.Sum());
}

void TestMeasure::ringQueries() {
  TTickData empty;
  empty.Reset(5);
  QCOMPARE(empty.Sum(), 0.0);
  QCOMPARE(empty.Average(), 0.0);
  // An empty ring answers with fixed start values, 100000 for Min and -1 for Max, so callers get a
  // number and not an error.
  QCOMPARE(empty.Min(), 100000.0);
  QCOMPARE(empty.Max(), -1.0);
  QCOMPARE(empty.Latest().Time, 0.0);

  TTickData ring = RingOf(3, {4, 9, 2});
  QCOMPARE(ring.Index, 0u);
  QCOMPARE(ring.Latest().Value, 2.0); // index 0: the last slot
  QCOMPARE(ring.Min(), 2.0);
  QCOMPARE(ring.Max(), 9.0);
  QCOMPARE(ring.Average(), 5.0);
  // The ring was full, so 7 goes into slot 0 and Latest must move from the last slot to the first.
  ring.Add({0, 7});
  QCOMPARE(ring.Latest().Value, 7.0);

  TTickData filling = RingOf(5, {4, 9});
  // While the ring fills, Index equals the number of samples held, and the newest is in the slot
  // before it.
  QCOMPARE(filling.Index, 2u);
  QCOMPARE(filling.Latest().Value, 9.0);

  TTickData capped = RingOf(4, {150000, 200000});
  QCOMPARE(capped.Min(), 100000.0); // never above the empty value
  TTickData negative = RingOf(4, {-5, -3});
  QCOMPARE(negative.Max(), -1.0); // never below the empty value
}

void TestMeasure::resetKeepsSizeOnZero() {
  TTickData ring = RingOf(10, {1, 2, 3});
  // Set to nonzero values so that the checks below can tell that Reset cleared them.
  ring.StartCount = 512;
  ring.StartTime = 41030.5;
  ring.Reset(0);
  QCOMPARE(ring.Size, 10u);
  QVERIFY(ring.Data.empty());
  QVERIFY(ring.Data.capacity() >= 10);
  QCOMPARE(ring.Index, 0u);
  QCOMPARE(ring.StartCount, 0.0);
  QCOMPARE(ring.StartTime, 0.0);
  ring.Reset(4);
  QCOMPARE(ring.Size, 4u);

  TTickData never; // Size 0: nothing can be stored, nothing breaks
  never.Reset(0);
  never.Add({1, 1});
  QVERIFY(never.Data.empty());
  QCOMPARE(CountRate(never), 0.0);

  // An absurd setting (AverageMinute near 35791394) still connects: its
  // ring does not reserve gigabytes, and it works as a ring all the same.
  TTickData huge;
  huge.Reset(2147483640u);
  QCOMPARE(huge.Size, 2147483640u);
  // Size and reserved memory are separate: the ring accepts the full size but grows its storage as
  // samples arrive.
  QVERIFY(huge.Data.capacity() < 2147483640u);
  huge.Add({1, 3});
  huge.Add({2, 4});
  QCOMPARE(huge.Sum(), 7.0);
  QCOMPARE(huge.Latest().Value, 4.0);
}

// The averaging ring of a day, fed a week of seconds: the sum kept by adding
// each new count and subtracting the one it replaces equals a fresh sum,
// also with counts near the top of the device's 32-bit counter.
void TestMeasure::keptSumAfterAWeekOfSeconds() {
  TTickData ring;
  ring.Reset(86400);
  // A fixed seed gives the same sequence in every run, so a failure can be repeated. The
  // multiplication is meant to overflow, which is defined for unsigned types.
  uint64_t state = 99;
  for (int second = 0; second < 7 * 86400; ++second) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of such a generator repeat after short cycles.
    double count = double((state >> 40) % 7);
    if (second % 9973 == 0)
      count = 4294967295.0 - double(second % 5); // a counter wrap's difference
    ring.Add({0, count});
    // A fresh sum walks the whole ring, so it is not done every second. The step is one less than
    // the ring size, which moves the check back by one slot on each lap.
    if (second % 86399 == 0 || second == 7 * 86400 - 1) {
      double fresh = 0;
      for (const TData &d : ring.Data)
        fresh += d.Value;
      // Even 86400 values of 2^32 stay below 2^53, so adding and subtracting whole counts in a
      // double is exact and no error builds up.
      QCOMPARE(ring.Sum(), fresh);
      QCOMPARE(ring.Average(), fresh / double(ring.Data.size()));
    }
  }
  QCOMPARE(ring.NotWhole, 0u);
  ring.Reset(0);
  QCOMPARE(ring.Sum(), 0.0);
}

// Values that are not whole counts (cpm, negative, huge) are summed in order
// from the first element, with that order's rounding.
void TestMeasure::sumOfOtherValuesAddsInOrder() {
  TTickData ring;
  ring.Reset(4);
  // Six values in four slots, so 0.2 and 0.3 replace the first two. Near 1e17 doubles are 16 apart
  // and small values vanish, so a sum kept by adding and subtracting could not be trusted here.
  for (double v : {1e17, 1.0, -1e17, 0.1, 0.2, 0.3})
    ring.Add({0, v});
  // Held in slot order: 0.2, 0.3, -1e17, 0.1.
  QCOMPARE(ring.Sum(), ((0.2 + 0.3) + -1e17) + 0.1);
  // Once only counts are held again, the kept sum takes over, exactly.
  for (double v : {3.0, 5.0, 7.0, 11.0})
    ring.Add({0, v});
  QCOMPARE(ring.NotWhole, 0u);
  // The four counts pushed out every other value, so any remainder of 1e17 in the kept sum would
  // show.
  QCOMPARE(ring.Sum(), 26.0);
}

// The block maxima the graph reads stay those of the samples held while
// the ring fills and wraps, for every range.
void TestMeasure::rangeMaxFollowsOverwrites() {
  // Sizes just below, at and just above powers of two cover rings that end on a block edge and
  // rings that end within a block.
  for (uint32_t size : {1u, 7u, 8u, 64u, 65u, 1000u}) {
    TTickData ring;
    ring.Reset(size);
    uint64_t state = size;
    // Enough samples to fill the ring, overwrite it twice and stop partway through another lap.
    for (uint32_t k = 0; k < 3 * size + 5; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Falling runs, so the largest value of a block is often overwritten.
      ring.Add({0, double((state >> 50) % 4 == 0 ? 1000 - k : (state >> 40) % 50)});
      const size_t n = ring.Data.size();
      for (int q = 0; q < 4; ++q) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // from is below n and to lies between from + 1 and n, so the half-open range holds at
        // least one sample, even when n is 1.
        const size_t from = (state >> 20) % n;
        const size_t to = from + 1 + (state >> 40) % (n - from);
        double expected = -1.0;
        for (size_t i = from; i < to; ++i)
          expected = std::max(expected, ring.Data[i].Value);
        // The third argument is the starting value of the maximum, the same -1.0 that expected
        // starts from.
        QCOMPARE(ring.RangeMax(from, to, -1.0), expected);
      }
      // BelowMinStart must follow each overwrite. Values of 100000 or more do occur at size 1000:
      // 1000 - k is unsigned, so k = 1001 gives 4294967295.
      uint32_t below = 0;
      for (const TData &d : ring.Data)
        below += d.Value < 100000.0;
      QCOMPARE(ring.BelowMinStart, below);
    }
  }
}

void TestMeasure::formatFloat_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");

  QTest::newRow("half up") << "0" << 0.5 << "1";
  QTest::newRow("1.5") << "0" << 1.5 << "2";
  // Ties go away from zero, unlike printf's usual rounding to even, which would give 2.
  QTest::newRow("2.5 away from zero") << "0" << 2.5 << "3";
  QTest::newRow("-2.5 away from zero") << "0" << -2.5 << "-3";
  QTest::newRow("below half") << "0" << 0.49 << "0";
  QTest::newRow("one decimal") << "0.0" << 34.45 << "34.5";
  QTest::newRow("padded decimal") << "0.0" << 35.0 << "35.0";
  // Rounding 999.96 to one decimal carries through all the digits and makes the text one digit
  // longer.
  QTest::newRow("carry into a new digit") << "0.0" << 999.96 << "1000.0";
  QTest::newRow("three decimals") << "0.000" << 0.0125 << "0.013";
  QTest::newRow("example dose") << "0.000" << 0.0057 * 34.4 << "0.196";
  QTest::newRow("zero") << "0.000" << 0.0 << "0.000";
  QTest::newRow("tiny") << "0.000" << 0.0004 << "0.000";
  // Text after the number's digits in the pattern is copied to the result, so one pattern holds
  // both precision and unit.
  QTest::newRow("cpm suffix") << "0 cpm" << 11.8032786885 << "12 cpm";
  QTest::newRow("dose suffix") << "0.000 uSv/h" << 1234.5 << "1234.500 uSv/h";
  QTest::newRow("large") << "0" << 4294967295.0 << "4294967295";
}

void TestMeasure::formatFloat() {
  QFETCH(QString, pattern);
  QFETCH(double, value);
  QTEST(QString::fromStdString(FormatFloat(pattern.toStdString(), value)), "text");
}

// Up to 15 significant digits are written without trailing zeros. Values from 0.00001 up to below
// 1E15 are written plainly, others with an exponent.
void TestMeasure::floatToStr_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("24.7") << 24.7 << "24.7";
  QTest::newRow("30") << 30.0 << "30";
  QTest::newRow("0") << 0.0 << "0";
  QTest::newRow("0.01") << 0.01 << "0.01";
  QTest::newRow("0.00001") << 1e-5 << "0.00001";
  QTest::newRow("0.00005") << 5e-5 << "0.00005";
  QTest::newRow("0.000012345") << 1.2345e-5 << "0.000012345";
  // Just under the plain range; the exponent has neither padding nor a plus sign.
  QTest::newRow("below 0.00001") << 9e-6 << "9E-6";
  QTest::newRow("-0.00005") << -5e-5 << "-0.00005";
  QTest::newRow("15 digits whole") << 1e14 << "100000000000000";
  QTest::newRow("0.0057") << 0.0057 << "0.0057";
  QTest::newRow("0.1") << 0.1 << "0.1";
  QTest::newRow("count") << 4294967295.0 << "4294967295";
  // Stopping at 15 digits hides binary noise, so 0.1 also prints as 0.1.
  QTest::newRow("15 digits") << 1.0 / 3 << "0.333333333333333";
  QTest::newRow("negative") << -3.5 << "-3.5";
  QTest::newRow("1E15") << 1e15 << "1E15";
}

void TestMeasure::floatToStr() {
  QFETCH(double, value);
  QTEST(QString::fromStdString(FloatToStr(value)), "text");
}

void TestMeasure::formatDateTime_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("text");
  // 2012-05-01 09:04:07
  QTest::newRow("date") << "yyyy/mm/dd,"
                        << "2012/05/01,";
  QTest::newRow("time") << "hh:nn,"
                        << "09:04,";
  QTest::newRow("short line start") << ",hh:nn,"
                                    << ",09:04,";
  QTest::newRow("file name") << "yyyymmdd"
                             << "20120501";
  // mm is the month by default and the minute after hh: read as the month it would give 05 here,
  // not 04. nn is the minute without such context.
  QTest::newRow("mm after hh is minutes") << "hh:mm"
                                          << "09:04";
  QTest::newRow("seconds, two-digit year") << "yy ss"
                                           << "12 07";
  // Either kind of quote protects its content, so yyyy and nn come out as letters and the quotes
  // are dropped.
  QTest::newRow("quoted text") << "'yyyy' hh\"nn\""
                               << "yyyy 09nn";
}

void TestMeasure::formatDateTime() {
  QFETCH(QString, pattern);
  const TDateTime t = EncodeDateTime(2012, 5, 1, 9, 4, 7);
  QTEST(QString::fromStdString(FormatDateTime(pattern.toStdString(), t)), "text");
  QCOMPARE(QString::fromStdString(TimeToStr(t)), "09:04:07");
}

void TestMeasure::dateTimeRoundTrip_data() {
  QTest::addColumn<QDateTime>("when");
  // UTC keeps the computer's time zone and its clock changes from shifting a row.
  auto row = [](const char *name, QDate d, QTime t) {
    QTest::newRow(name) << QDateTime(d, t, Qt::UTC);
  };
  row("midnight", QDate(2012, 5, 1), QTime(0, 0));
  // The last millisecond of a day: rounding up anywhere would move the date to 1 May.
  row("just before midnight", QDate(2012, 4, 30), QTime(23, 59, 59, 999));
  row("month end", QDate(2012, 1, 31), QTime(23, 59, 59));
  row("leap day", QDate(2012, 2, 29), QTime(12, 0, 5, 998));
  row("february end", QDate(2011, 2, 28), QTime(23, 59, 59));
  row("year end", QDate(2012, 12, 31), QTime(23, 59, 59, 1));
  row("new year", QDate(2013, 1, 1), QTime(0, 0, 0, 1));
  row("epoch", QDate(1899, 12, 30), QTime(0, 0));
  // 2100 is not a leap year, so a simple every-fourth-year rule would be a day off here.
  row("century", QDate(2100, 3, 1), QTime(6, 30));
}

void TestMeasure::dateTimeRoundTrip() {
  QFETCH(QDateTime, when);
  const QDate d = when.date();
  const QTime tm = when.time();
  const TDateTime t =
      EncodeDateTime(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec());
  // Days since 1899-12-30, with the time of day as the fraction.
  const double days = double(QDate(1899, 12, 30).daysTo(d));
  // The whole part of the value is the day number, so 30 December 1899 is 0.
  QCOMPARE(std::floor(t), days);
  TDateParts p = DecodeDateTime(t);
  QCOMPARE(p.Year, d.year());
  QCOMPARE(p.Month, d.month());
  QCOMPARE(p.Day, d.day());
  QCOMPARE(p.Hour, tm.hour());
  QCOMPARE(p.Minute, tm.minute());
  QCOMPARE(p.Second, tm.second());
  QCOMPARE(p.MilliSecond, tm.msec());
  QCOMPARE(MilliSecondOf(t), tm.msec());
  QCOMPARE(DayOf(t), d.day());
  QCOMPARE(SecondsOfDay(t), tm.hour() * 3600 + tm.minute() * 60 + tm.second());
  QCOMPARE(DateOf(t), days);
  // Clearing must cut and not round: 23:59:59.999 has to stay second 59 of the same day.
  const TDateParts c = DecodeDateTime(ClearMilliSeconds(t));
  QCOMPARE(c.MilliSecond, 0);
  QCOMPARE(c.Second, tm.second());
  QCOMPARE(c.Day, d.day());
}

void TestMeasure::incMinuteAcrossBoundaries_data() {
  QTest::addColumn<QDateTime>("from");
  QTest::addColumn<int>("minutes");
  QTest::addColumn<QDateTime>("to");
  QTest::newRow("over midnight") << QDateTime(QDate(2012, 5, 1), QTime(23, 55), Qt::UTC) << 7
                                 << QDateTime(QDate(2012, 5, 2), QTime(0, 2), Qt::UTC);
  QTest::newRow("back over midnight") << QDateTime(QDate(2012, 5, 2), QTime(0, 2), Qt::UTC) << -7
                                      << QDateTime(QDate(2012, 5, 1), QTime(23, 55), Qt::UTC);
  // 1441 minutes are a day and a minute: first to 29 February 23:59, then to 1 March 00:00.
  QTest::newRow("leap month end") << QDateTime(QDate(2012, 2, 28), QTime(23, 59), Qt::UTC) << 1441
                                  << QDateTime(QDate(2012, 3, 1), QTime(0, 0), Qt::UTC);
  QTest::newRow("year end") << QDateTime(QDate(2012, 12, 31), QTime(23, 59, 30), Qt::UTC) << 1
                            << QDateTime(QDate(2013, 1, 1), QTime(0, 0, 30), Qt::UTC);
}

void TestMeasure::incMinuteAcrossBoundaries() {
  QFETCH(QDateTime, from);
  QFETCH(int, minutes);
  QFETCH(QDateTime, to);
  auto enc = [](const QDateTime &w) {
    return EncodeDateTime(w.date().year(), w.date().month(), w.date().day(), w.time().hour(),
                          w.time().minute(), w.time().second());
  };
  const TDateTime got = IncMinute(enc(from), minutes);
  // Compared as text, because adding a fraction of a day need not give the same bits as encoding
  // the target time.
  QCOMPARE(QString::fromStdString(FormatDateTime("yyyy/mm/dd hh:nn:ss", got)),
           QString::fromStdString(FormatDateTime("yyyy/mm/dd hh:nn:ss", enc(to))));
  // Catches a sum that falls a hair short of a full second: at midnight, cutting it would give
  // 86399, not 0.
  QCOMPARE(SecondsOfDay(got), to.time().msecsSinceStartOfDay() / 1000);
}

// Creates a main without a GUI application, so the tests run with no display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestMeasure)
#include "tst_measure.moc"
