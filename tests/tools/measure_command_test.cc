// measure_command_test.cc: `kohalf measure` end to end: planes another tool
// rendered from the written targets, the errors that name a bad plane
// file, and a job's four-ink patches printed in-process.
#include <cstdio>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::ReadText;
using kohalf_testing::TempDir;
using kohalf_tools::Image;

using kohalf_testing::Kohalf;
// A binary PBM of `image` thresholded at half (darker: a dot).
void WritePbm(const std::string &path, const Image &image) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n# rendered by the test\n" << image.width << " " << image.height << "\n";
  // Each PBM row fills whole bytes, so the width is rounded up: 9 pixels take 2 bytes.
  std::string row((image.width + 7) / 8, '\0');
  for (int y = 0; y < image.height; ++y) {
    // The buffer is reused and dots are only ORed in, so without clearing it the dots of earlier
    // rows would stay set.
    std::fill(row.begin(), row.end(), '\0');
    for (int x = 0; x < image.width; ++x) {
      // The leftmost pixel is the highest bit and a set bit is black: x = 10 sets 0x20 in byte 1.
      // Level 127 becomes a dot, 128 stays paper. Only the first component is looked at.
      if (image.Row(y)[x * image.channels] < 128) row[x >> 3] |= static_cast<char>(0x80 >> (x & 7));
    }
    out << row;
  }
}

TEST(KohalfMeasure, MeasuresPlanesRenderedFromTheWrittenTargets) {
  TempDir dir;
  ASSERT_EQ(Kohalf("measure --write-targets targets -q", dir).status, 0);
  Image ramp;
  std::string error;
  ASSERT_TRUE(kohalf_tools::ReadPng(dir / "targets/gray_ramp.png", &ramp, &error)) << error;
  EXPECT_EQ(ramp.width, 4320);
  EXPECT_EQ(ramp.height, 540);
  // Thresholded: white to the middle, black after it.
  std::filesystem::create_directory(dir / "planes");
  // The file name carries the target and the ink, which is how the planes folder is matched to
  // targets; K is the only plane this target gets here.
  WritePbm(dir / "planes/gray_ramp.K.pbm", ramp);
  const auto result = Kohalf("measure --planes planes --json m.json", dir);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("gray_ramp: G all"), std::string::npos) << result.out;
  const std::string json = ReadText(dir / "m.json");
  // A thresholded ramp goes from no dots to full black once and never gets lighter again, so the
  // largest drop is exactly zero.
  EXPECT_NE(json.find("\"max_drop\": 0.000000"), std::string::npos) << json.substr(0, 400);
  EXPECT_EQ(json.find("gray_patches"), std::string::npos);  // no planes, left out
}

TEST(KohalfMeasure, PlaneErrorsNameTheFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "p");
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(dir / "p/gray_patches.K.png", Image::Make(100, 50, 1, 255), &error));
  // Only the C plane of ink_patches is written, so M is the first one found missing.
  ASSERT_TRUE(kohalf_tools::WritePng(dir / "p/ink_patches.C.png", Image::Make(6480, 2880, 1, 255), &error));
  // The header promises 3600 x 720 pixels, 450 bytes a row or 324000 in all, and five bytes
  // follow.
  std::ofstream(dir / "p/flat_color.C.pbm") << "P4\n3600 720\nshort";
  const struct {
    const char *args;
    const char *message;
  } cases[] = {
      {"--only gray_ramp", "p/gray_ramp.K.png (or .pbm) is missing"},
      {"--only gray_patches", "p/gray_patches.K.png: 100x50 pixels, the target gray_patches is 4320x2160"},
      {"--only ink_patches", "p/ink_patches.M.png (or .pbm) is missing: the target ink_patches needs planes C, M, Y and K"},
      {"--only gray_patches --dpi 1440x720", "p/gray_patches.K.png: 100x50 pixels, the target gray_patches is 8640x2160"},
      {"--only flat_color", "p/flat_color.C.pbm: file too short"},
  };
  for (const auto &c : cases) {
    // Each case picks one target with --only, because the folder holds faulty planes of several
    // targets and another one's error could come first.
    const auto result = Kohalf(std::string("measure --planes p ") + c.args, dir);
    EXPECT_EQ(result.status, 1) << c.args;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
  }
  // The working folder holds only the subfolder p, so no plane file lies directly in it.
  const auto none = Kohalf("measure --planes .", dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no planes of any target"), std::string::npos) << none.err;
}

TEST(KohalfMeasure, PrintsTheFourInkPatchesThroughAJob) {
  TempDir dir;
  const auto result = Kohalf("measure --only flat_color --engine screen --json f.json -q", dir);
  ASSERT_EQ(result.status, 0) << result.err;
  // The tables must appear on standard output even with -q.
  EXPECT_NE(result.out.find("mid gray"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("stacking  CM"), std::string::npos) << result.out;
  EXPECT_NE(ReadText(dir / "f.json").find("\"repeat_x\""), std::string::npos);
  // An unknown engine is a command line error, so it ends with 2, unlike the plane errors above,
  // which end with 1.
  EXPECT_EQ(Kohalf("measure --engine nozzle", dir).status, 2);
}

}  // namespace
