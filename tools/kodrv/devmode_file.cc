// devmode_file.cc: loading a device-mode file through a size check, locking
// it for a change, and replacing it atomically.
#include "tools/kodrv/devmode_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "kodrvapi/devmode_fields.h"
#include "tools/common/atomic_file.h"

namespace kodrv {
namespace {

// Symbolic links followed before a path is taken as naming a loop (the
// system's own limit for a path lookup).
constexpr int kMaxLinks = 40;
// Times the lock is taken again because the locked file was replaced
// meanwhile; each retry follows a completed change by another process.
constexpr int kMaxLockRetries = 1000;

std::string Reason(const std::string &path, const std::string &what) {
  return path + ": " + what + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
}

std::string Failed(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
}

// What a file that is neither regular nor a stream is, for messages.
const char *Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on a
// read error.
ssize_t ReadUpTo(int fd, uint8_t *data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = read(fd, data + got, size - got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return static_cast<ssize_t>(got);
}

// Permissions for the new file: the existing file's, else what a plain
// create would give under the current umask. `existing` receives the
// existing file's status, when there is one.
mode_t TargetMode(const std::string &path, struct stat *existing, bool *exists) {
  *exists = stat(path.c_str(), existing) == 0;
  if (*exists) return existing->st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DevModeFile::DevModeFile() {
  PrinterContext &c = *context();
  std::strncpy(c.deviceName, "KORVO RQ-517V", sizeof c.deviceName - 1);
  std::strncpy(c.portName, "LPT1:", sizeof c.portName - 1);
  std::strncpy(c.driverFile, "KORVO517.DRV", sizeof c.driverFile - 1);
  c.devModeSize = KRVD_DEVMODE_SIZE;
  c.devModeOffset = kDevModeOffset;
  SetForm(true);
}

void DevModeFile::SetForm(bool newForm) {
  PrinterContext &c = *context();
  c.newForm = newForm ? 1 : 0;
  // Both forms name device-mode byte 148 as the start of the private area.
  c.extraOffset = static_cast<int16_t>(kDevModeOffset + (newForm ? 148 : 68));
}

bool DevModeFile::Assign(std::span<const uint8_t> bytes) {
  if (bytes.size() != KRVD_DEVMODE_SIZE) return false;
  std::memcpy(devMode(), bytes.data(), bytes.size());
  const int32_t size = kodrvapi::DecodeField(devMode() + kodrvapi::kDmSize.offset, kodrvapi::kDmSize);
  SetForm(size != kodrvapi::kOldFormSize);
  return true;
}

bool DevModeFile::Load(const std::string &path, std::string *error) {
  errno = 0;
  // A folder or a device is refused by its kind before it is opened (a
  // device may do something on open); the kind is checked again on what
  // was opened.
  struct stat named;
  if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISFIFO(named.st_mode) &&
      !S_ISSOCK(named.st_mode)) {
    errno = 0;
    *error = Reason(path, std::string("not a device mode (") + Kind(named.st_mode) + ", not a file)");
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path, "cannot be opened");
    return false;
  }
  const bool loaded = LoadFrom(fd, path, error);
  close(fd);
  return loaded;
}

bool DevModeFile::LoadFrom(int fd, const std::string &path, std::string *error) {
  errno = 0;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = Reason(path, "cannot be read");
    return false;
  }
  const bool stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (!S_ISREG(info.st_mode) && !stream) {
    *error = Reason(path, std::string("not a device mode (") + Kind(info.st_mode) + ", not a file)");
    return false;
  }
  if (!stream && info.st_size != KRVD_DEVMODE_SIZE) {
    *error = Reason(path, "not a device mode (" + std::to_string(info.st_size) + " bytes, expected " +
                              std::to_string(KRVD_DEVMODE_SIZE) + ")");
    return false;
  }
  // One byte more than a device mode tells a longer stream from one that
  // holds exactly a device mode.
  std::array<uint8_t, KRVD_DEVMODE_SIZE + 1> data;
  const ssize_t got = ReadUpTo(fd, data.data(), data.size());
  if (got < 0) {
    *error = Reason(path, "cannot be read");
    return false;
  }
  if (got > KRVD_DEVMODE_SIZE) {
    *error = Reason(path, "not a device mode (more than " + std::to_string(KRVD_DEVMODE_SIZE) + " bytes)");
    return false;
  }
  if (got != KRVD_DEVMODE_SIZE) {
    // A regular file that changed size since it was checked says so too.
    *error = Reason(path, "not a device mode (" + std::to_string(got) + " bytes, expected " +
                              std::to_string(KRVD_DEVMODE_SIZE) + ")");
    return false;
  }
  return Assign(std::span<const uint8_t>(data.data(), KRVD_DEVMODE_SIZE));
}

bool DevModeFile::Save(const std::string &path, std::string *error) const {
  errno = 0;
  struct stat existing;
  bool exists = false;
  const mode_t mode = TargetMode(path, &existing, &exists);
  kohalf_tools::ReplaceStep step;
  std::string message;
  const bool saved = kohalf_tools::WriteFileAtomically(
      path,
      [&](std::FILE *file, std::string *) {
        return std::fwrite(devMode(), 1, KRVD_DEVMODE_SIZE, file) == KRVD_DEVMODE_SIZE;
      },
      &message, {.mode = static_cast<int>(mode), .keepOwner = exists}, &step);
  if (!saved) {
    *error = Failed(step == kohalf_tools::ReplaceStep::kCreate  ? "cannot make a temporary file beside"
                    : step == kohalf_tools::ReplaceStep::kWrite ? "cannot write"
                                                                : "cannot replace",
                    path);
  }
  return saved;
}

std::string FollowLinks(const std::string &path) {
  std::string current = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char text[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), text, sizeof text);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof text)) return current;
    const std::string link(text, static_cast<std::size_t>(length));
    current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
  }
  // A loop: opening it reports the system's "too many levels" error.
  return current;
}

bool Writable(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return true;
  // The superuser may write to any file, so no write bit at all is what
  // makes a file read only for everyone.
  return (info.st_mode & 0222) != 0 && (access(path.c_str(), W_OK) == 0 || errno != EACCES);
}

DevModeLock::~DevModeLock() {
  if (fd_ >= 0) close(fd_);
}

bool DevModeLock::Acquire(const std::string &path, std::string *error) {
  for (int attempt = 0; attempt < kMaxLockRetries; ++attempt) {
    target_ = FollowLinks(path);
    struct stat named;
    if (stat(target_.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return true;
    const int fd = open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      *error = Failed("cannot lock", path);
      close(fd);
      return false;
    }
    struct stat held;
    if (fstat(fd, &held) == 0 && stat(target_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return true;
    }
    // Replaced while this process waited: lock the file named now.
    close(fd);
  }
  errno = EAGAIN;
  *error = Failed("cannot lock", path);
  return false;
}

}  // namespace kodrv
