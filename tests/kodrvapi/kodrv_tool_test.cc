// kodrv_tool_test.cc: the kodrv program run as a user runs it, in a
// temporary folder: the files it writes, what it prints, its exit status,
// and that a refused or bad value leaves the file byte for byte unchanged.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"

namespace {

namespace fs = std::filesystem;

extern "C" char **environ;

// The address checker reserves far more address space than any limit a
// test could set; without it a reading tool is held to 1 GB, so a file read
// whole ends in an allocation failure instead of taking the machine's memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char *kMemoryLimit = "";
#else
constexpr const char *kMemoryLimit = "ulimit -v 1048576; ";
#endif

// A 16-bit little-endian device-mode field.
int Field16(const std::vector<uint8_t> &bytes, std::size_t offset) {
  return offset + 1 < bytes.size() ? static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8) : -1;
}

struct Outcome {
  int status;
  std::string output;  // standard output and standard error
};

class KodrvTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kodrv_tool_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    file_ = (folder_ / "printer.dm").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs kodrv with `arguments` inside the temporary folder, after the shell
  // commands `setup` (limits, traps); `input` is a shell pipeline before it.
  Outcome Kodrv(const std::string &arguments, const std::string &setup = "", const std::string &input = "") {
    const std::string command = "cd '" + folder_.string() + "' && " + setup + input +
                                std::string(KODRV_PROGRAM) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    Outcome run{-1, ""};
    if (pipe == nullptr) return run;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) run.output += chunk;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::vector<uint8_t> Bytes(const std::string &path = "") {
    std::ifstream in(path.empty() ? file_ : path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::string> FolderEntries(const fs::path &folder = {}) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder.empty() ? folder_ : folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  std::string file_;
};

TEST_F(KodrvTool, DefaultsInBothFormsMatchTheLibrary) {
  for (const bool oldForm : {false, true}) {
    ASSERT_EQ(Kodrv("defaults " + file_ + (oldForm ? " --old-form" : "")).status, 0);
    const std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes.size(), 663u);
    std::vector<uint8_t> buffer(128 + 663, 0);
    auto *context = reinterpret_cast<PrinterContext *>(buffer.data());
    context->devModeSize = 663;
    context->newForm = oldForm ? 0 : 1;
    std::snprintf(reinterpret_cast<char *>(buffer.data() + 128), 32, "KORVO RQ-517V");
    ASSERT_EQ(KRVD_GetOrgDevMode(context, buffer.data() + 128), 1);
    EXPECT_EQ(bytes, std::vector<uint8_t>(buffer.begin() + 128, buffer.end())) << oldForm;
    const Outcome show = Kodrv("show " + file_);
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.output.find(oldForm ? "68-byte form" : "148-byte form"), std::string::npos);
  }
}

TEST_F(KodrvTool, ShowNamesEverySettingAndField) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const Outcome show = Kodrv("show " + file_);
  ASSERT_EQ(show.status, 0) << show.output;
  for (const char *expected :
       {"copies        10  1", "allowed: 1 to 99", "paper         30  9 (A4), 2100 x 2970", "256 (user)",
        "quality       70  in force, level 2, media 1 (standard), color 2",
        "source        40  7 (auto)", "media         60  1 (standard)", "269 (114x164mm)",
        "fixed        200  not in force",
        "dmFields          40   4  0x780890F", "layoutFlags      264   2  1"}) {
    EXPECT_NE(show.output.find(expected), std::string::npos) << expected << "\n" << show.output;
  }
}

