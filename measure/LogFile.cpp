#include "measure/LogFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef _WIN32
std::wstring WidePath(const std::string &text) {
  if (text.empty())
    return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool RegularFileExists(const std::string &path) {
  DWORD attr = GetFileAttributesW(WidePath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string &path) {
  DWORD attr = GetFileAttributesW(WidePath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const std::string &path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}
#else
bool RegularFileExists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string &path) {
  return mkdir(path.c_str(), 0755) == 0;
}
#endif

bool CreateDirs(const std::string &path) {
  std::error_code ec;
#ifdef _WIN32
  std::filesystem::create_directories(
      std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
#else
  std::filesystem::create_directories(std::filesystem::path(path), ec);
#endif
  return !ec && DirectoryExists(path);
}

TFileControl::~TFileControl() {
  Close();
}

#ifdef _WIN32

bool TFileControl::Open(const std::string &path) {
  Close();
  // Appending only (no FILE_WRITE_DATA): every write goes to the end.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Handle = h;
  Path = path;
  if (!IsOpen())
    LastError = static_cast<int>(GetLastError());
  return IsOpen();
}

void TFileControl::SeekEnd() {
  if (IsOpen())
    SetFilePointer(static_cast<HANDLE>(Handle), 0, nullptr, FILE_END);
}

bool TFileControl::Write(const void *bytes, size_t count) {
  if (!IsOpen())
    return false;
  HANDLE h = static_cast<HANDLE>(Handle);
  LARGE_INTEGER start{};
  GetFileSizeEx(h, &start);
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes, static_cast<DWORD>(count), &written, nullptr);
  if (ok && written == count)
    return true;
  LastError = ok ? ERROR_DISK_FULL : static_cast<int>(GetLastError());
  // Leave no half line behind: the whole line is written again later. An
  // appending handle cannot cut the file; one that may is opened for that
  // (no one else writes meanwhile: the file is shared for reading only).
  Close();
  HANDLE cut = CreateFileW(WidePath(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (cut != INVALID_HANDLE_VALUE) {
    SetFilePointerEx(cut, start, nullptr, FILE_BEGIN);
    SetEndOfFile(cut);
    CloseHandle(cut);
  }
  return false;
}

namespace {
// The file's data onto the disk; the system's error in 'lastError' when not.
bool SyncFile(void *handle, int &lastError) {
  if (FlushFileBuffers(static_cast<HANDLE>(handle)))
    return true;
  lastError = static_cast<int>(GetLastError());
  return false;
}
} // namespace

bool TFileControl::Sync() {
  return IsOpen() && SyncFile(Handle, LastError);
}

TSyncHandle TFileControl::SyncHandle() {
  TSyncHandle copy;
  HANDLE process = GetCurrentProcess();
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (IsOpen() && DuplicateHandle(process, static_cast<HANDLE>(Handle), process, &duplicate, 0,
                                  FALSE, DUPLICATE_SAME_ACCESS))
    copy.Handle = duplicate;
  return copy;
}

bool TSyncHandle::Valid() const {
  return Handle != INVALID_HANDLE_VALUE;
}

bool TSyncHandle::Sync() {
  return Valid() && SyncFile(Handle, LastError);
}

TSyncHandle::~TSyncHandle() {
  if (Valid())
    CloseHandle(static_cast<HANDLE>(Handle));
}

void TFileControl::Close() {
  if (IsOpen()) {
    CloseHandle(static_cast<HANDLE>(Handle));
    Handle = INVALID_HANDLE_VALUE;
  }
}

bool TFileControl::IsOpen() const {
  return Handle != INVALID_HANDLE_VALUE;
}

#else

bool TFileControl::Open(const std::string &path) {
  Close();
  // Appending: every write goes to the end as the file is then, so that
  // another writer's line written since the open is never overwritten.
  do
    Handle = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  while (Handle < 0 && errno == EINTR);
  if (!IsOpen())
    LastError = errno;
  return IsOpen();
}

void TFileControl::SeekEnd() {
  if (IsOpen())
    ::lseek(Handle, 0, SEEK_END);
}

bool TFileControl::Write(const void *bytes, size_t count) {
  if (!IsOpen())
    return false;
  const char *p = static_cast<const char *>(bytes);
  size_t left = count;
  while (left > 0) {
    ssize_t n = ::write(Handle, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A regular file takes nothing only when there is no room for it.
      LastError = n < 0 ? errno : ENOSPC;
      // Leave no half line behind: the whole line is written again later.
      // An appending write leaves the position after its bytes; they are
      // cut only while they end the file (no other writer came after).
      const off_t end = ::lseek(Handle, 0, SEEK_CUR);
      struct stat st {};
      if (left != count && end >= 0 && ::fstat(Handle, &st) == 0 && st.st_size == end) {
        [[maybe_unused]] const int cut =
            ::ftruncate(Handle, end - static_cast<off_t>(count - left));
      }
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

namespace {
// The file's data onto the disk; the system's error in 'lastError' when not.
bool SyncFile(int fd, int &lastError) {
  int rc;
  do
    rc = ::fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc == 0)
    return true;
  lastError = errno;
  return false;
}
} // namespace

bool TFileControl::Sync() {
  return IsOpen() && SyncFile(Handle, LastError);
}

TSyncHandle TFileControl::SyncHandle() {
  TSyncHandle copy;
  if (IsOpen())
    copy.Handle = ::fcntl(Handle, F_DUPFD_CLOEXEC, 0);
  return copy;
}

bool TSyncHandle::Valid() const {
  return Handle >= 0;
}

bool TSyncHandle::Sync() {
  return Valid() && SyncFile(Handle, LastError);
}

TSyncHandle::~TSyncHandle() {
  if (Valid())
    ::close(Handle);
}

void TFileControl::Close() {
  if (IsOpen()) {
    ::close(Handle);
    Handle = -1;
  }
}

bool TFileControl::IsOpen() const {
  return Handle >= 0;
}

#endif

// ---------------------------------------------------------------------------

TWriteProblem WriteProblemOf(int systemError) {
#ifdef _WIN32
  switch (static_cast<DWORD>(systemError)) {
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return TWriteProblem::NoSpace;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return TWriteProblem::NotPermitted;
  case ERROR_WRITE_PROTECT:
    return TWriteProblem::ReadOnly;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_FILE_NOT_FOUND:
    return TWriteProblem::NoFolder;
  case ERROR_FILE_TOO_LARGE:
    return TWriteProblem::TooLarge;
  default:
    return TWriteProblem::Other;
  }
#else
  switch (systemError) {
  case ENOSPC:
  case EDQUOT:
    return TWriteProblem::NoSpace;
  case EACCES:
  case EPERM:
    return TWriteProblem::NotPermitted;
  case EROFS:
    return TWriteProblem::ReadOnly;
  case EISDIR:
    return TWriteProblem::FolderInTheWay;
  case ENOENT:
  case ENOTDIR:
    return TWriteProblem::NoFolder;
  case EFBIG:
    return TWriteProblem::TooLarge;
  default:
    return TWriteProblem::Other;
  }
#endif
}

TFolderProblem FolderProblem(const std::string &name) {
  std::error_code ec;
  // "logs/" names the folder "logs", whose parent is the current one.
  std::string folder = name;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == PathSeparator))
    folder.pop_back();
#ifdef _WIN32
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
#else
  const std::filesystem::path path(folder);
#endif
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec))
    return TFolderProblem::FileInTheWay;
  std::filesystem::path parent = path.parent_path();
  if (parent.empty())
    parent = ".";
  if (!std::filesystem::is_directory(parent, ec))
    return TFolderProblem::NoParent;
#ifndef _WIN32
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return TFolderProblem::NotPermitted;
#endif
  return TFolderProblem::Other;
}

// The handles trade places: the one this held closes with 'other'.
TSyncHandle::TSyncHandle(TSyncHandle &&other) noexcept {
  *this = std::move(other);
}

TSyncHandle &TSyncHandle::operator=(TSyncHandle &&other) noexcept {
  std::swap(Handle, other.Handle);
  std::swap(LastError, other.LastError);
  return *this;
}
