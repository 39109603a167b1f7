// devmode_file.cc: loading a device-mode file and replacing it atomically.
#include "tools/kodrv/devmode_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "kodrvapi/devmode_fields.h"

namespace kodrv {
namespace {

std::string Reason(const std::string &path, const std::string &what) {
  return path + ": " + what + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
}

bool WriteAll(int fd, const uint8_t *data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Permissions for the new file: the existing file's, else what a plain
// create would give under the current umask.
mode_t TargetMode(const std::string &path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

bool DevModeFile::Load(const std::string &path, std::string *error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = Reason(path, "cannot be opened");
    return false;
  }
  // The stream library reports a failed read (a folder, a device error) by
  // throwing from inside the iterator, whatever the stream's mask says.
  std::vector<char> data;
  try {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure &) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    *error = Reason(path, "cannot be read");
    return false;
  }
  if (data.size() != KRVD_DEVMODE_SIZE) {
    errno = 0;
    *error = Reason(path, "not a device mode (" + std::to_string(data.size()) +
                              " bytes, expected " + std::to_string(KRVD_DEVMODE_SIZE) + ")");
    return false;
  }
  std::memcpy(devMode(), data.data(), data.size());
  const int32_t size = kodrvapi::DecodeField(devMode() + kodrvapi::kDmSize.offset, kodrvapi::kDmSize);
  SetForm(size != kodrvapi::kOldFormSize);
  return true;
}

bool DevModeFile::Save(const std::string &path, std::string *error) const {
  errno = 0;
  const mode_t mode = TargetMode(path);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = Reason(path, "no temporary file can be made beside it");
    return false;
  }
  const bool written = WriteAll(fd, devMode(), KRVD_DEVMODE_SIZE) && fchmod(fd, mode) == 0 &&
                       fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    *error = Reason(path, "cannot be written");
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kodrv
