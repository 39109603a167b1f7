// resources_command_test.cc: end-to-end tests of `kohalf resources`.
#include <gtest/gtest.h>

#include <algorithm>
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
  // The length is passed explicitly because the pack is binary and may hold zero bytes, at which a
  // plain C string would end.
  return std::string(reinterpret_cast<const char *>(kohalf_resources::DefaultPackData()),
                     kohalf_resources::DefaultPackSize());
}

void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The two builds fail at different stages: the first while its keys are read, the second only
// after its one matrix is made and the set as a whole is found to lack resource 0. Both name the
// same output, so the single check at the end covers them.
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
  // Flips one bit near the end and leaves the length alone, so that it is the checksum that
  // reports the damage.
  pack[pack.size() - 5] ^= 0x40;
  WriteText(dir / "bad.pack", pack);
  RunResult r = Resources("check bad.pack", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.pack: resource pack checksum does not match"), std::string::npos) << r.err;
  // A single resource, by kind or by its identifier in the built-in set.
  WriteText(dir / "grid.bin", std::string("\x20\x00\x00\x05", 4));
  // The file holds only 4 bytes, so the grid check refuses it on its size. A resource that fails
  // its check gives status 1.
  r = Resources("check grid.bin --kind grid", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("grid.bin: grid: grid definition of 4 bytes, 34 expected"), std::string::npos) << r.err;
  // No kind is given here: it comes from resource 510 of the built-in set, which is a grid, and
  // the same size is expected.
  r = Resources("check grid.bin --id 510", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("34 expected"), std::string::npos) << r.err;
  // With neither a kind nor an id the command cannot tell what the file is. That is a usage error,
  // status 2, not a failed check.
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
  // The spacing is part of the expected text, so a change to the column widths of the list has to
  // be made here too. Of the 19864 bytes the grid takes 17 x 17 x 17 x 4 = 19652.
  EXPECT_NE(r.out.find("  1001  color-table      19864  17 points, 4 channels"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   300  screen-table"), std::string::npos) << r.out;
  r = Resources("dump builtin 1001", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("toneWords 250 100 0 0 0"), std::string::npos);
  // The white grid point: full red, green and blue give no ink in any of the four channels.
  EXPECT_NE(r.out.find("  255   255   255 :   0   0   0   0"), std::string::npos);
  r = Resources("dump builtin 300 -o screens.txt", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadText(dir / "screens.txt").find("201       6         0     322        301"),
            std::string::npos) << ReadText(dir / "screens.txt");
  r = Resources("dump builtin 511 -o m.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // A PNG file starts with a byte that is not a letter, then the letters PNG, so the comparison
  // begins at index 1.
  EXPECT_EQ(ReadText(dir / "m.png").substr(1, 3), "PNG");
  // Only matrices can be dumped as pictures; the refusal has to come before the output file is
  // created, as the last check of this step shows.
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

// The bytes of resource `id` in the built-in pack.
std::string BuiltinResource(int32_t id) {
  kohalf_resources::Pack pack;
  std::string error;
  EXPECT_TRUE(kohalf_resources::LoadPack("", &pack, &error)) << error;
  // The pointer leads into the local pack, so the bytes are copied into the result before the pack
  // is destroyed.
  const kohalf_resources::Resource *r = pack.Find(id);
  EXPECT_NE(r, nullptr) << id;
  // An unknown id has already been recorded as a failure above; the empty string lets the calling
  // test go on without reading through null.
  return r == nullptr ? std::string() : std::string(r->bytes.begin(), r->bytes.end());
}

TEST(ResourcesCommand, ExtractWritesOneResourceAsItsRawBytes) {
  TempDir dir;
  WriteText(dir / "copy.pack", BuiltinBytes());
  // From the built-in set and from a pack file, every kind of source.
  for (const char *pack : {"builtin", "copy.pack"}) {
    for (int32_t id : {0, 1001, 300, 511}) {
      const std::string out = "r" + std::to_string(id) + ".bin";
      RunResult r = Resources(std::string("extract ") + pack + " " + std::to_string(id) + " -o " + out, dir);
      ASSERT_EQ(r.status, 0) << pack << " " << id << ": " << r.err;
      // Success is silent: the resource goes to the file given with -o and nothing to standard
      // output.
      EXPECT_EQ(r.out, "");
      // Compared inside EXPECT_TRUE, so a mismatch does not print two binary strings into the log.
      EXPECT_TRUE(ReadText(dir / out) == BuiltinResource(id)) << pack << " " << id;
    }
  }
  // Refusals, each in one line, and nothing written.
  const struct {
    const char *arguments;
    // 1 when the command is well formed but cannot be carried out, 2 when its arguments are wrong.
    int status;
    // Looked for as a part of the error output. The last two cases give only the file's name,
    // leaving the rest of the wording open.
    const char *message;
  } refusals[] = {
      {"extract builtin 777 -o x.bin", 1, "kohalf: builtin: no resource 777 (see kohalf resources list)\n"},
      {"extract copy.pack 777 -o x.bin", 1, "kohalf: copy.pack: no resource 777 (see kohalf resources list)\n"},
      {"extract missing.pack 0 -o x.bin", 1, "kohalf: missing.pack: cannot open: No such file or directory\n"},
      {"extract builtin 0", 2, "kohalf: resources extract: give -o FILE\n"},
      {"extract builtin -o x.bin", 2, "kohalf: resources extract: give PACK and ID\n"},
      {"extract builtin 1x -o x.bin", 2, "kohalf: resources extract: ID '1x' is not a number\n"},
      {"extract builtin 0 -o nofolder/x.bin", 1, "nofolder"},
      {"extract copy.pack 0 -o copy.pack", 1, "copy.pack"},
  };
  for (const auto &c : refusals) {
    RunResult r = Resources(c.arguments, dir);
    EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
    // Together with the search above this means that a message given in full with its newline is
    // the only line printed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
  }
  // All refusals but the last two name x.bin, so one check after the loop serves them all.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  // The last refusal names the pack itself as the output; the pack must come through with its
  // bytes unchanged.
  EXPECT_TRUE(ReadText(dir / "copy.pack") == BuiltinBytes());
}

// translate -t takes a color table from a pack as PACK:ID (builtin:ID for the
// built-in set): the same pictures as from the extracted file.
TEST(ResourcesCommand, TranslateTakesItsTableFromAPack) {
  TempDir dir;
  WriteText(dir / "copy.pack", BuiltinBytes());
  WriteText(dir / "t1001.bin", BuiltinResource(1001));
  // A file whose whole name looks like PACK:ID is a file.
  WriteText(dir / "copy.pack:1002", BuiltinResource(1001));
  // The pictures made from the extracted file are the reference for every other way of naming the
  // table.
  RunResult r = RunTool(KOHALF_PROGRAM, "translate -t t1001.bin -o file", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The third name would mean resource 1002 if it were split at the colon, but the file of that
  // name holds table 1001. Its pictures match the reference only if the whole name is tried as a
  // file.
  for (const char *table : {"builtin:1001", "copy.pack:1001", "copy.pack:1002"}) {
    // Each round writes over the pictures of the round before, so they have to be compared inside
    // the loop.
    r = RunTool(KOHALF_PROGRAM, std::string("translate -t ") + table + " -o pack", dir);
    ASSERT_EQ(r.status, 0) << table << ": " << r.err;
    for (const char *picture : {".C.png", ".M.png", ".Y.png", ".K.png", ".proof.png"}) {
      EXPECT_TRUE(ReadText(dir / (std::string("pack") + picture)) == ReadText(dir / (std::string("file") + picture)))
          << table << " " << picture;
    }
  }
  const struct {
    const char *table;
    const char *message;
  } refusals[] = {
      {"builtin:777", "kohalf: builtin: no resource 777 (see kohalf resources list)\n"},
      {"copy.pack:777", "kohalf: copy.pack: no resource 777 (see kohalf resources list)\n"},
      {"missing.pack:1001", "kohalf: missing.pack: cannot open: No such file or directory\n"},
      {"builtin:511", "kohalf: builtin:511: the color table was refused: 768"},
  };
  // The last case finds its resource, but 511 is a matrix, so the refusal comes from reading it as
  // a color table and not from the lookup.
  for (const auto &c : refusals) {
    r = RunTool(KOHALF_PROGRAM, std::string("translate -t ") + c.table + " -o bad", dir);
    EXPECT_EQ(r.status, 1) << c.table << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.table << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.table << ": " << r.err;
  }
  // Every refused run uses the prefix bad, so the cyan picture stands for all of them.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.C.png"));
}

TEST(ResourcesCommand, HelpAndUsageErrors) {
  TempDir dir;
  for (const char *sub : {"--help", "build --help", "check --help", "list --help", "dump --help", "jobs --help",
                           "extract --help"}) {
    // Help that was asked for is a success and goes to standard output; the usage errors below
    // give status 2.
    RunResult r = Resources(sub, dir);
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_NE(r.out.find("Usage: kohalf resources"), std::string::npos) << sub;
  }
  RunResult r = Resources("frobnicate", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown subcommand 'frobnicate'"), std::string::npos);
  r = Resources("dump builtin", dir);
  EXPECT_EQ(r.status, 2);
  // A well-formed command on a pack that cannot be opened gives status 1, unlike the two usage
  // errors before it.
  r = Resources("list missing.pack", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.pack: cannot open"), std::string::npos) << r.err;
}

}  // namespace
