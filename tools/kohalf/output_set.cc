// output_set.cc: temporary outputs, the all-or-none commit, signals and the
// debris of killed runs.
//
// Signals are not caught by a handler: they are blocked in every thread and
// taken by one thread of the set's own in sigwait, so the clean-up runs as
// ordinary code and waits on the same mutex as the renames. A fault that
// only a handler can see (an input mapping that lost its pages) is handed
// to that thread as SIGUSR1, which ends the run as a failed one.
#include "tools/kohalf/output_set.h"

#include "tools/common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace kohalf_tools {

struct OutputSet::Shared {
  std::mutex mutex;
  bool open = false;       // the private folder exists and is this run's
  bool createdFolder = false;
  std::string folder;      // the output folder
  std::string temp;        // the run's private folder in it
  std::string shown;       // the folder as messages name it ("" or ending in '/')
};

namespace {

// Whether a set's signal thread is waiting: a failed run can be handed to it.
std::atomic<bool> gSignalThread{false};

// The start of process `pid` in clock ticks after boot, as the kernel keeps
// it: with the pid it names one process, whatever pid is reused later.
bool ProcessStart(pid_t pid, unsigned long long *ticks) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE *file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char text[1024];
  const size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  // Field 2 (the name, in parentheses) may hold anything; field 22 is the
  // 20th after the last ')'.
  const char *p = std::strrchr(text, ')');
  if (p == nullptr) return false;
  for (int field = 2; field < 22; ++field) {
    p = std::strchr(p + 1, ' ');
    if (p == nullptr) return false;
  }
  return std::sscanf(p + 1, "%llu", ticks) == 1;
}

bool RunIsAlive(pid_t pid, unsigned long long start) {
  unsigned long long ticks = 0;
  if (ProcessStart(pid, &ticks)) return ticks == start;
  if (access("/proc/self/stat", R_OK) == 0) return false;  // /proc works: no such process
  return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the files in `path` and then the folder; again while files
// appear in it (writers of this run still at work).
void RemoveFolder(const std::string &path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (DIR *dir = opendir(path.c_str())) {
      while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        (void)unlinkat(dirfd(dir), entry->d_name, 0);
      }
      closedir(dir);
    }
    if (rmdir(path.c_str()) == 0 || errno != ENOTEMPTY) return;
  }
}

// Takes the run's private folder away (and the output folder when the run
// made it and it is empty again). Called with the mutex held.
void Discard(OutputSet::Shared *shared) {
  if (!shared->open) return;
  RemoveFolder(shared->temp);
  if (shared->createdFolder) (void)rmdir(shared->folder.c_str());
  shared->open = false;
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);  // a failed run, from FailRunFromHandler
  return set;
}

// A run's private folder: .kohalf-PID-START.tmp.
std::string PrivateName(pid_t pid, unsigned long long start) {
  return ".kohalf-" + std::to_string(pid) + "-" + std::to_string(start) + ".tmp";
}

bool ParsePrivateName(const char *name, pid_t *pid, unsigned long long *start) {
  int p = 0, used = 0;
  unsigned long long s = 0;
  if (std::sscanf(name, ".kohalf-%d-%llu.tmp%n", &p, &s, &used) != 2 || name[used] != '\0' || p <= 0) {
    return false;
  }
  *pid = p;
  *start = s;
  return PrivateName(p, s) == name;  // the exact spelling this code makes
}

bool Earlier(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the private folders of runs that are gone: only those whose
// process no longer lives and which were last written before this run began.
void RemoveDebris(const std::string &folder, const std::string &own, const timespec &began) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> dead;
  while (const dirent *entry = readdir(dir)) {
    pid_t pid = 0;
    unsigned long long start = 0;
    if (!ParsePrivateName(entry->d_name, &pid, &start) || own == entry->d_name) continue;
    struct stat info{};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (!Earlier(info.st_mtim, began) || RunIsAlive(pid, start)) continue;
    dead.push_back(folder + "/" + entry->d_name);
  }
  closedir(dir);
  for (const std::string &path : dead) RemoveFolder(path);
}


// An advisory lock on the output folder itself, held while a run renames
// its outputs into place (nothing is added to the folder for it).
class FolderLock {
 public:
  explicit FolderLock(const std::string &folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    if (fd_ < 0) return;
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK) return;  // no locks here: go on without
    std::fprintf(stderr, "kohalf: waiting for another run into %s to finish\n", folder.c_str());
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

 private:
  int fd_;
};

}  // namespace

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

OutputSet::OutputSet() : shared_(std::make_shared<Shared>()) {}

