// rebuild_test.cc: the default resource set is made again from its
// sources, in this process and by `kohalf resources build`, byte for byte:
// the color tables, printed through the module and measured through the
// printer model, come out the same however and wherever they are made.
// (Seconds in an optimized build; the sanitizer builds leave these out.)
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/resgen/default_pack.h"
#include "tools/resgen/pack.h"
#include "tools/resgen/resource_set.h"
#include "tools/tool_runner.h"

namespace kohalf_resources {
namespace {

using kohalf_testing::ReadText;
using kohalf_testing::RunResult;
using kohalf_testing::RunTool;
using kohalf_testing::TempDir;

std::vector<uint8_t> BuiltinBytes() { return std::vector<uint8_t>(DefaultPackData(), DefaultPackData() + DefaultPackSize()); }

TEST(DefaultSet, IsRebuiltFromItsSourcesByteForByte) {
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(BuildResourceSet(KOHALF_RESOURCE_SOURCES, &resources, &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(WritePack(resources, &bytes, &error)) << error;
  EXPECT_EQ(bytes, BuiltinBytes());
}

TEST(ResourcesCommand, BuildFromSourcesGivesTheBuiltInPack) {
  TempDir dir;
  const std::vector<uint8_t> builtin = BuiltinBytes();
  const std::string expected(builtin.begin(), builtin.end());
  RunResult r = RunTool(KOHALF_PROGRAM, std::string("resources build a.pack --from '") + KOHALF_RESOURCE_SOURCES + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "a.pack"), expected);
  r = RunTool(KOHALF_PROGRAM, "resources build b.pack", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "b.pack"), expected);
  r = RunTool(KOHALF_PROGRAM, "resources check a.pack", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("all valid"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kohalf_resources
