#include "publish/JournalFile.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "measure/LogFile.h" // WidePath
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

TRegularFileReader::~TRegularFileReader() {
  Close();
}

#ifdef _WIN32

TRegularFileReader::TOpened TRegularFileReader::Open(const std::string &path) {
  Close();
  // Backup semantics: a folder opens too, and is then told apart.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    LastError = static_cast<int>(GetLastError());
    return LastError == ERROR_FILE_NOT_FOUND ? Absent : Failed;
  }
  Handle = h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Close();
    return NotRegular;
  }
  return Opened;
}

int64_t TRegularFileReader::Read(char *buffer, int64_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(size > (1 << 30) ? (1 << 30) : size);
  if (!ReadFile(static_cast<HANDLE>(Handle), buffer, want, &got, nullptr)) {
    LastError = static_cast<int>(GetLastError());
    return -1;
  }
  return got;
}

void TRegularFileReader::Close() {
  if (Handle != INVALID_HANDLE_VALUE) {
    CloseHandle(static_cast<HANDLE>(Handle));
    Handle = INVALID_HANDLE_VALUE;
  }
}

int ReplaceFile(const std::string &path, const QByteArray &data) {
  const std::wstring target = WidePath(path);
  const std::wstring fresh = target + L".new";
  HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return static_cast<int>(GetLastError());
  DWORD written = 0;
  int error = 0;
  if (!WriteFile(h, data.constData(), static_cast<DWORD>(data.size()), &written, nullptr))
    error = static_cast<int>(GetLastError());
  else if (written != static_cast<DWORD>(data.size()))
    error = ERROR_DISK_FULL;
  else if (!FlushFileBuffers(h))
    error = static_cast<int>(GetLastError());
  CloseHandle(h);
  if (error == 0 && !MoveFileExW(fresh.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = static_cast<int>(GetLastError());
  if (error != 0)
    DeleteFileW(fresh.c_str());
  return error;
}

#else

TRegularFileReader::TOpened TRegularFileReader::Open(const std::string &path) {
  Close();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a
  // writer, for good.
  do
    Handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (Handle < 0 && errno == EINTR);
  if (Handle < 0) {
    LastError = errno;
    return LastError == ENOENT ? Absent : Failed;
  }
  struct stat st {};
  if (::fstat(Handle, &st) != 0) {
    LastError = errno;
    Close();
    return Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    return NotRegular;
  }
  return Opened;
}

int64_t TRegularFileReader::Read(char *buffer, int64_t size) {
  for (;;) {
    const ssize_t n = ::read(Handle, buffer, static_cast<size_t>(size));
    if (n >= 0)
      return n;
    if (errno != EINTR) {
      LastError = errno;
      return -1;
    }
  }
}

void TRegularFileReader::Close() {
  if (Handle >= 0) {
    ::close(Handle);
    Handle = -1;
  }
}

namespace {

int WriteAll(int fd, const char *p, size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 ? errno : ENOSPC; // a regular file takes nothing only when there is no room
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Where a symbolic link leads, link after link (the last one need not
// exist yet); 'path' itself when it is none.
std::string LinkTarget(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) == sizeof buffer)
      break;
    const std::string link(buffer, size_t(n));
    const size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return path;
}

} // namespace

int ReplaceFile(const std::string &name, const QByteArray &data) {
  // Through a symbolic link its target is written; the link stays.
  const std::string path = LinkTarget(name);
  // One fixed name: a copy a kill left behind is replaced, never piled up.
  const std::string fresh = path + ".new";
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0)
    mode = old.st_mode & 07777;
  // Something that cannot be removed there (a folder) is the cause.
  if (::unlink(fresh.c_str()) != 0 && errno != ENOENT)
    return errno;
  int fd;
  do
    fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return errno;
  int error = WriteAll(fd, data.constData(), static_cast<size_t>(data.size()));
  if (error == 0 && ::fchmod(fd, mode) != 0) // the umask may have taken some away
    error = errno;
  if (error == 0 && ::fdatasync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(fresh.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0)
    ::unlink(fresh.c_str());
  return error;
}

#endif
