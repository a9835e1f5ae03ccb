// What the program without a window costs a machine it runs on for months:
// `ostrelle --headless` started as a service starts it (no display), timed
// from its start to the counter's port opened (its start-up: settings, port
// list, publisher, all done) and to its first byte to the counter (after
// the half second the connect sequence lets the line settle), and its
// resident memory once it takes counts. Against the simulated counter on a pseudo-terminal;
// the program's copy and its settings file in a temporary folder. The
// window libraries it maps are counted too (none is the aim).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim/Simulator.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A folder with a copy of the program (and of the program it runs in its
// place) and a settings file naming the counter.
struct TProgramCopy {
  fs::path Dir;
  TProgramCopy() {
    char name[] = "/tmp/bench_headless-XXXXXX";
    Dir = ::mkdtemp(name);
    const fs::path built = fs::path(OSTRELLE_EXE).parent_path();
    for (const char *exe : {"ostrelle", "ostrelle-headless"})
      fs::copy_file(built / exe, Dir / exe);
  }
  ~TProgramCopy() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  void Settings(const std::string &device) const {
    std::ofstream(Dir / "ostrelle.ini")
        << "[Port]\nDevice=" << device << "\nReconnect=1\n[Logging]\nSave=0\n";
  }
};

// Environment of a service: nothing that gives a display.
std::vector<char *> ServiceEnvironment() {
  std::vector<char *> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// The process has the device open.
bool HasOpen(pid_t pid, const std::string &device) {
  std::error_code ec;
  for (const fs::directory_entry &fd :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link;
    if (fs::read_symlink(fd.path(), link).string() == device)
      return true;
  }
  return false;
}

int WindowLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  int n = 0;
  for (std::string last; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos)
      continue;
    const std::string path = line.substr(slash);
    if (path == last)
      continue;
    last = path;
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libGL", "libX11", "libxcb"})
      if (path.find(library) != std::string::npos)
        ++n;
  }
  return n;
}

void BM_HeadlessStart(benchmark::State &state) {
  TProgramCopy copy;
  TSimOptions o;
  o.LinkPath = (copy.Dir / "counter").string();
  o.TickIntervalMs = 1000;
  TSimCounter sim(o);
  if (!sim.Start()) {
    state.SkipWithError(sim.LastError().c_str());
    return;
  }
  copy.Settings(o.LinkPath);
  const std::string exe = (copy.Dir / "ostrelle").string();
  std::vector<char *> env = ServiceEnvironment();
  const std::string device = sim.DevicePath();
  long rss = 0;
  int libraries = 0;
  double firstByteMs = 0;
  for (auto _ : state) {
    sim.ClearTrace();
    // The trace's seconds count from the simulator's start.
    char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>("--headless"), nullptr};
    pid_t pid = 0;
    const auto started = Clock::now();
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    const auto waited = [&] { return Clock::now() - started < std::chrono::seconds(20); };
    while (!HasOpen(pid, device) && waited())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto opened = Clock::now();
    // Its first byte to the counter: the identify request.
    while (sim.Trace().empty() && waited())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto first = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(opened - started).count());
    firstByteMs += std::chrono::duration<double, std::milli>(first - started).count();
    // Resident once it takes counts.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rss = ResidentKiB(pid);
    libraries = WindowLibraries(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  state.counters["first_byte_ms"] =
      benchmark::Counter(firstByteMs, benchmark::Counter::kAvgIterations);
  state.counters["rss_MiB"] = double(rss) / 1024.0;
  state.counters["window_libraries"] = libraries;
}
// The time is to the port opened; a look every 200 µs times it to that.
BENCHMARK(BM_HeadlessStart)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
