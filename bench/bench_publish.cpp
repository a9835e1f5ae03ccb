// What publishing costs the per-second handler and the period end, with a
// counter connected (its alarm levels known, discovery sent) and the broker
// there, or gone after the publisher had connected to it; what an hour
// with the broker away does to memory; and what the journal of held log
// messages costs: a period end that syncs it, and reading it at start-up,
// full or far too large. The broker is Debian's mosquitto on a free
// loopback port; the journals are in a folder on disk.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device/Geiger.h"
#include "publish/Journal.h"
#include "publish/Payloads.h"
#include "publish/Publisher.h"

extern char **environ;

namespace {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct TBroker {
  int Port = FreePort();
  pid_t Pid = -1;
  std::string Dir;
  TBroker() {
    char dir[] = "/tmp/ostrelle-bench-XXXXXX";
    Dir = ::mkdtemp(dir);
    const std::string conf = Dir + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << Port << " 127.0.0.1\nallow_anonymous true\n";
    const char *argv[] = {"/usr/sbin/mosquitto", "-c", conf.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&Pid, argv[0], &quiet, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
  }
  void Stop() {
    if (Pid <= 0)
      return;
    ::kill(Pid, SIGTERM);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  ~TBroker() {
    Stop();
    std::remove((Dir + "/mosquitto.conf").c_str());
    ::rmdir(Dir.c_str());
  }
};

// A folder of its own on disk (not in memory: syncs cost what they cost).
struct TDiskFolder {
  std::string Path;
  TDiskFolder() {
    char dir[] = "/var/tmp/ostrelle-bench-XXXXXX";
    Path = ::mkdtemp(dir);
  }
  ~TDiskFolder() { std::filesystem::remove_all(Path); }
  std::string File(const char *name) const { return Path + "/" + name; }
};

TPublishSettings Settings(int port, int interval) {
  TPublishSettings s;
  s.Host = "127.0.0.1";
  s.Port = port;
  s.Interval = interval;
  s.ClientId = "ostrelle-bench";
  s.Topic = "bench";
  return s;
}

template <class TCondition> bool WaitFor(TCondition condition) {
  for (int i = 0; i < 400 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return condition();
}

// A publisher that connected to a running broker and was told of a counter
// (revision 1.3, alarm levels 100 and 200 cpm); with 'away' the broker has
// gone since, and the publisher knows it and tries again with back-off.
struct TSetup {
  TBroker Broker;
  std::unique_ptr<TPublisher> Publisher;
  std::string Error;

  TSetup(int interval, bool away) {
    Publisher = std::make_unique<TPublisher>(Settings(Broker.Port, interval));
    if (!WaitFor([this] { return Publisher->BrokerConnected(); })) {
      Error = "no broker";
      return;
    }
    TGeiger counter;
    counter.Revision = 13;
    counter.AverageTime = 1;
    counter.AlarmLevel1 = 100;
    counter.AlarmLevel2 = 200;
    Publisher->CounterConnected(counter);
    if (away) {
      Broker.Stop();
      if (!WaitFor([this] { return !Publisher->BrokerConnected(); }))
        Error = "the broker did not go";
    }
  }
};

long HeapBytes() {
  return static_cast<long>(mallinfo2().uordblks);
}

long RssKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr TDateTime Start = 46372.5; // 2026-12-16 12:00
constexpr double Second = 1.0 / 86400;

TPeriodLine Line(TDateTime end, int i) {
  TPeriodLine p;
  p.Start = end - 60 * Second;
  p.End = end;
  p.StartCount = 123456 + 31 * i;
  p.Counts = 31;
  p.Cpm = 31;
  p.Dose = 0.177;
  p.Line = "2026/12/16,12:00,123456,2026/12/16,12:01,31,,,31.0,0,0.0057,0.177";
  return p;
}

// One processed second with the broker there; Interval 1 makes every call
// send a live value, Interval 10 every tenth.
void BM_PublishState_Connected(benchmark::State &state) {
  TSetup setup(static_cast<int>(state.range(0)), false);
  if (!setup.Error.empty()) {
    state.SkipWithError(setup.Error.c_str());
    return;
  }
  TDateTime t = Start;
  for (auto _ : state) {
    setup.Publisher->PublishState(t, 123456, 31.4, 0.179);
    t += Second;
  }
  state.SetLabel("Interval=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_PublishState_Connected)->Arg(1)->Arg(10)->Iterations(20000)->Repetitions(5);

// The JSON of one live value alone, time stamp with its offset included.
void BM_StatePayload(benchmark::State &state) {
  TDateTime t = Start;
  for (auto _ : state) {
    benchmark::DoNotOptimize(StatePayload(t, 123456, 31.4, 0.179));
    t += Second;
  }
}
BENCHMARK(BM_StatePayload)->Repetitions(5);

// One processed second after the broker went away: the live value is due
// every time (Interval 1) and skipped, the alarm level is still worked out.
void BM_PublishState_BrokerAway(benchmark::State &state) {
  TSetup setup(1, true);
  if (!setup.Error.empty()) {
    state.SkipWithError(setup.Error.c_str());
    return;
  }
  TDateTime t = Start;
  for (auto _ : state) {
    setup.Publisher->PublishState(t, 123456, 31.4, 0.179);
    t += Second;
  }
}
BENCHMARK(BM_PublishState_BrokerAway)->Iterations(100000)->Repetitions(5);

// One period end's log message: handed to the client library with the
// broker there (and let go once acknowledged), or held with the broker away
// (past a week of lines, the oldest dropped).
void BM_PeriodEnded(benchmark::State &state) {
  const bool away = state.range(0) != 0;
  TSetup setup(10, away);
  if (!setup.Error.empty()) {
    state.SkipWithError(setup.Error.c_str());
    return;
  }
  TDateTime t = Start;
  int i = 0;
  for (auto _ : state) {
    setup.Publisher->PeriodEnded(Line(t, i++));
    t += 60 * Second;
  }
  state.counters["held_messages"] = static_cast<double>(setup.Publisher->Held());
  state.SetLabel(away ? "broker away" : "broker there");
}
BENCHMARK(BM_PeriodEnded)->Arg(0)->Arg(1)->Iterations(12000);

// The same with the journal on disk and the broker there: each message is
// synced to the file before it is handed on, its acknowledgement appended.
void BM_PeriodEnded_Journal(benchmark::State &state) {
  TDiskFolder folder;
  TBroker broker;
  TPublishSettings settings = Settings(broker.Port, 10);
  settings.Journal = folder.File("ostrelle.mqtt-journal");
  TPublisher publisher(settings);
  if (!WaitFor([&publisher] { return publisher.BrokerConnected(); })) {
    state.SkipWithError("no broker");
    return;
  }
  TDateTime t = Start;
  int i = 0;
  for (auto _ : state) {
    publisher.PeriodEnded(Line(t, i++));
    t += 60 * Second;
  }
  state.counters["held_messages"] = static_cast<double>(publisher.Held());
}
BENCHMARK(BM_PeriodEnded_Journal)->Iterations(500)->Repetitions(3);

// A journal an earlier run left with this many messages waiting (a week
// of one-minute lines at most), as the start-up reads it: read, checked and
// written anew, synced.
void BM_JournalOpen(benchmark::State &state) {
  TDiskFolder folder;
  const std::string kept = folder.File("kept");
  const std::string path = folder.File("ostrelle.mqtt-journal");
  {
    // Written in memory, where a sync is free, and copied to disk.
    char dir[] = "/dev/shm/ostrelle-bench-XXXXXX";
    const std::string shm = ::mkdtemp(dir) + std::string("/journal");
    TPublishJournal journal;
    std::vector<TPublishJournal::TEntry> none;
    journal.Open(shm, none, TPublisher::HeldBound);
    for (int i = 0; i < state.range(0); ++i)
      journal.Add(uint64_t(i + 1), LogPayload(Line(Start + i * 60 * Second, i)));
    journal.Close();
    std::filesystem::copy_file(shm, kept);
    std::filesystem::remove_all(std::filesystem::path(shm).parent_path());
  }
  size_t pending = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(kept, path, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    TPublishJournal journal;
    std::vector<TPublishJournal::TEntry> entries;
    journal.Open(path, entries, TPublisher::HeldBound);
    pending = entries.size();
  }
  state.counters["messages"] = static_cast<double>(pending);
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(kept) / 1024);
}
BENCHMARK(BM_JournalOpen)
    ->Arg(60)
    ->Arg(TPublisher::HeldBound)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// A journal file far larger than any journal can be (150 MiB of zeros behind
// its first record): read only up to the size a full journal can reach,
// with no more than a record of it in memory at a time.
void BM_JournalOpen_Huge(benchmark::State &state) {
  TDiskFolder folder;
  const std::string path = folder.File("ostrelle.mqtt-journal");
  long growth = 0;
  bool cut = false;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TPublishJournal journal;
      std::vector<TPublishJournal::TEntry> none;
      journal.Open(path, none, TPublisher::HeldBound);
      journal.Add(1, LogPayload(Line(Start, 0)));
    }
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      const std::string zeros(1 << 20, '\0');
      for (int i = 0; i < 150; ++i)
        out << zeros;
    }
    ::sync();
    const long before = RssKiB();
    state.ResumeTiming();
    TPublishJournal journal;
    std::vector<TPublishJournal::TEntry> entries;
    journal.Open(path, entries, TPublisher::HeldBound);
    cut = journal.CutAtOpen();
    growth = RssKiB() - before;
  }
  state.counters["read_cut"] = cut ? 1 : 0;
  state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}
BENCHMARK(BM_JournalOpen_Huge)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// An hour with the broker away, one call a second with a live value due each
// time, and one log line a minute that is held: resident memory before and after.
void BM_HourAway_Memory(benchmark::State &state) {
  for (auto _ : state) {
    TPublisher publisher(Settings(FreePort(), 1));
    TDateTime t = Start;
    const long before = RssKiB();
    const long heapBefore = HeapBytes();
    for (int s = 0; s < 3600; ++s) {
      publisher.PublishState(t, 123456 + s, 31.4, 0.179);
      if (state.range(0) && s % 60 == 59) {
        TPeriodLine p;
        p.Start = t - 59 * Second;
        p.End = t;
        p.Counts = 31;
        p.Line = "2026/12/16,12:00,123456,2026/12/16,12:01,31,,,31.0,0,0.0057,0.177";
        publisher.PeriodEnded(p);
      }
      t += Second;
    }
    state.counters["rss_growth_KiB"] = static_cast<double>(RssKiB() - before);
    state.counters["heap_growth_bytes"] = static_cast<double>(HeapBytes() - heapBefore);
    state.counters["held_messages"] = static_cast<double>(publisher.Held());
  }
  state.SetLabel(state.range(0) ? "state values and log lines" : "state values only");
}
BENCHMARK(BM_HourAway_Memory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  SetPublishReportHook([](const QString &) {}); // the broker comes and goes on purpose
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
