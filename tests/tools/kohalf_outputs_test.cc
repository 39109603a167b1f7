// kohalf_outputs_test.cc: how kohalf's results reach their folder: a run
// that fails or is interrupted leaves the earlier results exactly as they
// were, runs into one folder never mix their files, the debris of a killed
// run goes with the next one, and no output replaces an input or a
// read-only file unasked.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

namespace fs = std::filesystem;
using kohalf_testing::Kohalf;
using kohalf_testing::ReadText;
using kohalf_testing::TempDir;
using kohalf_tools::Image;

// A small RGB picture; `seed` makes pictures of one size differ.
void SavePicture(const std::string &path, int seed, int width = 24, int height = 12) {
  Image image = Image::Make(width, height, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * (7 + seed) + 31 * seed);
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(path, image, &error)) << error;
}

// Every entry under `folder` (hidden ones too): a file's size and a hash of
// its bytes, "folder" for a folder.
std::map<std::string, std::string> Snapshot(const std::string &folder) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const std::string bytes = entry.is_directory() ? "" : ReadText(entry.path().string());
    entries[name] = entry.is_directory() ? "folder"
                                         : std::to_string(bytes.size()) + " bytes #" +
                                               std::to_string(std::hash<std::string>()(bytes));
  }
  return entries;
}

std::vector<std::string> PrivateFolders(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".kohalf-", 0) == 0) names.push_back(name);
  }
  return names;
}

