// kohalf_test.cc: the kohalf program end to end: outputs, adjustments a
// person would expect to see, and errors that name the bad input without
// leaving a half-written result.
#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::RunTool;
using kohalf_testing::TempDir;
using kohalf_tools::Image;

kohalf_testing::RunResult Kohalf(const std::string &arguments, const TempDir &dir) {
  return RunTool(KOHALF_PROGRAM, arguments, dir);
}

Image Load(const std::string &path) {
  Image image;
  std::string error;
  EXPECT_TRUE(kohalf_tools::ReadPng(path, &image, &error)) << error;
  return image;
}

// Mean of component c over the image.
double Mean(const Image &image, int c) {
  double sum = 0;
  for (size_t i = c; i < image.pixels.size(); i += image.channels) sum += image.pixels[i];
  return sum / (image.pixels.size() / image.channels);
}

// Mean spread between the largest and smallest component.
double Chroma(const Image &image) {
  double sum = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    const uint8_t *p = &image.pixels[i];
    sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  }
  return sum / (image.pixels.size() / 3);
}

TEST(KohalfPreview, WritesTheChartAndShowsEachAdjustment) {
  TempDir dir;
  ASSERT_EQ(Kohalf("preview -o plain.png", dir).status, 0);
  const Image plain = Load(dir / "plain.png");
  EXPECT_EQ(plain.width, 768);
  EXPECT_EQ(plain.height, 512);
  EXPECT_EQ(plain.channels, 3);

  struct Case {
    const char *flags;
    bool (*expect)(const Image &plain, const Image &adjusted);
  };
  const Case cases[] = {
      {"--brightness 30", [](const Image &a, const Image &b) { return Mean(b, 1) > Mean(a, 1) + 10; }},
      {"--brightness -30", [](const Image &a, const Image &b) { return Mean(b, 1) < Mean(a, 1) - 10; }},
      {"--saturation 40", [](const Image &a, const Image &b) { return Chroma(b) > Chroma(a) + 5; }},
      {"--saturation -40", [](const Image &a, const Image &b) { return Chroma(b) < Chroma(a) - 5; }},
      {"--red 30", [](const Image &a, const Image &b) { return Mean(b, 0) > Mean(a, 0) + 10; }},
      {"--blue -30", [](const Image &a, const Image &b) { return Mean(b, 2) < Mean(a, 2) - 10; }},
      {"--gamma 250", [](const Image &a, const Image &b) { return Mean(b, 1) < Mean(a, 1) - 10; }},
      {"--contrast -40", [](const Image &a, const Image &b) { return Chroma(b) < Chroma(a); }},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Kohalf(std::string("preview -o out.png ") + c.flags, dir).status, 0) << c.flags;
    EXPECT_TRUE(c.expect(plain, Load(dir / "out.png"))) << c.flags;
  }

  ASSERT_EQ(Kohalf("preview --compare --sharpen 2 -o both.png", dir).status, 0);
  EXPECT_EQ(Load(dir / "both.png").width, 2 * 768 + 8);
}

TEST(KohalfPreview, ReadsGrayAndRgbImagesOfItsOwn) {
  TempDir dir;
  Image gray = Image::Make(40, 30, 1);
  for (size_t i = 0; i < gray.pixels.size(); ++i) gray.pixels[i] = static_cast<uint8_t>(i * 5);
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(dir / "gray.png", gray, &error)) << error;
  ASSERT_EQ(Kohalf("preview gray.png -o out.png", dir).status, 0);
  const Image out = Load(dir / "out.png");
  ASSERT_EQ(out.channels, 3);
  for (size_t i = 0; i < gray.pixels.size(); ++i) {
    ASSERT_EQ(out.pixels[3 * i], gray.pixels[i]) << "neutral settings keep every pixel";
  }
}

TEST(KohalfPreview, ErrorsNameTheBadInputAndLeaveNoOutput) {
  TempDir dir;
  {
    std::ofstream(dir / "notes.txt") << "not an image";
    std::ofstream(dir / "short.curves") << "abc";
    std::ofstream(dir / "empty.png");
  }
  // A PNG cut in the middle.
  ASSERT_EQ(Kohalf("preview -o whole.png", dir).status, 0);
  {
    const std::string bytes = kohalf_testing::ReadText(dir / "whole.png");
    std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  struct Case {
    const char *arguments;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"preview --brightness 60 -o out.png", 2, "--brightness 60 is outside the accepted range -50..50"},
      {"preview --gamma 99 -o out.png", 2, "--gamma 99 is outside the accepted range 100..300"},
      {"preview --sharpen x -o out.png", 2, "--sharpen 'x' is not a whole number"},
      {"preview", 2, "needs -o"},
      {"preview --frobnicate -o out.png", 2, "unknown option '--frobnicate'"},
      {"preview missing.png -o out.png", 1, "missing.png: cannot open"},
      {"preview notes.txt -o out.png", 1, "notes.txt: not a PNG image"},
      {"preview empty.png -o out.png", 1, "empty.png: not a PNG image"},
      {"preview cut.png -o out.png", 1, "cut.png: "},
      {"preview --curves short.curves -o out.png", 1, "short.curves: a curves file holds exactly 768 bytes"},
      {"preview -o no-such-folder/out.png", 1, "no-such-folder/out.png: cannot create"},
      {"frobnicate", 2, "unknown command 'frobnicate'"},
  };
  for (const Case &c : cases) {
    const auto result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.arguments;
  }
  // Nothing but the inputs is left: no temporary files either.
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 5);
}

TEST(KohalfPreview, HelpEverywhere) {
  TempDir dir;
  for (const char *arguments : {"--help", "preview --help"}) {
    const auto result = Kohalf(arguments, dir);
    EXPECT_EQ(result.status, 0) << arguments;
    EXPECT_NE(result.out.find("Usage: kohalf"), std::string::npos) << arguments;
  }
}

}  // namespace
