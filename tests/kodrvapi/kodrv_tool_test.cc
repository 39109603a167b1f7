// kodrv_tool_test.cc: the kodrv program run as a user runs it, in a
// temporary folder: the files it writes, what it prints, its exit status,
// and that a refused or bad value leaves the file byte for byte unchanged.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"

namespace {

namespace fs = std::filesystem;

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

  // Runs kodrv with `arguments` inside the temporary folder.
  Outcome Kodrv(const std::string &arguments) {
    const std::string command =
        "cd '" + folder_.string() + "' && " + std::string(KODRV_PROGRAM) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    Outcome run{-1, ""};
    if (pipe == nullptr) return run;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) run.output += chunk;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::vector<uint8_t> Bytes() {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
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
        "quality       70  in force, level 2, media 1, color 2", "fixed        200  not in force",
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
  };
  const char *expected[] = {"5\n", "7\n", "13 (B5), 1820 x 2570", "1 (second layout)\n",
                            "256 (user), 1000 x 1500", "in force, level 1, media 257, color 2\n",
                            "in force, media 257\n", "2 (landscape)\n"};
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
      {"fixed 2", 1, {"fixed 2 refused", "allowed: media 1, 257, 260, 258, 259"}},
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
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("not a device mode (5 bytes, expected 663)"), std::string::npos) << run.output;
  run = Kodrv("get " + (folder_ / "missing.dm").string() + " copies");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("missing.dm: cannot be opened"), std::string::npos) << run.output;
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
  EXPECT_EQ(Kodrv("frobnicate").status, 2);
  EXPECT_EQ(Kodrv("").status, 2);
  EXPECT_EQ(Kodrv("defaults " + file_ + " --new-form").status, 2);
  EXPECT_EQ(Kodrv("info extra").status, 2);
}

}  // namespace
