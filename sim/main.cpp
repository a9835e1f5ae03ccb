// ostrelle-sim: plays the Morvane counter on a pseudo-terminal until it is
// interrupted, for demonstrations and for trying the program without hardware.
#include "sim/Simulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

// The defaults in parentheses are typed by hand and repeat the initialisers of TSimOptions, such
// as 1000 for --interval and 10000 for --away-for, so a default changed there must be changed here
// as well.
const char Usage[] =
    "usage: ostrelle-sim --link PATH [options]\n"
    "\n"
    "Plays a Morvane counter on a pseudo-terminal and links PATH to it.\n"
    "Prints the link path and the terminal path, then runs until interrupted.\n"
    "\n"
    "  --link PATH            symbolic link to the terminal (required)\n"
    "  --trace FILE           append every received byte: \"<seconds> <hex>\"\n"
    "  --interval MS          between tick messages (1000)\n"
    "  --cpm X                mean count rate (30)\n"
    "  --seed N               random seed (1)\n"
    "  --start N              running count of the first tick message (0)\n"
    "  --type N               device type (1)\n"
    "  --revision N           firmware revision x 10 (13)\n"
    "  --average N            averaging time in minutes (1)\n"
    "  --alarm1 N             alarm level 1 (100)\n"
    "  --alarm2 N             alarm level 2 (200)\n"
    "  --options N            option bits (6)\n"
    "  --log N,N,...          records of the device log; empty for none\n"
    "                         (default: ten records around cpm x average)\n"
    "  --log-count N          count byte of the log block instead of the size\n"
    "faults:\n"
    "  --refuse N             refuse the first N requests with 'x'\n"
    "  --bad-echo N           echo one byte wrongly in the first N writes\n"
    "  --wrong-identify       answer identify with '?'\n"
    "  --stray N              N stray bytes before each tick message\n"
    "  --cut-tick N           cut tick message N (from 0) short, then pause 3 s\n"
    "  --backwards N          after N tick messages the count drops by 1000\n"
    "  --near-wrap            start at 4294967290 and wrap through 0\n"
    "  --silent-after MS      fall silent MS after the line was first opened\n"
    "  --hang-up-after MS     close the terminal MS after the line was first opened\n"
    "  --burst N              N tick messages back to back each interval (1)\n"
    "  --chatty               not a counter: stream GPS (NMEA) sentences at\n"
    "                         960 bytes/s and answer nothing\n"
    "  --away-after MS        unplug MS after the line was first opened: remove the\n"
    "                         link and close the terminal, then come back\n"
    "  --away-for MS          ... at the same path MS later (10000)\n"
    "  --away-reset           ... with the count started again from --start\n"
    "                         (without it, it counts on while away)\n"
    "Numbers are decimal or 0x hexadecimal; --name=value works too.\n";

} // namespace

// Exit status: 0 after help or a stop by signal, 1 when the simulator cannot start, 2 for a bad
// command line.
int main(int argc, char **argv) {
  // Help is looked for before anything is parsed, so "--cpm abc --help" prints the usage and
  // returns 0 instead of complaining about abc. The scan ignores position: an -h standing as the
  // value of another option counts too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
  }
  TSimOptions options;
  std::string error;
  if (!ParseSimArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "ostrelle-sim: %s\nTry 'ostrelle-sim --help'.\n", error.c_str());
    return 2;
  }

  // Taken by sigwait below; blocked before the worker starts so that it
  // inherits the mask and the signals reach this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // From here on a signal no longer ends the process by its default action, which would skip the
  // cleanup at the end. One that arrives during Start stays pending, and sigwait then returns at
  // once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TSimCounter sim(options);
  if (!sim.Start()) {
    std::fprintf(stderr, "ostrelle-sim: %s\n", sim.LastError().c_str());
    return 1;
  }
  std::printf("%s\n%s\n", sim.Path().c_str(), sim.DevicePath().c_str());
  // Into a pipe or file stdout is fully buffered, and sigwait blocks next: without the flush a
  // script waiting for the two paths would not see them until the simulator ends.
  std::fflush(stdout);

  int received = 0;
  // Which signal came makes no difference, so 'received' is not looked at. The signals stay
  // blocked afterwards, and a second Ctrl-C cannot interrupt Stop.
  sigwait(&signals, &received);
  sim.Stop(); // removes the link
  return 0;
}
