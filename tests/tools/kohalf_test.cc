// kohalf_test.cc: the kohalf program end to end: outputs, adjustments a
// person would expect to see, and errors that name the bad input without
// leaving a half-written result.
#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::TempDir;
using kohalf_tools::Image;

using kohalf_testing::Kohalf;
// A failed read is recorded with EXPECT because ASSERT can only be used in functions returning
// void; ReadPng's message goes into the test log.
Image Load(const std::string &path) {
  Image image;
  std::string error;
  EXPECT_TRUE(kohalf_tools::ReadPng(path, &image, &error)) << error;
  return image;
}

// Mean of component c over the image.
double Mean(const Image &image, int c) {
  double sum = 0;
  // Components are interleaved, so starting at c and stepping by the channel count stays on one
  // component: c = 1 in an RGB image visits 1, 4, 7 and so on.
  for (size_t i = c; i < image.pixels.size(); i += image.channels) sum += image.pixels[i];
  return sum / (image.pixels.size() / image.channels);
}

// Mean spread between the largest and smallest component.
double Chroma(const Image &image) {
  double sum = 0;
  // The step is fixed at 3, so the image must be RGB. A gray pixel adds 0 and pure red (255, 0, 0)
  // adds 255.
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
    // A plain function pointer is enough because none of the lambdas below captures anything; both
    // images come in as arguments.
    bool (*expect)(const Image &plain, const Image &adjusted);
  };
  // Means and spreads are in levels of 0..255. The margins of 10 and 5 demand a visible change,
  // not a rounding difference, while the contrast case only asks for the direction. Gamma 250 has
  // to darken the chart.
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
    // Every case writes the same out.png, so a failed run has to stop the test here; otherwise the
    // next line could judge the picture of the case before.
    ASSERT_EQ(Kohalf(std::string("preview -o out.png ") + c.flags, dir).status, 0) << c.flags;
    EXPECT_TRUE(c.expect(plain, Load(dir / "out.png"))) << c.flags;
  }

  ASSERT_EQ(Kohalf("preview --compare --sharpen 2 -o both.png", dir).status, 0);
  // The comparison is two chart widths plus 8 columns: 1544 pixels.
  EXPECT_EQ(Load(dir / "both.png").width, 2 * 768 + 8);
}

TEST(KohalfPreview, ReadsGrayAndRgbImagesOfItsOwn) {
  TempDir dir;
  Image gray = Image::Make(40, 30, 1);
  // The cast wraps at 256: pixel 51 holds 255 and pixel 52 holds 4. As 5 and 256 share no factor,
  // the 1200 pixels run through all 256 gray levels.
  for (size_t i = 0; i < gray.pixels.size(); ++i) gray.pixels[i] = static_cast<uint8_t>(i * 5);
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(dir / "gray.png", gray, &error)) << error;
  ASSERT_EQ(Kohalf("preview gray.png -o out.png", dir).status, 0);
  const Image out = Load(dir / "out.png");
  // The loop below indexes three bytes a pixel, so any other layout must end the test first.
  ASSERT_EQ(out.channels, 3);
  for (size_t i = 0; i < gray.pixels.size(); ++i) {
    // Gray pixel i is compared with the first component of output pixel i, found at 3 * i.
    ASSERT_EQ(out.pixels[3 * i], gray.pixels[i]) << "neutral settings keep every pixel";
  }
}

