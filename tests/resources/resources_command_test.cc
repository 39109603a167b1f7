// resources_command_test.cc: end-to-end tests of `kohalf resources`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/resgen/default_pack.h"
#include "tools/tool_runner.h"

namespace {

using kohalf_testing::ReadText;
using kohalf_testing::RunResult;
using kohalf_testing::RunTool;
using kohalf_testing::TempDir;

// `kohalf resources ARGUMENTS` in `dir`.
RunResult Resources(const std::string &arguments, const TempDir &dir) {
  return RunTool(KOHALF_PROGRAM, "resources " + arguments, dir);
}

std::string BuiltinBytes() {
  return std::string(reinterpret_cast<const char *>(kohalf_resources::DefaultPackData()),
                     kohalf_resources::DefaultPackSize());
}

void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ResourcesCommand, BuildOfBrokenSourcesFailsAndWritesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "src");
  WriteText(dir / "src/resources.txt", "[matrix 301]\nsize = 64 64\nseed = 1\nwidht = 3\n");
  RunResult r = Resources("build out.pack --from src", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 4: [matrix 301]: unknown key 'widht'"), std::string::npos) << r.err;
  // A set whose resources are fine but whose jobs are not: no selection.
  WriteText(dir / "src/resources.txt", "[matrix 301]\nsize = 16 16\nseed = 1\n");
  r = Resources("build out.pack --from src", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("resource 0 (selection) is missing"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pack"));
}

TEST(ResourcesCommand, CheckNamesTheDamage) {
  TempDir dir;
  std::string pack = BuiltinBytes();
  pack[pack.size() - 5] ^= 0x40;
  WriteText(dir / "bad.pack", pack);
  RunResult r = Resources("check bad.pack", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.pack: resource pack checksum does not match"), std::string::npos) << r.err;
  // A single resource, by kind or by its identifier in the built-in set.
  WriteText(dir / "grid.bin", std::string("\x20\x00\x00\x05", 4));
  r = Resources("check grid.bin --kind grid", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("grid.bin: grid: grid definition of 4 bytes, 34 expected"), std::string::npos) << r.err;
  r = Resources("check grid.bin --id 510", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("34 expected"), std::string::npos) << r.err;
  r = Resources("check grid.bin", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a pack; name its --kind"), std::string::npos) << r.err;
  r = Resources("check builtin --id 1001", dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ResourcesCommand, ListAndDump) {
  TempDir dir;
  RunResult r = Resources("list", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  1001  color-table      19864  17 points, 4 channels"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   300  screen-table"), std::string::npos) << r.out;
  r = Resources("dump builtin 1001", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("toneWords 250 100 0 0 0"), std::string::npos);
  EXPECT_NE(r.out.find("  255   255   255 :   0   0   0   0"), std::string::npos);
  r = Resources("dump builtin 300 -o screens.txt", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadText(dir / "screens.txt").find("201       6         0     321        301"),
            std::string::npos) << ReadText(dir / "screens.txt");
  r = Resources("dump builtin 511 -o m.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "m.png").substr(1, 3), "PNG");
  r = Resources("dump builtin 1001 -o t.png", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a color-table, not a matrix"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "t.png"));
  r = Resources("jobs", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MATRIX COLOR 360x360 NORMAL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TWOLEVEL COLOR 720x720 ENHANCED"), std::string::npos) << r.out;
  r = Resources("dump builtin 777", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no resource 777"), std::string::npos) << r.err;
}

TEST(ResourcesCommand, HelpAndUsageErrors) {
  TempDir dir;
  for (const char *sub : {"--help", "build --help", "check --help", "list --help", "dump --help", "jobs --help"}) {
    RunResult r = Resources(sub, dir);
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_NE(r.out.find("Usage: kohalf resources"), std::string::npos) << sub;
  }
  RunResult r = Resources("frobnicate", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown subcommand 'frobnicate'"), std::string::npos);
  r = Resources("dump builtin", dir);
  EXPECT_EQ(r.status, 2);
  r = Resources("list missing.pack", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.pack: cannot open"), std::string::npos) << r.err;
}

}  // namespace
