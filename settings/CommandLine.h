// The program's command line. Without arguments the program starts its
// window as it always has; the options choose another way of running.
#pragma once

#include <string>
#include <vector>

enum class TRunMode {
  Window,   // no arguments: the main window
  Headless, // --headless: no window, connect at start, messages on stderr
  History,  // --history [FOLDER] [--history FOLDER ...]: the history window alone
  // --history ... with --export FILE or --summary (and --from / --to): the
  // history for scripts, without a window (history/HistoryCommand.h)
  HistoryCommand,
  Help,    // --help: print the options and end
  Version, // --version: print the version and end
  Error    // anything else: one-line usage on stderr, status 2
};

struct TCommandLine {
  TRunMode Mode = TRunMode::Window;
  std::string HistoryFolder;               // the first --history folder; empty: the settings file's
  std::vector<std::string> HistoryFolders; // every --history folder, in order
  std::string HistoryFrom, HistoryTo;      // --from / --to as given; empty: from the first
                                           // line / to the last
  std::string HistoryExport;               // --export FILE
  bool HistorySummary = false;             // --summary
  // --config / -c: the settings file; empty: the usual places. With
  // TRunMode::Error, the file named anywhere, for the language of the error.
  std::string ConfigFile;
  std::string Error; // what was wrong, for TRunMode::Error
};

// Reads the arguments after the program name. Qt's own documented options
// (-platform offscreen, -style fusion, -reverse, ...) are passed over with
// their values, so they keep working whatever else is given; any other
// argument with one dash (-h, -x) is an error, not left for Qt to ignore.
TCommandLine ParseCommandLine(const std::vector<std::string> &args);
TCommandLine ParseCommandLine(int argc, char **argv);

std::string UsageText();   // one line
std::string HelpText();    // every option
std::string VersionText(); // "Ostrelle 1.9"

// The exit status for a command line that could not be read.
constexpr int UsageExitStatus = 2;
