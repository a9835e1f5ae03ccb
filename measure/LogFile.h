// The log files on disk: one handle opened for one line, and why a line or
// a folder could not be made, in words the user can act on.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
constexpr char PathSeparator = '\\';
// A UTF-8 path for the wide-character system calls.
std::wstring WidePath(const std::string &path);
#else
constexpr char PathSeparator = '/';
#endif

bool RegularFileExists(const std::string &path);
bool DirectoryExists(const std::string &path);
bool CreateDir(const std::string &path);
bool CreateDirs(const std::string &path); // with every missing parent

// A second handle on a file that is open, to sync it on another thread
// without holding up the thread that writes it; closed with this object.
class TSyncHandle {
public:
  TSyncHandle() = default;
  ~TSyncHandle();
  TSyncHandle(TSyncHandle &&other) noexcept;
  TSyncHandle &operator=(TSyncHandle &&other) noexcept;
  TSyncHandle(const TSyncHandle &) = delete;
  TSyncHandle &operator=(const TSyncHandle &) = delete;
  bool Valid() const;
  // What was written through any handle of the file is on the disk; false
  // (Error() says why) when it could not be made so.
  bool Sync();
  int Error() const { return LastError; }

private:
  friend class TFileControl;
#ifdef _WIN32
  void *Handle = reinterpret_cast<void *>(-1);
#else
  int Handle = -1;
#endif
  int LastError = 0;
};

// One file handle, opened for one line and closed again. It appends: each
// write goes to the end of the file as it is then, wherever the position, so
// two writers of one file never overwrite each other's lines.
class TFileControl {
public:
  ~TFileControl();
  bool Open(const std::string &path); // open or create, read sharing only
  void SeekEnd();
  // True when all were written; otherwise none stay in the file.
  bool Write(const void *bytes, size_t count);
  bool Sync(); // what was written is on the disk
  // A handle for syncing elsewhere; not Valid when the file is not open.
  TSyncHandle SyncHandle();
  void Close();
  bool IsOpen() const;
  // The system's error number (errno; GetLastError on Windows) of the last
  // Open, Write or Sync that failed.
  int Error() const { return LastError; }

private:
#ifdef _WIN32
  void *Handle = reinterpret_cast<void *>(-1);
  std::string Path; // to cut a failed write off again
#else
  int Handle = -1;
#endif
  int LastError = 0;
};

// Why a line could not reach its file, in words the user can act on.
enum class TWriteProblem {
  NoSpace,        // the disk (or the user's quota) is full
  NotPermitted,   // the user may not write the file or create it there
  ReadOnly,       // a file system mounted read-only
  FolderInTheWay, // a folder stands where the file should be
  NoFolder,       // the folder of the file is gone
  TooLarge,       // the file has reached the largest size allowed
  Other
};
TWriteProblem WriteProblemOf(int systemError);

// Why a log folder could not be created.
enum class TFolderProblem {
  FileInTheWay, // a file of that name is there
  NoParent,     // the folder it would be made in does not exist
  NotPermitted, // the user may not create it there
  Other
};
TFolderProblem FolderProblem(const std::string &folder);