TEST_F(KodrvTool, SetByNameNumberAndPaperName) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  ::chmod(file_.c_str(), 0640);
  const std::pair<std::string, std::string> steps[] = {
      {"set FILE copies 5", "get FILE copies"},
      {"set FILE 10 7", "get FILE 10"},
      {"set FILE paper b5", "get FILE paper"},
      {"set FILE layout second", "get FILE layout"},
      {"set FILE paper user 1000 1500", "get FILE 30"},
      {"set FILE quality 1 2 257 color", "get FILE quality"},
      {"set FILE fixed 257", "get FILE fixed"},
      {"set FILE orientation landscape", "get FILE orientation"},
      // Media, sources and papers by name.
      {"set FILE quality 1 1 Special-4 mono", "get FILE quality"},
      {"set FILE fixed special-2", "get FILE media"},
      {"set FILE source auto", "get FILE source"},
      {"set FILE paper 114x164mm", "get FILE paper"},
  };
  const char *expected[] = {"5\n", "7\n", "13 (B5), 1820 x 2570", "1 (second layout)\n",
                            "256 (user), 1000 x 1500", "in force, level 1, media 257 (special-1), color 2\n",
                            "in force, media 257 (special-1)\n", "2 (landscape)\n",
                            "in force, level 1, media 260 (special-4), color 1\n", "258 (special-2)\n",
                            "7 (auto)\n", "269 (114x164mm), 1643 x 1135"};  // landscape
  int i = 0;
  for (auto [set, get] : steps) {
    set.replace(set.find("FILE"), 4, file_);
    get.replace(get.find("FILE"), 4, file_);
    const Outcome written = Kodrv(set);
    EXPECT_EQ(written.status, 0) << set << ": " << written.output;
    const Outcome read = Kodrv(get);
    EXPECT_EQ(read.status, 0) << get;
    EXPECT_EQ(read.output.rfind(expected[i], 0), 0u) << get << ": " << read.output;
    ++i;
  }
  // Replaced atomically: no temporary file is left, and the mode is kept.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"printer.dm"});
  struct stat info;
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(KodrvTool, RefusedValuesLeaveTheFileUnchanged) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const std::vector<uint8_t> before = Bytes();
  struct Case {
    std::string arguments;
    int status;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"copies 100", 1, {"copies 100 refused", "not allowed", "allowed: 1 to 99"}},
      {"copies 0", 1, {"copies 0 refused", "allowed: 1 to 99"}},
      {"paper user 5000 1500", 1, {"refused", "from 890 x 1270 to 2160 x 11000"}},
      {"paper 8", 1, {"paper 8 refused", "9 (A4)"}},
      {"source 3", 1, {"source 3 refused", "allowed: 7"}},
      {"fixed 2",
       1,
       {"fixed 2 refused",
        "allowed: media 1 (standard), 257 (special-1), 260 (special-4), 258 (special-2), 259 (special-3); or off"}},
      {"fixed transparency", 1, {"fixed transparency refused"}},
      {"fixed special-9", 2, {"bad value 'special-9'"}},
      {"source manual", 2, {"bad value 'manual'"}},
      {"quality 1 3 1 2", 1, {"quality 1 3 1 2 refused", "level 1 or 2"}},
      {"color 1", 1, {"color 1 refused", "read only"}},
      {"100 1", 1, {"100 1 refused", "unknown setting"}},
      {"paper Z9", 2, {"bad value 'Z9'"}},
      {"copies many", 2, {"bad value 'many'"}},
      {"paper user 1000", 2, {"needs a width and a length"}},
      {"nosuch 1", 2, {"unknown setting 'nosuch'"}},
      {"copies", 2, {"expected FILE SETTING VALUE"}},
  };
  for (const Case &c : cases) {
    const Outcome run = Kodrv("set " + file_ + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.output;
    for (const std::string &text : c.said) {
      EXPECT_NE(run.output.find(text), std::string::npos) << c.arguments << ": " << run.output;
    }
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << "one line: " << run.output;
    EXPECT_EQ(Bytes(), before) << c.arguments;
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"printer.dm"});
}