OutputSet::~OutputSet() {
  std::lock_guard<std::mutex> hold(shared_->mutex);
  Discard(shared_.get());
}

bool OutputSet::Begin(const std::string &folder, bool createdFolder, const std::string &output,
                      std::string *error) {
  timespec began{};
  clock_gettime(CLOCK_REALTIME, &began);
  const pid_t pid = getpid();
  unsigned long long start = 0;
  if (!ProcessStart(pid, &start)) start = static_cast<unsigned long long>(began.tv_sec);
  const std::string name = PrivateName(pid, start);
  {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->folder = folder;
    shared_->createdFolder = createdFolder;
    shared_->temp = folder + "/" + name;
    const size_t slash = output.find_last_of('/');
    shared_->shown = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  }
  RemoveDebris(folder, name, began);

  // From here a signal removes what the run has written.
  const sigset_t signals = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([shared = shared_, signals] {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    shared->mutex.lock();  // held to the end: no rename after this
    Discard(shared.get());
    _exit(signal == SIGUSR1 ? 1 : 128 + signal);
  }).detach();
  gSignalThread = true;

  std::lock_guard<std::mutex> hold(shared_->mutex);
  if (mkdir(shared_->temp.c_str(), 0700) != 0) {
    *error = output + ": cannot create a file in " + folder + "/: " + std::strerror(errno);
    if (createdFolder) (void)rmdir(folder.c_str());
    return false;
  }
  shared_->open = true;
  return true;
}

void OutputSet::AddInput(const std::string &path) {
  struct stat info{};
  if (path != "-" && stat(path.c_str(), &info) == 0) inputs_.emplace_back(info.st_dev, info.st_ino);
}

std::string OutputSet::TempPath(const std::string &name) const { return shared_->temp + "/" + name; }

void OutputSet::Add(const std::string &name) { names_.push_back(name); }

std::string OutputSet::InOutputTerms(const std::string &message) const {
  const std::string temp = shared_->temp + "/", &folder = shared_->shown;
  std::string text = message;
  for (size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + folder.size())) {
    text.replace(at, temp.size(), folder);
  }
  return text;
}

bool OutputSet::Check(const std::vector<std::string> &names, bool force, std::string *error) const {
  for (const std::string &name : names) {
    const std::string path = shared_->folder + "/" + name, shown = shared_->shown + name;
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) continue;  // a new file
    if (S_ISDIR(info.st_mode)) {
      *error = shown + ": a folder is in the way of this output";
      return false;
    }
    struct stat target = info;
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) != 0) continue;  // a dangling link is replaced
    for (const auto &[dev, ino] : inputs_) {
      if (target.st_dev == dev && target.st_ino == ino) {
        *error = shown + ": is an input of this run; an output would replace it (choose another output folder)";
        return false;
      }
    }
    if (!force && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
      *error = shown + ": is read-only; not replaced (--force replaces it)";
      return false;
    }
  }
  return true;
}

bool OutputSet::Commit(bool force, std::string *error) {
  const FolderLock lock(shared_->folder);
  std::lock_guard<std::mutex> hold(shared_->mutex);
  if (!shared_->open) {
    *error = shared_->folder + ": this run's files are gone";
    return false;
  }
  if (!Check(names_, force, error)) return false;
  // The files replaced are kept as links in the private folder until every
  // rename has been done, so a failure half way puts them back.
  const std::string &folder = shared_->folder;
  std::vector<std::string> kept(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string keep = shared_->temp + "/.replaced-" + std::to_string(i);
    if (link((folder + "/" + names_[i]).c_str(), keep.c_str()) == 0) kept[i] = keep;
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string target = folder + "/" + names_[i];
    if (std::rename(TempPath(names_[i]).c_str(), target.c_str()) == 0) continue;
    *error = shared_->shown + names_[i] + ": cannot replace: " + std::strerror(errno);
    for (size_t j = 0; j < i; ++j) {
      const std::string back = folder + "/" + names_[j];
      if (!kept[j].empty()) {
        (void)std::rename(kept[j].c_str(), back.c_str());
      } else {
        (void)unlink(back.c_str());
      }
    }
    return false;
  }
  RemoveFolder(shared_->temp);
  shared_->open = false;
  SyncFolder(folder);
  return true;
}

void FailRunFromHandler() {
  static_assert(std::atomic<bool>::is_always_lock_free);
  if (gSignalThread) {
    kill(getpid(), SIGUSR1);
    for (;;) pause();  // the signal thread ends the process
  }
  _exit(1);
}

}  // namespace kohalf_tools
