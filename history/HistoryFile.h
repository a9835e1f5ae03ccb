// Files of the history: one file read whole or as it grows, and the daily
// files of a log folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "history/HistoryLine.h"

// A path given in UTF-8, for the file system.
std::filesystem::path HistoryPath(const std::string &name);

// Why a file could not be read.
enum class THistoryFailure { None, Missing, Folder, NotAFile, LinkLoop, NoAccess, TooLarge, Other };

// One file's bytes and the points read from them.
struct THistoryFile {
  std::string Path;
  std::string Bytes; // the file as read; exported lines come from here
  std::vector<THistoryPoint> Points;
  int Unreadable = 0;  // lines that did not parse
  bool Failed = false; // the file could not be read at all
  THistoryFailure Failure = THistoryFailure::None;
  std::string FailureDetail;   // the system's words for THistoryFailure::Other
  size_t Consumed = 0;         // bytes up to the end of the last complete line
  bool Hidden = false;         // its lines are left out of everything the store answers
  bool Removed = false;        // taken out of the store: its lines and bytes are gone
  THistoryLineContext Context; // for lines appended later
};

// Reads the complete lines of bytes[from, ...) into file.Points (Source as
// given) and advances Consumed; a last line without a line end is read only
// when 'final' is set (a whole file), else it waits for more bytes.
void ParseHistoryBytes(THistoryFile &file, uint32_t source, size_t from, bool final);

// Reads a whole file. Anything but a regular file (a folder, a FIFO, a
// link that leads nowhere) fails with its reason, without being opened.
THistoryFile ReadHistoryFile(const std::string &path, uint32_t source);

// yyyymmdd.csv (any case of the extension), as the logger names its daily
// files.
bool IsDailyFileName(const std::string &name);

// The entries named yyyymmdd.csv of a folder, in name order: whatever they
// are, so that one that is not a readable file is named, not passed over.
std::vector<std::string> DailyFiles(const std::string &folder);

// Reads the bytes of a file from 'from' on (nothing past its end); false
// when it cannot be opened.
bool ReadFileBytes(const std::string &path, size_t from, std::string &out);

// The nearest folder at or above 'folder' that exists (the folder itself
// when it does); empty when none does.
std::string NearestExistingFolder(const std::string &folder);
bool FolderExists(const std::string &folder);
