// matrix_golden_test.cc: golden hashes of every kernel's output on fixed
// resources and generated images.
//
// Each case halftones 16 rows of a generated image (varying startX and
// bitOffset, planes prefilled so that the kept leading bits count) and
// hashes every plane byte with FNV-1a. To regenerate after an intended
// change of output, run
//   KOHALF_PRINT_GOLDEN=1 matrix_halftoner_test --gtest_filter='MatrixGolden.*'
// and paste the printed values into kCases.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "matrix_test_support.h"

namespace {

using matrix_testing::Bytes;
using matrix_testing::Engine;
using matrix_testing::Hash64;
using matrix_testing::MakeParams;
using matrix_testing::MatrixResource;
using matrix_testing::ScreenTable;

constexpr int kRows = 16;
constexpr uint32_t kDots = 61;
constexpr int32_t kPlaneBytes = 20;  // room for 2 x 61 dots after bitOffset 7

// Ordered-dither index of (r, c) in a 2^n square (0 .. 4^n - 1).
int Bayer(int r, int c, int n) {
  int value = 0;
  for (int bit = 0; bit < n; ++bit) {  // low coordinate bits weigh most
    const int x = (c >> bit) & 1;
    const int y = (r >> bit) & 1;
    value = value * 4 + (2 * (x ^ y) + y);
  }
  return value;
}

Bytes ThresholdMatrix() {  // 8 x 8, thresholds 2..254
  return MatrixResource(8, 8, [](int r, int c) { return static_cast<uint8_t>(Bayer(r, c, 3) * 4 + 2); });
}
Bytes DitherMatrix() {  // 4 x 4, 8..248
  return MatrixResource(4, 4, [](int r, int c) { return static_cast<uint8_t>(Bayer(r, c, 2) * 16 + 8); });
}
Bytes CoverageMatrix() {  // 16 x 6, a fixed pseudo-random permutation-like fill
  return MatrixResource(16, 6, [](int r, int c) { return static_cast<uint8_t>((r * 16 + c) * 167 % 256); });
}

// Byte `channel` of pixel x in row y of the generated image: smooth ramps
// with a little pseudo-random texture.
uint8_t ImageByte(int y, int x, int channel) {
  const uint32_t noise = (static_cast<uint32_t>(x * 73 + y * 151 + channel * 37) * 2654435761u) >> 28;
  return static_cast<uint8_t>((x * (3 + channel) * 4 + y * 9 + channel * 50 + noise) & 0xFF);
}

// A five-point table with under-color removal: inks 255 - component, a
// black of three quarters of their minimum, half of it taken back out of
// each color ink.
std::unique_ptr<matrix_testing::TestLut> GoldenLut() {
  static constexpr int32_t kLevels[5] = {0, 64, 128, 192, 255};
  return std::make_unique<matrix_testing::TestLut>(5, kLevels, [](int a, int b, int c, uint8_t *e) {
    int ink[3] = {255 - kLevels[a], 255 - kLevels[b], 255 - kLevels[c]};
    const int black = std::min({ink[0], ink[1], ink[2]}) * 3 / 4;
    for (int k = 0; k < 3; ++k) e[k] = static_cast<uint8_t>(ink[k] - black / 2);
    e[3] = static_cast<uint8_t>(black);
  });
}

struct GoldenCase {
  const char *name;
  int32_t kernelType;
  int32_t inputFormat;
  int32_t colorInput;
  int32_t pixelRepeat;
  int32_t columnOffset;
  uint64_t hash;
};

// Types 1..8 through color preparation (inputFormat 3) and, for the
// direct path, inputFormat 4; types 0, 9, 10 read the source directly.
// Kernel type, inputFormat, colorInput, pixelRepeat, column offset, hash.
const GoldenCase kCases[] = {
    {"palette", 0, 4, 1, 0, 0, 0x43a22528da099407ull},
    {"common black", 1, 3, 1, 0, 0, 0x44075c2227478bdfull},
    {"black first", 2, 3, 1, 0, 0, 0xda56c08c8906d86bull},
    {"black first direct", 2, 4, 1, 0, 0, 0x39e8180d88b55d47ull},
    {"coverage", 3, 3, 1, 0, 0, 0xf6570bc773ab903dull},
    {"light coverage", 5, 3, 1, 0, 0, 0x0c6d174d33f701a5ull},
    {"stacking", 6, 3, 1, 0, 0, 0xd4d226ab26e222f6ull},
    {"stacking 3-byte offset -1", 8, 1, 1, 0, -1, 0xb9d05b57d47ab90bull},
    {"stacking repeat 1", 7, 2, 1, 1, 3, 0x02f06aa67be2780dull},
    {"coverage repeat -1", 3, 3, 1, -1, 0, 0x137be0a69bac1782ull},
    {"gray", 9, 0, 0, 0, 0, 0xfdf4f31ee0f9500full},
    {"gray repeat 2", 9, 0, 0, 2, 0, 0x26cf11db494b7b3cull},
    {"bilevel", 10, 0, 1, 0, 0, 0x72a6e9bf7089b902ull},
};

uint64_t RunCase(const GoldenCase &c) {
  auto lut = GoldenLut();
  Engine engine;
  EXPECT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = c.inputFormat, .colorInput = c.colorInput,
                                   .pixelRepeat = c.pixelRepeat, .maxPixels = 256}), lut->lut), 0);
  const std::string line = "5 " + std::to_string(c.kernelType) + " 301 302 303 " +
                           std::to_string(c.columnOffset) + " ";
  EXPECT_EQ(engine.Sequence({{300, ScreenTable({line})},
                             {301, CoverageMatrix()},
                             {302, DitherMatrix()},
                             {303, ThresholdMatrix()}}),
            0);
  const int bytesPerPixel = c.inputFormat == 0 ? 1 : (c.inputFormat == 1 || c.inputFormat == 2) ? 3 : 4;
  // With pixelRepeat < 0 every entry is 1 dot (2 x kDots dots in all) and
  // color preparation reads two source pixels per entry.
  const uint32_t entries = kohalf::MatrixSourceCount(c.pixelRepeat, kDots);
  const uint32_t sourcePixels =
      c.pixelRepeat < 0 && c.inputFormat != 0 && c.inputFormat != 4 ? 2 * entries : entries;
  uint64_t hash = Hash64(nullptr, 0);
  for (int y = 0; y < kRows; ++y) {
    Bytes source;
    for (uint32_t x = 0; x < sourcePixels; ++x) {
      for (int ch = 0; ch < bytesPerPixel; ++ch) source.push_back(ImageByte(y, static_cast<int>(x), ch));
    }
    Bytes planes(4 * kPlaneBytes, static_cast<uint8_t>(0xA5 ^ y));
    const uint32_t startX = static_cast<uint32_t>(y * 37 % 29);
    EXPECT_EQ(engine.Band(source.data(), planes.data(), kPlaneBytes, y % 8, kDots, startX,
                          static_cast<uint32_t>(y + 40)),
              0);
    hash = Hash64(planes.data(), planes.size(), hash);
  }
  return hash;
}

TEST(MatrixGolden, EveryKernelMatchesItsRecordedOutput) {
  const bool print = std::getenv("KOHALF_PRINT_GOLDEN") != nullptr;
  for (const GoldenCase &c : kCases) {
    const uint64_t hash = RunCase(c);
    if (print) {
      std::printf("    {\"%s\", %d, %d, %d, %d, %d, 0x%016" PRIx64 "ull},\n", c.name, c.kernelType,
                  c.inputFormat, c.colorInput, c.pixelRepeat, c.columnOffset, hash);
    } else {
      EXPECT_EQ(hash, c.hash) << c.name;
    }
  }
}

// The same object gives the same output on a repeated call (nothing is
// kept between calls), and different kernels give different output.
TEST(MatrixGolden, OutputDependsOnlyOnTheCall) {
  EXPECT_EQ(RunCase(kCases[2]), RunCase(kCases[2]));
  EXPECT_NE(RunCase(kCases[1]), RunCase(kCases[2]));
}

}  // namespace
