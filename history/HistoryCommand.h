// The history for scripts, without a window:
//   ostrelle --history FOLDER [--history FOLDER ...] [--from TIME] [--to TIME]
//            (--export FILE | --summary)
// Each folder's daily files are read into the series the history window
// makes of them (THistorySet), and the range (TIME as the window's range
// field reads it: lines ending after --from up to and including --to) is
// written as the window's CSV export writes it, or its figures are printed
// as the window's status line has them, one line per series. Needs no
// display: run it under a QCoreApplication (for the language of its
// messages), before any window exists.
#pragma once

#include <ostream>

#include "settings/CommandLine.h"

// The exit status: 0 done; 1 a folder or file could not be read or written
// (said on 'err'); 2 arguments it cannot use (said on 'err' with the usage
// line). The figures of --summary go to 'out'.
int RunHistoryCommand(const TCommandLine &line, std::ostream &out, std::ostream &err);
// The same on standard output and standard error.
int RunHistoryCommand(const TCommandLine &line);

// The header of --summary's lines (tab-separated).
extern const char *const HistorySummaryHeader;