TEST_F(KodrvTool, UnreadableSettingAndUnusableFiles) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  // Without dmFields bit 0x100 copies can be neither read nor written.
  std::vector<uint8_t> bytes = Bytes();
  bytes[41] &= ~0x01;
  std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  Outcome run = Kodrv("get " + file_ + " copies");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("dmFields lacks bit 0x100"), std::string::npos) << run.output;
  run = Kodrv("set " + file_ + " copies 2");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Bytes(), bytes);
  // A file that is not a device mode, and one that does not exist.
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << "short";
  run = Kodrv("show " + file_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("not a device mode (5 bytes, expected 663)"), std::string::npos) << run.output;
  run = Kodrv("get " + (folder_ / "missing.dm").string() + " copies");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("missing.dm: cannot be opened"), std::string::npos) << run.output;
}

// Every file that is not a device mode is refused before it is read whole:
// one line naming the file and what is wrong, exit status 1 (the job
// failed; 2 is kept for a bad command line). A pipe is read as a stream, at
// most one byte past a device mode.
TEST_F(KodrvTool, UnusableFilesAreRefusedBeforeTheyAreRead) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const std::string good = file_;
  std::ofstream(folder_ / "empty.dm");
  std::ofstream(folder_ / "long.dm", std::ios::binary) << std::string(664, '\0');
  fs::create_directory(folder_ / "folder.dm");
  // 1.5 GB that takes no room: read whole, it would cost 1.5 GB of memory.
  {
    std::ofstream(folder_ / "sparse.dm");
    fs::resize_file(folder_ / "sparse.dm", 1536ull << 20);
  }
  struct Case {
    std::string input;  // a pipeline feeding standard input, if any
    std::string file;
    std::string said;
  };
  const Case cases[] = {
      {"", "/dev/zero", "/dev/zero: not a device mode (a character device"},
      {"", "empty.dm", "empty.dm: not a device mode (0 bytes, expected 663)"},
      {"", "long.dm", "long.dm: not a device mode (664 bytes, expected 663)"},
      {"", "sparse.dm", "sparse.dm: not a device mode (1610612736 bytes, expected 663)"},
      {"", "folder.dm", "folder.dm: not a device mode (a folder"},
      {"", "missing.dm", "missing.dm: cannot be opened (No such file or directory)"},
      {"head -c 662 " + good + " | ", "/dev/stdin", "/dev/stdin: not a device mode (662 bytes, expected 663)"},
      {"cat /dev/zero | ", "/dev/stdin", "/dev/stdin: not a device mode (more than 663 bytes"},
  };
  for (const Case &c : cases) {
    for (const std::string_view command : {"show ", "get ", "set "}) {
      const std::string tail = command == "show " ? "" : command == "get " ? " copies" : " copies 2";
      const Outcome run = Kodrv(std::string(command) + c.file + tail, kMemoryLimit, c.input);
      EXPECT_EQ(run.status, 1) << command << c.file << ": " << run.output;
      EXPECT_EQ(run.output.rfind("kodrv: " + c.said, 0), 0u) << command << c.file << ": " << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << "one line: " << run.output;
    }
  }
  // A device mode through a pipe is shown as from the file.
  const Outcome piped = Kodrv("show /dev/stdin", kMemoryLimit, "cat " + good + " | ");
  EXPECT_EQ(piped.status, 0) << piped.output;
  EXPECT_NE(piped.output.find("copies        10  1"), std::string::npos) << piped.output;
  EXPECT_EQ(fs::file_size(folder_ / "sparse.dm"), 1536ull << 20);
}

// Pairs of concurrent sets of two different settings on one file: each
// change of each pair is in the file afterwards (the second writer of a
// pair reads what the first one wrote).
TEST_F(KodrvTool, ConcurrentSetsKeepEveryChange) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  auto start = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KODRV_PROGRAM);
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    return posix_spawn(&child, KODRV_PROGRAM, nullptr, nullptr, argv.data(), environ) == 0 ? child : -1;
  };
  int lost = 0, failed = 0;
  for (int pair = 0; pair < 100; ++pair) {
    const int copies = 2 + pair % 97;
    const int orientation = 1 + pair % 2;
    const pid_t a = start({"set", file_, "copies", std::to_string(copies)});
    const pid_t b = start({"set", file_, "orientation", orientation == 1 ? "portrait" : "landscape"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (const pid_t child : {a, b}) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    const std::vector<uint8_t> bytes = Bytes();
    // dmCopies at 54, dmOrientation at 44.
    if (Field16(bytes, 54) != copies || Field16(bytes, 44) != orientation) ++lost;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(lost, 0) << "pairs with a lost change, of 100";
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"printer.dm"});
}

