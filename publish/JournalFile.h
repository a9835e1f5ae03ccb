// The journal's own calls to the file system: reading a file only when it is
// a regular one, and putting new content in place of a file in one step.
// Failures come with the system's error number (errno; GetLastError on
// Windows), which WriteProblemOf puts in words.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

class TRegularFileReader {
public:
  enum TOpened { Opened, Absent, NotRegular, Failed };

  TRegularFileReader() = default;
  TRegularFileReader(const TRegularFileReader &) = delete;
  TRegularFileReader &operator=(const TRegularFileReader &) = delete;
  ~TRegularFileReader();

  // Opens 'path' for reading. Opening never waits (a FIFO without a writer
  // would), and whatever is not a regular file (a FIFO, a device, a folder)
  // is closed again at once, before a byte of it is read.
  TOpened Open(const std::string &path);
  // Up to 'size' bytes into 'buffer': how many, 0 at the end, -1 on an error.
  int64_t Read(char *buffer, int64_t size);
  int Error() const { return LastError; }

private:
  void Close();
#ifdef _WIN32
  void *Handle = reinterpret_cast<void *>(-1);
#else
  int Handle = -1;
#endif
  int LastError = 0;
};

// Writes 'data' to a new file beside 'path', syncs it and renames it over
// 'path', so that 'path' holds either its old content or all of the new.
// The new file keeps the old one's permissions; a symbolic link stays, and
// the file it leads to is replaced. 0, or the error number.
int ReplaceFile(const std::string &path, const QByteArray &data);
