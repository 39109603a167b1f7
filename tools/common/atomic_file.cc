// atomic_file.cc: files replaced whole, through a temporary file and a
// rename in the same folder.
#include "tools/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kohalf_tools {

void SyncFolder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

bool WriteFileAtomically(const std::string &path,
                         const std::function<bool(std::FILE *, std::string *)> &write,
                         std::string *error, const ReplaceOptions &options, ReplaceStep *failedStep) {
  ReplaceStep ignored;
  ReplaceStep &step = failedStep != nullptr ? *failedStep : ignored;
  step = ReplaceStep::kCreate;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  temp = name.data();
  // mkstemp makes the file private; a result gets the permissions asked
  // for, or those any new file would get.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  struct stat existing;
  if (options.keepOwner && stat(path.c_str(), &existing) == 0) {
    // Where this user may not give the file away, it becomes the user's,
    // as any replacement by rename makes it.
    (void)!fchown(fd, existing.st_uid, existing.st_gid);
  }
  step = ReplaceStep::kWrite;
  if (fchmod(fd, options.mode >= 0 ? static_cast<mode_t>(options.mode) : 0666 & ~mask) != 0) {
    *error = path + ": cannot write: " + std::strerror(errno);
    const int saved = errno;
    close(fd);
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  std::FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = write(file, error);
  if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
    *error = path + ": cannot write: " + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    *error = path + ": cannot write: " + std::strerror(errno);
    ok = false;
  }
  if (ok) step = ReplaceStep::kReplace;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot replace: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  SyncFolder(folder);  // the rename itself survives a crash
  return true;
}

}  // namespace kohalf_tools
