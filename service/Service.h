// The monitor without a window (--headless): it connects at start, takes
// the counter's counts, logs, runs the schedules and publishes, and says on
// standard error what a window would show. Needs nothing of a display.
#pragma once

#include <string>

struct TCommandLine;

// Runs until a signal ends it (status 0), or until the settings file is
// missing or, without reconnect tries, the counter is lost (status 1, for a
// service manager to restart it).
int RunService(int argc, char **argv, const TCommandLine &commandLine);

// The program that ostrelle --headless runs in its place, so that the
// process that does the work loads no window library: beside the program,
// or where the package installs it. Empty when there is none.
std::string HeadlessProgramPath(const std::string &programPath);