TEST(KohalfPreview, ErrorsNameTheBadInputAndLeaveNoOutput) {
  TempDir dir;
  {
    // Each stream is a temporary, closed at the end of its statement, so the files are complete on
    // disk before the program runs.
    std::ofstream(dir / "notes.txt") << "not an image";
    std::ofstream(dir / "short.curves") << "abc";
    std::ofstream(dir / "empty.png");
  }
  // A PNG cut in the middle.
  ASSERT_EQ(Kohalf("preview -o whole.png", dir).status, 0);
  {
    const std::string bytes = kohalf_testing::ReadText(dir / "whole.png");
    // The first half keeps the PNG signature, so the file still looks like an image and the error
    // has to come from reading its data. The case below therefore checks only that the file is
    // named.
    std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  struct Case {
    const char *arguments;
    int status;
    const char *message;
  };
  // Status 2 goes with a command line that is wrong in itself, status 1 with a file that cannot be
  // read, accepted or created.
  const Case cases[] = {
      {"preview --brightness 60 -o out.png", 2, "--brightness 60 is outside the accepted range -50..50"},
      {"preview --gamma 99 -o out.png", 2, "--gamma 99 is outside the accepted range 100..300"},
      {"preview --sharpen x -o out.png", 2, "--sharpen 'x' is not a whole number"},
      {"preview", 2, "needs -o"},
      {"preview --frobnicate -o out.png", 2, "unknown option '--frobnicate'"},
      {"preview missing.png -o out.png", 1, "missing.png: cannot open"},
      {"preview notes.txt -o out.png", 1, "notes.txt: not an image kohalf reads"},
      {"preview empty.png -o out.png", 1, "empty.png: the file is empty"},
      {"preview cut.png -o out.png", 1, "cut.png: "},
      {"preview --curves short.curves -o out.png", 1, "short.curves: a curves file holds exactly 768 bytes"},
      {"preview -o no-such-folder/out.png", 1, "no-such-folder/out.png: cannot create"},
      {"frobnicate", 2, "unknown command 'frobnicate'"},
  };
  for (const Case &c : cases) {
    const auto result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    // Exactly one newline means the message stands alone, with no usage text or second error after
    // it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.arguments;
  }
  // Nothing but the inputs is left: no temporary files either.
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // The five are notes.txt, short.curves, empty.png, whole.png and cut.png. A new input file in
  // this test changes the count.
  EXPECT_EQ(files, 5);
}

// A color table resource of n points per axis whose inks are the
// complements of the color, black the smallest of them.
std::vector<uint8_t> ComplementTable(int n) {
  // After the 76 header bytes come three axes of n levels, n * n * n entries of four inks, n bytes
  // of a falling ramp and 4 * n zeros. For n = 5 that is 76 + 15 + 500 + 5 + 20 = 616 bytes. n
  // must be at least 2, since the levels divide by n - 1, and must fit in a byte.
  std::vector<uint8_t> r(76, 0);
  r[49] = 100;  // toneWords[0] and [1]: 100 percent
  r[51] = 100;
  r[72] = r[73] = r[74] = static_cast<uint8_t>(n);
  r[75] = 4;
  std::vector<uint8_t> levels(n);
  // Integer division rounds down but still ends on 255: n = 5 gives 0, 63, 127, 191, 255.
  for (int i = 0; i < n; ++i) levels[i] = static_cast<uint8_t>(255 * i / (n - 1));
  for (int axis = 0; axis < 3; ++axis) r.insert(r.end(), levels.begin(), levels.end());
  // The last axis varies fastest, so the entry for (a, b, c) is number (a * n + b) * n + c.
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        const uint8_t cmy[3] = {static_cast<uint8_t>(255 - levels[a]), static_cast<uint8_t>(255 - levels[b]),
                                static_cast<uint8_t>(255 - levels[c])};
        // Red (255, 0, 0) gives inks 0, 255, 255 and black 0; black gives 255 for all four.
        r.insert(r.end(), {cmy[0], cmy[1], cmy[2], std::min({cmy[0], cmy[1], cmy[2]})});
      }
  // The ramp falls as the level rises: 255, 192, 128, 64, 0 for n = 5.
  for (int j = 0; j < n; ++j) r.push_back(static_cast<uint8_t>(255 - levels[j]));
  for (int j = 0; j < n * 4; ++j) r.push_back(0);
  return r;
}

TEST(KohalfTranslate, WritesOneGrayPicturePerInkAndAProof) {
  TempDir dir;
  {
    const std::vector<uint8_t> table = ComplementTable(5);
    std::ofstream(dir / "table.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(table.data()), static_cast<std::streamsize>(table.size()));
  }
  // Components of only 0 and 255 are the end levels of each axis, so the expected inks are table
  // entries themselves, not values between grid points.
  Image image = Image::Make(3, 1, 3);
  const uint8_t pixels[9] = {255, 255, 255, 255, 0, 0, 0, 0, 0};  // white, red, black
  std::copy(pixels, pixels + 9, image.pixels.begin());
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(dir / "in.png", image, &error)) << error;
  const auto result = Kohalf("translate in.png -t table.bin -o out", dir);
  ASSERT_EQ(result.status, 0) << result.err;
  // Gray pictures are 255 - ink: white needs no ink, red needs magenta and
  // yellow, black needs everything.
  const uint8_t expected[4][3] = {{255, 255, 0}, {255, 0, 0}, {255, 0, 0}, {255, 255, 0}};
  const char *inks[4] = {"C", "M", "Y", "K"};
  for (int k = 0; k < 4; ++k) {
    const Image plane = Load(dir / (std::string("out.") + inks[k] + ".png"));
    ASSERT_EQ(plane.channels, 1);
    // Rows of expected are inks and columns are pixels. For red, K is min(0, 255, 255) = 0, hence
    // 255 in the K picture.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(plane.pixels[x], expected[k][x]) << inks[k] << " " << x;
  }
  const Image proof = Load(dir / "out.proof.png");
  EXPECT_EQ(proof.pixels[0], 255) << "white paper";
  // Offsets 3 and 4 are the red and green of the second pixel. The margin of 100 leaves room for a
  // proof whose red is not pure.
  EXPECT_GT(proof.pixels[3], proof.pixels[4] + 100) << "red comes out red";

  // in.png exists and opens, so the refusal must come from its contents not being a color table.
  const auto refused = Kohalf("translate in.png -t in.png -o bad", dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("in.png: the color table was refused"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.C.png"));
}

TEST(KohalfPreview, HelpEverywhere) {
  TempDir dir;
  // Help that was asked for is a success: status 0, with the text on standard output and not among
  // the errors.
  for (const char *arguments : {"--help", "preview --help", "translate --help"}) {
    const auto result = Kohalf(arguments, dir);
    EXPECT_EQ(result.status, 0) << arguments;
    EXPECT_NE(result.out.find("Usage: kohalf"), std::string::npos) << arguments;
  }
}

}  // namespace
