#include "settings/OwnerLock.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char *Separators = "\\/";
constexpr char Separator = '\\';
#else
constexpr const char *Separators = "/";
constexpr char Separator = '/';
#endif

// Digits at the start of a lock file: the owner's process id; 0 when there
// are none (a file just made, or not yet written).
int64_t ParsePid(const char *text, size_t size) {
  int64_t pid = 0;
  for (size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9' && pid < INT64_MAX / 10; ++i)
    pid = pid * 10 + (text[i] - '0');
  return pid;
}

std::string WithoutTrailingSeparators(std::string folder) {
  if (folder.empty())
    return ".";
  while (folder.size() > 1 && std::string(Separators).find(folder.back()) != std::string::npos)
    folder.pop_back();
  return folder;
}

#ifdef _WIN32

std::wstring Wide(const std::string &text) {
  if (text.empty())
    return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool IsDirectory(const std::string &path) {
  const DWORD attr = GetFileAttributesW(Wide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string Resolved(const std::string &path) {
  return path;
}

#else

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Resolved(const std::string &path) {
  std::string target = path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

// Linux: the process that holds a lock on this file, from the system's list
// of locks ("1: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF", the
// device's numbers in hex); 0 when it is not there. For a lock file whose
// owner has not written its id yet, and for a file or folder locked itself.
int64_t LockingPid(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  int64_t sameInode = 0;
  int inodeMatches = 0;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) // a waiter, not a holder
      continue;
    std::istringstream in(line);
    std::string number, kind, mode, access, where;
    int64_t pid = 0;
    if (!(in >> number >> kind >> mode >> access >> pid >> where))
      continue;
    unsigned deviceMajor = 0, deviceMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3 ||
        inode != static_cast<unsigned long long>(st.st_ino))
      continue;
    if (deviceMajor == major(st.st_dev) && deviceMinor == minor(st.st_dev))
      return pid;
    // Some file systems show another device number here than stat does.
    sameInode = pid;
    ++inodeMatches;
  }
  return inodeMatches == 1 ? sameInode : 0;
}

#endif

} // namespace

TOwnerLock::~TOwnerLock() {
  Release();
}

std::string TOwnerLock::FileLockPath(const std::string &settingsPath) {
  const std::string target = Resolved(settingsPath);
  const size_t slash = target.find_last_of(Separators);
  if (slash == std::string::npos)
    return "." + target + ".lock";
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

std::string TOwnerLock::FolderLockPath(const std::string &folder) {
  std::string path = WithoutTrailingSeparators(folder);
  if (std::string(Separators).find(path.back()) == std::string::npos)
    path += Separator;
  return path + ".ostrelle.lock";
}

TOwnerLock::TState TOwnerLock::TakeFile(const std::string &settingsPath) {
  Release();
  Folder = false;
  PlaceName = settingsPath;
  return Take(FileLockPath(settingsPath), Resolved(settingsPath));
}

TOwnerLock::TState TOwnerLock::TakeFolder(const std::string &folder) {
  Release();
  Folder = true;
  PlaceName = folder;
  const std::string path = WithoutTrailingSeparators(folder);
  if (!IsDirectory(path)) {
    Current = TState::NoFolder;
    return Current;
  }
  return Take(FolderLockPath(folder), path);
}

#ifdef _WIN32

TOwnerLock::TState TOwnerLock::Take(const std::string &lockPath, const std::string &fallback) {
  HolderId = 0;
  LastError = 0;
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  bool recorded = true;
  HANDLE h = CreateFileW(Wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // No file can be made there: the settings file itself is locked (a
    // folder cannot be, here).
    recorded = false;
    h = Folder ? INVALID_HANDLE_VALUE
               : CreateFileW(Wide(fallback).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      LastError = static_cast<int>(GetLastError());
      Current = TState::Failed;
      return Current;
    }
  }
  // One byte far beyond any content: the lock excludes no one from reading
  // the owner's id at the start of the file (or the settings themselves).
  OVERLAPPED where{};
  where.OffsetHigh = 0x40000000;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      char text[32] = {};
      DWORD n = 0;
      OVERLAPPED start{};
      if (recorded && ReadFile(h, text, sizeof text - 1, &n, &start))
        HolderId = ParsePid(text, n);
      Current = TState::Held;
    } else {
      LastError = static_cast<int>(error);
      Current = TState::Failed;
    }
    CloseHandle(h);
    return Current;
  }
  if (recorded) {
    const std::string text = std::to_string(GetCurrentProcessId()) + "\r\n";
    LARGE_INTEGER zero{};
    DWORD n = 0;
    if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h))
      WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  }
  Handle = h;
  Current = TState::Taken;
  return Current;
}

void TOwnerLock::Release() {
  if (Handle != INVALID_HANDLE_VALUE) {
    CloseHandle(static_cast<HANDLE>(Handle));
    Handle = INVALID_HANDLE_VALUE;
  }
  Current = TState::Free;
}

#else

TOwnerLock::TState TOwnerLock::Take(const std::string &lockPath, const std::string &fallback) {
  HolderId = 0;
  LastError = 0;
  // Not through a symbolic link, and never waiting on a FIFO: whoever may
  // write the folder must not make the program truncate another file or
  // hang. Closed for the commands the program starts, which must not keep
  // it after the program ended.
  constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool lockFile = true, writable = true;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | flags, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(lockPath.c_str(), O_RDONLY | flags); // another user's: locked, not written
    writable = false;
  }
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // No lock file can be made there: the file or folder itself is locked,
    // its holder then told by the system's list of locks.
    lockFile = writable = false;
    fd = ::open(fallback.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (Folder ? O_DIRECTORY : 0));
    if (fd < 0) {
      LastError = errno;
      Current = TState::Failed;
      return Current;
    }
  }
  int locked;
  do
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      char text[32];
      const ssize_t n = lockFile ? ::pread(fd, text, sizeof text, 0) : 0;
      HolderId = n > 0 ? ParsePid(text, static_cast<size_t>(n)) : 0;
      if (HolderId == 0)
        HolderId = LockingPid(fd);
      Current = TState::Held;
    } else {
      LastError = errno;
      Current = TState::Failed;
    }
    ::close(fd);
    return Current;
  }
  if (writable) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // Part of an id would name another process: none rather than that.
    if (::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      writable = ::ftruncate(fd, 0) != 0;
  }
  Handle = fd;
  Current = TState::Taken;
  return Current;
}

void TOwnerLock::Release() {
  if (Handle >= 0) {
    ::close(Handle);
    Handle = -1;
  }
  Current = TState::Free;
}

#endif
