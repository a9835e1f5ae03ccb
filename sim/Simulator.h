// The simulated Morvane counter: plays the device on a pseudo-terminal and
// makes a symbolic link to the terminal's device path, so the program can
// open it like a serial port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TSimOptions {
  std::string LinkPath;      // link made to the terminal; empty: none
  std::string TracePath;     // received bytes with time stamps; empty: none
  int TickIntervalMs = 1000; // between tick messages
  double Cpm = 30.0;         // mean of the Poisson counts
  uint32_t Seed = 1;
  uint32_t StartCount = 0; // running count of the first tick message
  uint8_t DeviceType = 1;
  uint8_t Revision = 13; // firmware revision x 10
  uint8_t AverageTime = 1;
  uint16_t AlarmLevel1 = 100;
  uint16_t AlarmLevel2 = 200;
  uint8_t Options = 6;
  std::vector<uint16_t> LogRecords; // records of the 128-byte log block
  int LogCountOverride = -1;        // >= 0: count byte sent instead of the size

  // Fault modes.
  int RefuseCount = 0;        // answer 'x' to this many requests first
  int BadEchoCount = 0;       // echo wrongly in this many write exchanges
  bool WrongIdentify = false; // identify reply other than '@'
  int StrayBytes = 0;         // bytes other than '.' before each tick
  int CutTickAfter = -1;      // >= 0: that tick message is cut short
  int BackwardsAfter = -1;    // >= 0: after that many ticks the count drops
  bool NearWrap = false;      // start 4294967290 and wrap through 0
  int SilentAfterMs = -1;     // >= 0: stop sending after this time
  int HangUpAfterMs = -1;     // >= 0: close the line after this time
  int BurstTicks = 1;         // tick messages sent back to back each time
  // Not a counter at all: a GPS receiver that streams NMEA sentences (full
  // of '.') at 960 bytes/s, one sentence per write, and never answers.
  bool Chatty = false;
  // Unplugged and plugged in again: AwayAfterMs after the line was first
  // opened the link is removed and the terminal closed; AwayForMs later a new
  // terminal is linked at the same path. AwayReset: the count starts again
  // (a counter switched off and on); else it counted on while away.
  int AwayAfterMs = -1; // >= 0: go away once, this long after the first open
  int AwayForMs = 10000;
  bool AwayReset = false;
};

struct TTraceEntry {
  double Seconds; // since the simulator started
  uint8_t Byte;
};

class TSimCounter {
public:
  explicit TSimCounter(TSimOptions options);
  ~TSimCounter(); // stops and removes the link
  TSimCounter(const TSimCounter &) = delete;
  TSimCounter &operator=(const TSimCounter &) = delete;

  bool Start(); // opens the terminal, starts sending; false on failure
  void Stop();
  std::string DevicePath() const; // the terminal's own path (/dev/pts/N)
  std::string Path() const;       // the link when one was asked for, else DevicePath()
  std::string LastError() const;  // why Start failed; empty otherwise

  std::vector<TTraceEntry> Trace() const; // every byte received so far
  void ClearTrace();
  uint32_t TicksSent() const;
  uint32_t LastCount() const; // running count of the last tick message sent

  // The device's own settings as it keeps them now.
  uint8_t AverageTime() const;
  uint16_t AlarmLevel1() const;
  uint16_t AlarmLevel2() const;
  uint8_t Options() const;

  // Change fault modes while running (tests).
  void SetRefuseCount(int n);
  void SetBadEchoCount(int n);
  void SetStrayBytes(int n);
  void SetSilent(bool silent);
  // Goes away now and comes back at the same path after 'ms' (tests). With
  // the count kept it counts on while away (as when unplugged): the first
  // tick message after the return carries what it counted meanwhile.
  void GoAway(int ms, bool resetCount);
  bool IsAway() const;
  uint32_t Returns() const; // times it has come back
  // The running count of every tick message sent, in order, across returns.
  std::vector<uint32_t> CountsSent() const;
  // Counted during the last time away (0 when the count started again).
  uint32_t CountedWhileAway() const;

private:
  struct Impl;
  Impl *P;
};

// Parses ostrelle-sim's command line into options; false with a message on
// a bad argument.
bool ParseSimArguments(int argc, char **argv, TSimOptions &options, std::string &error);