// A set through a symbolic link (relative, from another folder) changes the
// file the link names and keeps its mode; the link stays the same link and
// the temporary file is made beside the target.
TEST_F(KodrvTool, SetWritesThroughASymbolicLink) {
  fs::create_directory(folder_ / "real");
  fs::create_directory(folder_ / "links");
  const std::string target = (folder_ / "real" / "printer.dm").string();
  ASSERT_EQ(Kodrv("defaults " + target).status, 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Run as the superuser, the owner of another user's file is kept too.
  const bool owned = ::geteuid() == 0 && ::chown(target.c_str(), 1234, 1234) == 0;
  const fs::path link = folder_ / "links" / "printer.dm";
  fs::create_symlink("../real/printer.dm", link);
  fs::create_symlink("printer.dm", folder_ / "links" / "again.dm");  // a link to the link
  const Outcome first = Kodrv("set links/printer.dm copies 7");
  ASSERT_EQ(first.status, 0) << first.output;
  const Outcome second = Kodrv("set links/again.dm orientation landscape");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../real/printer.dm");
  EXPECT_EQ(fs::read_symlink(folder_ / "links" / "again.dm"), "printer.dm");
  const std::vector<uint8_t> bytes = Bytes(target);
  EXPECT_EQ(Field16(bytes, 54), 7);
  EXPECT_EQ(Field16(bytes, 44), 2);
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (owned) {
    EXPECT_EQ(info.st_uid, 1234u);
  }
  EXPECT_EQ(FolderEntries(folder_ / "real"), std::vector<std::string>{"printer.dm"});
  EXPECT_EQ(FolderEntries(folder_ / "links"), (std::vector<std::string>{"again.dm", "printer.dm"}));
}

// A file without write permission is replaced only with --force, and keeps
// its mode; without it the file is left as it was.
TEST_F(KodrvTool, ReadOnlyFileNeedsForce) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  ASSERT_EQ(Kodrv("set " + file_ + " copies 3").status, 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  const std::vector<uint8_t> before = Bytes();
  for (const std::string &command : {"set " + file_ + " copies 4", "defaults " + file_}) {
    const Outcome refused = Kodrv(command);
    EXPECT_EQ(refused.status, 1) << command << ": " << refused.output;
    EXPECT_EQ(refused.output, "kodrv: " + file_ + ": read only (use --force to replace it)\n") << command;
    EXPECT_EQ(Bytes(), before) << command;
  }
  ASSERT_EQ(Kodrv("set " + file_ + " copies 4 --force").status, 0);
  EXPECT_EQ(Field16(Bytes(), 54), 4);
  ASSERT_EQ(Kodrv("defaults --force " + file_).status, 0);
  EXPECT_EQ(Field16(Bytes(), 54), 1);
  struct stat info;
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_NE(Kodrv("set --help").output.find("--force"), std::string::npos);
  EXPECT_NE(Kodrv("defaults --help").output.find("--force"), std::string::npos);
}

// A write that fails (here the file-size limit) says what failed, and
// leaves the file as it was and no temporary file beside it.
TEST_F(KodrvTool, FailedWriteSaysWhyAndLeavesTheFile) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const std::vector<uint8_t> before = Bytes();
  const Outcome run = Kodrv("set " + file_ + " copies 9", "trap '' XFSZ; ulimit -f 0; ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "kodrv: cannot write " + file_ + ": File too large\n");
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"printer.dm"});
}