// kohalf started in `dir` without waiting for it; its standard error goes
// to dir/`errName`.
pid_t Start(const TempDir &dir, const std::vector<std::string> &arguments, const std::string &errName) {
  const std::string err = dir / errName;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(fd, 2);
    std::vector<char *> argv{const_cast<char *>(KOHALF_PROGRAM)};
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(KOHALF_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits until `ready` holds while `pid` runs; false (with *status set) when
// the program ended first.
template <typename Ready>
bool WaitWhileRunning(pid_t pid, Ready ready, int *status) {
  for (int i = 0; i < 60000; ++i) {
    if (ready()) return true;
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    usleep(1000);
  }
  return false;
}

bool Says(const TempDir &dir, const std::string &errName, const std::string &text) {
  return ReadText(dir / errName).find(text) != std::string::npos;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The lock a run takes on its output folder to rename its files into place:
// held by the test, it keeps a run waiting with all its files written aside.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string &folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << folder;
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~HeldFolder() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

const char kWaiting[] = "waiting for another run into out";

TEST(KohalfOutputs, AFailedRunLeavesTheEarlierResultsAsTheyWere) {
  struct Case {
    const char *first;
    const char *second;
    const char *obstacle;  // a folder in the way of one output of the second run, or null
    const char *limit;     // shell commands ahead of the second run, or ""
    const char *message;
  };
  // big.png's planes pass the file size limit that a.png's fit in, as on a
  // disk that fills during the run.
  const Case cases[] = {
      {"print a.png -q --raw -o out", "print a.png b.png -q --raw -o out", "out/b.K.png", "",
       "out/b.K.png: a folder is in the way"},
      {"translate a.png -t table.bin -o out/p", "translate b.png -t table.bin -o out/p", "out/p.proof.png", "",
       "out/p.proof.png: a folder is in the way"},
      {"print a.png -q --raw -o out", "print a.png big.png -q --raw -o out", nullptr, "trap '' XFSZ; ulimit -f 2;",
       "big: out/big."},
  };
  for (const Case &c : cases) {
    TempDir dir;
    SavePicture(dir / "a.png", 1);
    SavePicture(dir / "b.png", 2);
    SavePicture(dir / "big.png", 3, 300, 300);
    {
      // A color table of 2 points an axis, inks the complements of the color.
      std::vector<uint8_t> table(76, 0);
      table[49] = table[51] = 100;
      table[72] = table[73] = table[74] = 2;
      table[75] = 4;
      for (int axis = 0; axis < 3; ++axis) table.insert(table.end(), {0, 255});
      for (int i = 0; i < 8; ++i) {
        const uint8_t cmy[3] = {static_cast<uint8_t>(i & 4 ? 0 : 255), static_cast<uint8_t>(i & 2 ? 0 : 255),
                                static_cast<uint8_t>(i & 1 ? 0 : 255)};
        table.insert(table.end(), {cmy[0], cmy[1], cmy[2], std::min({cmy[0], cmy[1], cmy[2]})});
      }
      table.insert(table.end(), {255, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      std::ofstream(dir / "table.bin", std::ios::binary)
          .write(reinterpret_cast<const char *>(table.data()), static_cast<std::streamsize>(table.size()));
    }
    fs::create_directory(dir / "out");
    const auto first = Kohalf(c.first, dir);
    ASSERT_EQ(first.status, 0) << c.first << ": " << first.err;
    if (c.obstacle != nullptr) {
      fs::remove(dir / c.obstacle);
      fs::create_directory(dir / c.obstacle);
    }
    const auto before = Snapshot(dir / "out");

    const auto second =
        *c.limit == '\0' ? Kohalf(c.second, dir)
                          : kohalf_testing::RunTool("/bin/sh", std::string("-c \"") + c.limit + " exec '" +
                                                                   KOHALF_PROGRAM + "' " + c.second + "\"",
                                                    dir);
    EXPECT_EQ(second.status, 1) << c.second;
    EXPECT_NE(second.err.find(c.message), std::string::npos) << c.second << ": " << second.err;
    EXPECT_EQ(Snapshot(dir / "out"), before) << c.second << ": the first run's files, and only they";
  }
}

// SIGINT, SIGTERM and SIGHUP: the run's files go, nothing of the earlier
// results changes, and the exit status is 128 + the signal.
TEST(KohalfOutputs, ASignalLeavesTheFolderAsBeforeTheRun) {
  struct Case {
    int signal;
    bool earlierRun;   // out holds a run's results, else it is empty
    bool whileWriting;  // signalled as soon as the run writes, else once it waits to rename
  };
  const Case cases[] = {
      {SIGTERM, true, false}, {SIGINT, true, false}, {SIGHUP, false, false}, {SIGTERM, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.earlierRun ? ", earlier run" : "")
                                    << (c.whileWriting ? ", while writing" : ", while waiting"));
    TempDir dir;
    for (int i = 0; i < 6; ++i) SavePicture(dir / ("p" + std::to_string(i) + ".png"), i);
    fs::create_directory(dir / "out");
    if (c.earlierRun) {
      ASSERT_EQ(Kohalf("print p0.png p1.png --raw -q -o out", dir).status, 0);
    }
    const auto before = Snapshot(dir / "out");
    HeldFolder held(dir / "out");

    const pid_t pid = Start(dir, {"print", "p0.png", "p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "--raw",
                                  "-q", "-o", "out", "--jobs", "2"}, ".err");
    int status = 0;
    bool running;
    if (c.whileWriting) {
      running = WaitWhileRunning(pid, [&] { return !PrivateFolders(dir / "out").empty(); }, &status);
    } else {
      running = WaitWhileRunning(pid, [&] { return Says(dir, ".err", kWaiting); }, &status);
    }
    ASSERT_TRUE(running) << "the run ended first, status " << status << ": " << ReadText(dir / ".err");
    ASSERT_EQ(kill(pid, c.signal), 0);
    status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_EQ(Snapshot(dir / "out"), before);
  }
}

// The start of this process in clock ticks after boot (field 22 of its stat).
unsigned long long OwnStart() {
  const std::string stat = ReadText("/proc/self/stat");
  const char *p = std::strrchr(stat.c_str(), ')');
  for (int field = 2; p != nullptr && field < 22; ++field) p = std::strchr(p + 1, ' ');
  return p == nullptr ? 0 : std::strtoull(p + 1, nullptr, 10);
}

TEST(KohalfOutputs, TheNextRunRemovesWhatAKilledRunLeftAndNothingElse) {
  TempDir dir;
  SavePicture(dir / "a.png", 1);
  SavePicture(dir / "b.png", 2);
  fs::create_directory(dir / "out");
  std::vector<std::string> debris;
  {
    HeldFolder held(dir / "out");
    const pid_t pid = Start(dir, {"print", "a.png", "b.png", "--raw", "-q", "-o", "out"}, ".err");
    int status = 0;
    ASSERT_TRUE(WaitWhileRunning(pid, [&] { return Says(dir, ".err", kWaiting); }, &status))
        << "status " << status << ": " << ReadText(dir / ".err");
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    WaitFor(pid);
    debris = PrivateFolders(dir / "out");
    ASSERT_EQ(debris.size(), 1u);
    EXPECT_TRUE(fs::exists(dir / ("out/" + debris[0] + "/a.C.png"))) << "the killed run's files, written aside";
  }
  // Two that look alike but must stay: one of a live process (this test's),
  // one last written after the next run begins.
  const std::string live = ".kohalf-" + std::to_string(getpid()) + "-" + std::to_string(OwnStart()) + ".tmp";
  fs::create_directory(dir / ("out/" + live));
  std::ofstream(dir / ("out/" + live + "/a.C.png")) << "a live run's";
  const std::string later = ".kohalf-999999999-1.tmp";
  fs::create_directory(dir / ("out/" + later));
  fs::last_write_time(dir / ("out/" + later), fs::file_time_type::clock::now() + std::chrono::hours(1));

  const auto next = Kohalf("print a.png --raw -q -o out", dir);
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(fs::exists(dir / ("out/" + debris[0]))) << "a dead run's files";
  EXPECT_TRUE(fs::exists(dir / ("out/" + live + "/a.C.png"))) << "a live run's files";
  EXPECT_TRUE(fs::exists(dir / ("out/" + later))) << "files newer than the run";
  EXPECT_TRUE(fs::exists(dir / "out/a.K.png"));
}

// Two runs print images of the same names into one folder: what is left
// is one run's set, every file of it, never a mix of the two.
TEST(KohalfOutputs, RunsIntoOneFolderNeverMixTheirFiles) {
  TempDir dir;
  for (const char *side : {"one", "two"}) {
    fs::create_directory(dir / side);
    SavePicture(dir / (std::string(side) + "/a.png"), side[0]);
    SavePicture(dir / (std::string(side) + "/b.png"), side[1]);
    ASSERT_EQ(Kohalf(std::string("print ") + side + "/a.png " + side + "/b.png --raw -q -o ref-" + side, dir).status,
              0);
  }
  const auto one = Snapshot(dir / "ref-one"), two = Snapshot(dir / "ref-two");
  ASSERT_NE(one, two);
  auto start = [&](const char *side, const std::string &err) {
    return Start(dir, {"print", std::string(side) + "/a.png", std::string(side) + "/b.png", "--raw", "-q", "-o", "out"},
                 err);
  };
  // Both waiting at once, with everything written aside: neither takes the
  // other's files for debris.
  fs::create_directory(dir / "out");
  {
    HeldFolder held(dir / "out");
    const pid_t first = start("one", ".err1"), second = start("two", ".err2");
    int status = 0;
    ASSERT_TRUE(WaitWhileRunning(first, [&] { return Says(dir, ".err1", kWaiting); }, &status)) << status;
    ASSERT_TRUE(WaitWhileRunning(second, [&] { return Says(dir, ".err2", kWaiting); }, &status)) << status;
    EXPECT_EQ(PrivateFolders(dir / "out").size(), 2u);
    held.Release();
    EXPECT_EQ(WaitFor(first), 0) << ReadText(dir / ".err1");
    EXPECT_EQ(WaitFor(second), 0) << ReadText(dir / ".err2");
    const auto result = Snapshot(dir / "out");
    EXPECT_TRUE(result == one || result == two);
  }
  // And started together, free to run into each other.
  for (int round = 0; round < 5; ++round) {
    const pid_t first = start("one", ".err1"), second = start("two", ".err2");
    EXPECT_EQ(WaitFor(first), 0) << ReadText(dir / ".err1");
    EXPECT_EQ(WaitFor(second), 0) << ReadText(dir / ".err2");
    const auto result = Snapshot(dir / "out");
    EXPECT_TRUE(result == one || result == two) << "round " << round;
  }
}

TEST(KohalfOutputs, NoOutputReplacesAnInput) {
  struct Case {
    const char *setUp;  // shell commands making the input's other name
    const char *arguments;
    const char *output;  // the output that would have replaced it
  };
  const Case cases[] = {
      {"cp a.png out/proof.png", "print out/proof.png --raw -q -o out", "out/proof.png"},
      {"cp a.png out/proof.png && ln -s out/proof.png pic.png", "print pic.png --raw -q -o out", "out/proof.png"},
      {"ln a.png out/a.K.png", "print a.png --raw -q -o out", "out/a.K.png"},
      {"cp a.png out/v.png", "preview out/v.png -o out/./v.png --force", "out/./v.png"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    SavePicture(dir / "a.png", 1);
    fs::create_directory(dir / "out");
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + c.setUp).c_str()), 0) << c.setUp;
    const std::string input = ReadText(dir / "a.png");
    const auto result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_NE(result.err.find(std::string(c.output) + ": is an input of this run"), std::string::npos)
        << c.arguments << ": " << result.err;
    EXPECT_EQ(ReadText(dir / c.output), input) << c.arguments;
    EXPECT_TRUE(PrivateFolders(dir / "out").empty()) << c.arguments;
  }
}

TEST(KohalfOutputs, AReadOnlyOutputIsReplacedOnlyWithForce) {
  struct Case {
    const char *arguments;
    const char *output;
  };
  const Case cases[] = {
      {"print a.png --raw -q -o out", "out/a.C.png"},
      {"preview a.png -o out/v.png", "out/v.png"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    SavePicture(dir / "a.png", 1);
    fs::create_directory(dir / "out");
    std::ofstream(dir / c.output) << "kept";
    ASSERT_EQ(chmod((dir / c.output).c_str(), 0444), 0);
    const auto before = Snapshot(dir / "out");
    const auto refused = Kohalf(c.arguments, dir);
    EXPECT_EQ(refused.status, 1) << c.arguments;
    EXPECT_NE(refused.err.find(std::string(c.output) + ": is read-only; not replaced (--force replaces it)"),
              std::string::npos)
        << c.arguments << ": " << refused.err;
    EXPECT_EQ(Snapshot(dir / "out"), before) << c.arguments;

    const auto forced = Kohalf(std::string(c.arguments) + " --force", dir);
    EXPECT_EQ(forced.status, 0) << c.arguments << ": " << forced.err;
    EXPECT_NE(ReadText(dir / c.output), "kept") << c.arguments;
  }
}

}  // namespace
