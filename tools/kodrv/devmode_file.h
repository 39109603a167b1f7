// devmode_file.h: a device-mode file of the kodrv tool (the 663 bytes of a
// device mode, nothing else) held the way an application holds it: a
// PrinterContext followed by the device mode; its size-checked reading, the
// lock around a change, and its atomic replacement on disk.
#ifndef KODRV_DEVMODE_FILE_H_
#define KODRV_DEVMODE_FILE_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kodrvapi.h"

namespace kodrv {

class DevModeFile {
 public:
  static constexpr int kDevModeOffset = 128;

  // A context for the KORVO RQ-517V; the device mode is all zero.
  DevModeFile();

  PrinterContext *context() { return reinterpret_cast<PrinterContext *>(bytes_.data()); }
  uint8_t *devMode() { return bytes_.data() + kDevModeOffset; }
  const uint8_t *devMode() const { return bytes_.data() + kDevModeOffset; }

  // Points the context at the private area for the header form: the 68-byte
  // form when `newForm` is false.
  void SetForm(bool newForm);

  // Takes `bytes` as the device mode; the header form follows dmSize (68:
  // the old form). False, with nothing changed, unless there are exactly
  // 663 bytes.
  bool Assign(std::span<const uint8_t> bytes);

  // Reads the device mode from `path`. A regular file is refused by its size
  // before anything is read; a pipe, FIFO or socket is read as a stream and
  // refused at the first byte past a device mode; anything else (a folder,
  // a device) is refused at once. On failure `error` is one line naming
  // the file and what is wrong.
  bool Load(const std::string &path, std::string *error);

  // The same from `fd`, open for reading on `path` (which only names it in
  // messages).
  bool LoadFrom(int fd, const std::string &path, std::string *error);

  // Writes the device mode to a temporary file in the folder of `path` and
  // renames it over `path`, so that readers see the old or the new file,
  // never a part; then the folder is synced. `path` is the file itself (a
  // link given here would be replaced, not followed: see DevModeLock). An
  // existing file's permissions are kept. On failure the file is as it was,
  // no temporary file is left and `error` says what failed.
  bool Save(const std::string &path, std::string *error) const;

 private:
  alignas(8) std::array<uint8_t, kDevModeOffset + KRVD_DEVMODE_SIZE> bytes_{};
};

// The file a path names once its symbolic links are followed (relative
// links from the folder of the link); the path itself when it is no link,
// and the last name reached when that does not exist (a dangling link
// names the file to be made).
std::string FollowLinks(const std::string &path);

// Whether the file at `path` may be replaced without --force: false when it
// exists and is read only (no write permission bit, or no write access for
// this user).
bool Writable(const std::string &path);

// An exclusive advisory lock (flock) on a device-mode file, held from
// before it is read until after its replacement has been renamed into
// place, so that concurrent changes of one file are serialised and none is
// lost.
//
// The lock is on the file itself, not on a lock file beside it (which
// would stay behind forever, and could not be told from the user's own
// files). Because a change replaces the file by rename, a process that
// waited on the old file wakes holding a lock on a file that is no longer
// the one named: after locking, the path is checked to still name the
// locked file (device and inode), and if not the lock is taken again on
// the file it names now. A replacement is renamed into place only while
// the lock on the file it replaces is held, so whoever holds the lock on
// the file the path names is the only one changing it.
class DevModeLock {
 public:
  DevModeLock() = default;
  ~DevModeLock();
  DevModeLock(const DevModeLock &) = delete;
  DevModeLock &operator=(const DevModeLock &) = delete;

  // Follows the links of `path` and locks the regular file they name.
  // Nothing is locked (and this is no failure) when that file does not
  // exist, cannot be opened or is not a regular file: there is nothing a
  // change could replace, and reading it says why. False, with `error`,
  // only when the lock cannot be taken.
  bool Acquire(const std::string &path, std::string *error);

  // The file to read from and to replace: the path's links followed.
  const std::string &target() const { return target_; }
  // The locked file, open for reading; -1 when nothing is locked.
  int fd() const { return fd_; }

 private:
  std::string target_;
  int fd_ = -1;
};

}  // namespace kodrv

#endif  // KODRV_DEVMODE_FILE_H_