// fixed off ends a fixed preset with the quality preset that prints as it
// did (level 1, color, the same medium); with no fixed preset in force it
// changes nothing.
TEST_F(KodrvTool, FixedOffEndsTheFixedPreset) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  Outcome run = Kodrv("set " + file_ + " fixed off");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> defaults = Bytes();
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  EXPECT_EQ(Bytes(), defaults) << "fixed off with no fixed preset changed the file";
  for (const char *media : {"257", "260", "1"}) {
    ASSERT_EQ(Kodrv("set " + file_ + " fixed " + media).status, 0) << media;
    const std::vector<uint8_t> fixed = Bytes();
    run = Kodrv("set " + file_ + " fixed off");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string named = Kodrv("get " + file_ + " media").output;
    const std::string shown = media + named.substr(named.find(' '), named.size() - named.find(' ') - 1);
    EXPECT_EQ(Kodrv("get " + file_ + " fixed").output, "not in force (media " + shown + ")\n") << media;
    EXPECT_EQ(Kodrv("get " + file_ + " quality").output, "in force, level 1, media " + shown + ", color 2\n");
    // The print mode stays: dmPrintQuality, dmYResolution, dmColor,
    // dmICMIntent, dmMediaType and dmDitherType.
    const std::vector<uint8_t> after = Bytes();
    for (const std::size_t offset : {58, 64, 60, 128, 132, 136}) {
      EXPECT_EQ(Field16(after, offset), Field16(fixed, offset)) << media << " at " << offset;
    }
  }
  run = Kodrv("set " + file_ + " fixed off 257");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("bad value 'off'"), std::string::npos) << run.output;
}

// A 663-byte file that is no device mode of this driver: show and get name
// the first wrong field and exit 1; set refuses it, leaving it unchanged,
// unless --force is given.
TEST_F(KodrvTool, FilesThatAreNoDeviceModeOfThisDriver) {
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const std::vector<uint8_t> good = Bytes();
  auto put16 = [](std::vector<uint8_t> bytes, std::size_t offset, int value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
  };
  std::vector<uint8_t> noise(663);
  uint32_t seed = 12345;
  for (uint8_t &byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> other = put16(good, 38, 300);
  std::copy_n("OTHER PRINTER 9\0", 16, other.begin());
  std::vector<uint8_t> userPaper = put16(put16(good, 46, 256), 50, 5000);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    std::string said;
  };
  const Case cases[] = {
      {"random bytes", noise, "dmDeviceName is \""},
      {"another driver", other, "dmDeviceName is \"OTHER PRINTER 9\", expected \"KORVO RQ-517V\""},
      {"dmSize", put16(good, 36, 156), "dmSize is 156, expected 148 or 68"},
      {"dmDriverExtra", put16(good, 38, 507), "dmDriverExtra is 507, expected 515 with dmSize 148"},
      {"dmSpecVersion", put16(good, 32, 0x30A), "dmSpecVersion is 0x30A, expected 0x400 with dmSize 148"},
      {"dmCopies", put16(good, 54, 0), "dmCopies is 0, expected 1 to 99"},
      {"dmOrientation", put16(good, 44, 3), "dmOrientation is 3, expected 1 or 2"},
      {"dmPaperSize", put16(good, 46, 8), "dmPaperSize is 8, expected a paper code: 9 (A4), 13 (B5)"},
      {"user width", userPaper, "dmPaperWidth is 5000, expected 890 to 2160 for the user size"},
      {"dmDefaultSource", put16(good, 56, 3), "dmDefaultSource is 3, expected a bin: 7 (auto)"},
      {"dmColor", put16(good, 60, 0), "dmColor is 0, expected 1 or 2"},
      {"mediaIndex", put16(good, 154, 6), "mediaIndex is 6, expected the index of a medium"},
      {"sourceIndex", put16(good, 152, 1), "sourceIndex is 1, expected the row of a paper source"},
  };
  const std::string prefix = "kodrv: " + file_ + ": not a device mode of the KORVO RQ-517V (";
  for (const Case &c : cases) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const Outcome show = Kodrv("show " + file_);
    EXPECT_EQ(show.status, 1) << c.what;
    EXPECT_EQ(show.output.rfind(prefix + c.said, 0), 0u) << c.what << ": " << show.output;
    EXPECT_NE(show.output.find("fields (offset, bytes, value):"), std::string::npos) << c.what;
    EXPECT_EQ(Kodrv("get " + file_ + " orientation").status, 1) << c.what;
    const Outcome set = Kodrv("set " + file_ + " orientation 2");
    EXPECT_EQ(set.status, 1) << c.what;
    EXPECT_EQ(set.output.rfind(prefix + c.said, 0), 0u) << c.what << ": " << set.output;
    EXPECT_NE(set.output.find("), not changed (use --force to change it)\n"), std::string::npos) << set.output;
    EXPECT_EQ(std::count(set.output.begin(), set.output.end(), '\n'), 1) << "one line: " << set.output;
    EXPECT_EQ(Bytes(), c.bytes) << c.what;
    if (c.bytes == noise) continue;  // its dmFields may leave orientation unwritable
    const Outcome forced = Kodrv("set " + file_ + " orientation 2 --force");
    EXPECT_EQ(forced.status, 0) << c.what << ": " << forced.output;
    EXPECT_EQ(Field16(Bytes(), 44), 2) << c.what;
  }
}

