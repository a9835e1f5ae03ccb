// One program at a time on a settings file (and what lives beside it: the
// journal, the unsaved lines) and on a log folder: an exclusive lock on a
// lock file, held while the object lives. The system releases it when the
// process ends, however it ends (a kill included), so no lock outlives its
// program and none needs clearing by hand. The lock file holds the owner's
// process id, so that a program refused can say who holds it; it is never
// removed (two programs could otherwise lock two files of one name).
#pragma once

#include <cstdint>
#include <string>

class TOwnerLock {
public:
  enum class TState {
    Free,     // not taken, or released
    Taken,    // this object holds it
    Held,     // another holds it (another process, or another object here)
    NoFolder, // TakeFolder: the folder does not exist (yet)
    Failed    // it could not be locked: Error() says why
  };

  TOwnerLock() = default;
  ~TOwnerLock();
  TOwnerLock(const TOwnerLock &) = delete;
  TOwnerLock &operator=(const TOwnerLock &) = delete;

  // The settings file's lock: ".NAME.lock" beside the file (through a
  // symbolic link, beside the file it names, so that every way to the file
  // meets the same lock). Where no file can be made beside it (a folder
  // only the file of which may be written) the file itself is locked.
  TState TakeFile(const std::string &settingsPath);
  // A log folder's lock: ".ostrelle.lock" in the folder ("" is the current
  // folder). A folder that does not exist is not made here (NoFolder): take
  // the lock once the folder has been made. Where no file can be made in it
  // the folder itself is locked.
  TState TakeFolder(const std::string &folder);
  void Release();

  TState State() const { return Current; }
  bool IsFolder() const { return Folder; }
  // The settings file or log folder as given to Take...
  const std::string &Place() const { return PlaceName; }
  // Held: the holder's process id; 0 when it cannot be told.
  int64_t Holder() const { return HolderId; }
  // Failed: the system's error number (errno; GetLastError on Windows).
  int Error() const { return LastError; }

  static std::string FileLockPath(const std::string &settingsPath);
  static std::string FolderLockPath(const std::string &folder);

private:
  TState Take(const std::string &lockPath, const std::string &fallback);

  TState Current = TState::Free;
  bool Folder = false;
  std::string PlaceName;
  int64_t HolderId = 0;
  int LastError = 0;
#ifdef _WIN32
  void *Handle = reinterpret_cast<void *>(-1);
#else
  int Handle = -1;
#endif
};