std::string Golden(const std::string &name) {
  std::ifstream in(std::string(KODRV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Regeneration: golden/README.md.
TEST_F(KodrvTool, ShowMatchesTheGoldenOutputs) {
  ASSERT_EQ(Kodrv("defaults FILE").status, 0);
  EXPECT_EQ(Kodrv("show FILE").output, Golden("show_defaults.txt"));
  ASSERT_EQ(Kodrv("defaults FILE --old-form").status, 0);
  ASSERT_EQ(Kodrv("set FILE paper user 1000 1500").status, 0);
  ASSERT_EQ(Kodrv("set FILE fixed 257").status, 0);
  EXPECT_EQ(Kodrv("show FILE").output, Golden("show_old_form_user_paper.txt"));
}

TEST_F(KodrvTool, HelpEverywhereAndBadCommands) {
  for (const char *command : {"--help", "help", "defaults --help", "show --help", "get --help",
                              "set --help", "info --help", "set x copies --help"}) {
    const Outcome run = Kodrv(command);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.output.find("usage"), std::string::npos) << command;
  }
  EXPECT_NE(Kodrv("set --help").output.find("fixed        MEDIA, or 1 MEDIA"), std::string::npos);
  const Outcome info = Kodrv("info");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("model: KORVO RQ-517V (information code 48"), std::string::npos);
  EXPECT_NE(info.output.find("layout        80  3:"), std::string::npos) << info.output;
  // The version, in kohalf's form.
  const Outcome version = Kodrv("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "kodrv " + std::to_string(KODRVAPI_VERSION_MAJOR) + "." +
                                std::to_string(KODRVAPI_VERSION_MINOR) + "." +
                                std::to_string(KODRVAPI_VERSION_PATCH) + "\n");
  // An option where a FILE or SETTING stands is a usage error, not a file
  // to open; a value may be negative.
  for (const char *command : {"show --frob", "show FILE --force", "get --force FILE copies",
                              "get FILE -x", "set --old-form copies 2", "set FILE --frob 2"}) {
    const Outcome run = Kodrv(command);
    EXPECT_EQ(run.status, 2) << command << ": " << run.output;
    EXPECT_NE(run.output.find("unknown option '-"), std::string::npos) << command << ": " << run.output;
  }
  ASSERT_EQ(Kodrv("defaults " + file_).status, 0);
  const Outcome negative = Kodrv("set " + file_ + " copies -3");
  EXPECT_EQ(negative.status, 1);
  EXPECT_NE(negative.output.find("copies -3 refused"), std::string::npos) << negative.output;
  EXPECT_EQ(Kodrv("frobnicate").status, 2);
  EXPECT_EQ(Kodrv("").status, 2);
  EXPECT_EQ(Kodrv("defaults " + file_ + " --new-form").status, 2);
  EXPECT_EQ(Kodrv("info extra").status, 2);
}

}  // namespace
