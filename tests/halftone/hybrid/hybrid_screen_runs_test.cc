// hybrid_screen_runs_test.cc: the vector runs of the color screening
// kernels give the planes of the pixel-by-pixel loops, bit for bit, on
// random tables, grids, matrices, images, segments and bit offsets.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"
#include "kohalf32/halftone/hybrid/hybrid_screen_runs.h"

namespace {

using namespace hybrid_testing;

// 32 increasing grid points from 0 to 255, spaced at random.
Bytes RandomGrid(TestRng &rng) {
  // The two ends are fixed here and the draws below stay within 1 to 254, so the grid spans the
  // full byte range whatever the generator gives.
  std::vector<int> points = {0, 255};
  while (points.size() < 32) {
    const int p = 1 + static_cast<int>(rng.Next() % 254);
    // A repeated draw is dropped and drawn again, which keeps the sorted points strictly
    // increasing.
    if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
  }
  std::sort(points.begin(), points.end());
  // Braces make this two bytes, the point count 32 as a little-endian 16-bit value, and not 32
  // zero bytes; GridDefinition starts the same way.
  Bytes out{32, 0};
  for (int p : points) out.push_back(static_cast<uint8_t>(p));
  return out;
}

// Rows mixing the cases that decide how a block goes: noisy stretches
// (every pair differs), doubled pixels (no pair differs), smooth ramps (the
// neighbor smoothing applies), larger steps, blank pixels and pixels next
// to blank.
std::vector<uint8_t> RandomImage(TestRng &rng, uint32_t pixels) {
  std::vector<uint8_t> out;
  // The base outlives a stretch, so a ramp or a flat stretch continues from the color that the
  // last changing stretch left.
  int base[4] = {rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte()};
  while (out.size() < 4 * static_cast<size_t>(pixels)) {
    // Kind 5 has no branch below and repeats the base unchanged, which gives a flat stretch.
    const uint32_t kind = rng.Next() % 7;
    const uint32_t length = 1 + rng.Next() % 40;
    for (uint32_t j = 0; j < length; ++j) {
      uint8_t px[4];
      for (int k = 0; k < 4; ++k) {
        if (kind == 0) base[k] = rng.Byte();
        // Each component moves by -2 to 2 per pixel, held within a byte; kind 2 takes the same
        // walk but writes every pixel twice.
        if (kind == 1 || kind == 2) base[k] = std::clamp(base[k] + static_cast<int>(rng.Next() % 5) - 2, 0, 255);
        px[k] = static_cast<uint8_t>(base[k]);
      }
      if (kind == 3) px[1] = px[2] = px[3] = 255;
      if (kind == 4) px[1 + rng.Next() % 3] = 255;
      if (kind == 6) {  // steps of up to three grid spaces: nodes near and not
        for (int k = 0; k < 4; ++k) {
          // The step is -24 to 24, against about 8 between evenly spaced grid points. The pixel is
          // assigned again because the copy above took the base before this step.
          base[k] = std::clamp(base[k] + static_cast<int>(rng.Next() % 49) - 24, 0, 255);
          px[k] = static_cast<uint8_t>(base[k]);
        }
      }
      out.insert(out.end(), px, px + 4);
      if (kind == 2) out.insert(out.end(), px, px + 4);  // a doubled pixel
    }
  }
  // The last stretch may run past the end, by up to 80 pixels when doubled, so the excess is cut
  // to the exact size.
  out.resize(4 * static_cast<size_t>(pixels));
  return out;
}

// One kernel selection for MakeParams. The name becomes the test's suffix, so it must be unique
// and hold only letters, digits and underscores.
struct Shape {
  const char *name;
  int32_t method;
  int32_t variant;
  int32_t inputFormat;
  int32_t pixelRepeat;
};

class HybridScreenRuns : public ::testing::TestWithParam<Shape> {};

TEST_P(HybridScreenRuns, EqualPixelByPixelLoops) {
  if (VectorFormsHere().empty()) GTEST_SKIP() << "no vector form in this build or CPU";
  for (const kohalf::Form form : VectorFormsHere()) {
    SCOPED_TRACE(kohalf::FormName(form));
    const Shape shape = GetParam();
    // Seeding inside the form loop gives every vector form the same tables, images and segments
    // for a shape.
    TestRng rng(0x5C4EE7 + static_cast<uint64_t>(shape.method * 16 + shape.variant * 4 + shape.pixelRepeat));
    constexpr uint32_t kMaxPixels = 400;
    for (int round = 0; round < 60; ++round) {
      const int channels = 4 + static_cast<int>(rng.Next() % 2);
      const uint64_t tableStart = rng.Next();
      TestLut lut(5 + static_cast<int>(rng.Next() % 13), channels, [&](int r, int g, int b, int k) {
        // The node's own coordinates seed its byte, so the table depends on tableStart alone and
        // not on the order in which TestLut visits the nodes.
        TestRng cell(tableStart ^ (static_cast<uint64_t>(r) << 24 | g << 16 | b << 8 | k));
        return round % 3 == 0 ? InkNode(r, g, b, k & 3) : cell.Byte();
      });
      // The matrix header keeps the width in one byte, hence at most 255; widths that are no
      // multiple of a block size are wanted here.
      const int width = 1 + static_cast<int>(rng.Next() % 255);
      const int height = 1 + static_cast<int>(rng.Next() % 4);
      const Bytes matrix = RandomMatrix(width, height, rng.Next(), 64 + static_cast<int>(rng.Next() % 4000));
      const Bytes grid = round % 2 == 0 ? GridDefinition() : RandomGrid(rng);
      const HalftoneParams params =
          MakeParams({.method = shape.method, .variant = shape.variant, .inputFormat = shape.inputFormat,
                      .colorInput = 1, .pixelRepeat = shape.pixelRepeat, .maxPixels = kMaxPixels});
      // Each form has its own engine, so whatever one call leaves for the next comes from that
      // form alone.
      HybridEngine plain, fast;
      ASSERT_EQ(plain.Setup(params, &lut.block, matrix, StandardIdList(), grid), 0);
      ASSERT_EQ(fast.Setup(params, &lut.block, matrix, StandardIdList(), grid), 0);
      // Every fourth round its own rising thresholds, every fourth unordered
      // ones (the runs read levels per column only when they never fall).
      if (round % 4 == 1 || round % 4 == 3) {
        int16_t thresholds[256];
        for (auto &v : thresholds) v = static_cast<int16_t>(static_cast<int>(rng.Next() % 5000) - 100);
        if (round % 4 == 1) std::sort(thresholds, thresholds + 256);
        // The table lives in the engine object, so it can be replaced only after Setup, and both
        // engines must get the same values.
        std::memcpy(kohalf::DotThreshold(*plain.h), thresholds, sizeof thresholds);
        std::memcpy(kohalf::DotThreshold(*fast.h), thresholds, sizeof thresholds);
      }
      for (int call = 0; call < 8; ++call) {
        const uint32_t pixelCount = 1 + rng.Next() % (call % 2 == 0 ? 40 : 300);
        // The segment always ends within the row: 300 pixels allow a start from 0 to 100.
        // BandInForm leaves out the dispatcher's checks, so the arguments must already be valid.
        const uint32_t startX = rng.Next() % (kMaxPixels - pixelCount + 1);
        const int32_t bitOffset = static_cast<int32_t>(rng.Next() % 8);
        const uint32_t row = rng.Next() % 300;
        // When doubled, one source pixel serves two output pixels and an odd count rounds up: 9
        // pixels need 5.
        const uint32_t sourcePixels = shape.pixelRepeat == 1 ? (pixelCount + 1) / 2 : pixelCount;
        const std::vector<uint8_t> source = RandomImage(rng, sourcePixels);
        // This is 54 bytes, while the longest segment at offset 7 covers 307 bits, or 39 bytes, so
        // every plane has spare bytes that show a stray write.
        constexpr int32_t kStride = kMaxPixels / 8 + 4;
        std::vector<uint8_t> expected(4 * kStride);
        // Random contents, copied to both outputs, make changed bits outside the segment count as
        // a difference too.
        for (auto &b : expected) b = rng.Byte();
        std::vector<uint8_t> actual = expected;
        const kohalf::BandArgs a{source.data(), expected.data(), kStride, bitOffset, pixelCount, startX, 0, row, 0,
                                 nullptr};
        kohalf::BandArgs b = a;
        b.destination = actual.data();
        ASSERT_EQ(BandInForm(*plain.h, a, kohalf::Form::kPlain), 0);
        ASSERT_EQ(BandInForm(*fast.h, b, form), 0);
        ASSERT_EQ(actual, expected) << "round " << round << " call " << call << " width " << width << " pixels "
                                    << pixelCount << " start " << startX << " offset " << bitOffset;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, HybridScreenRuns,
                         ::testing::Values(Shape{"screening", 3, 1, 1, 0}, Shape{"screening_doubled", 3, 1, 1, 1},
                                           Shape{"screening_no_table", 3, 1, 4, 0},
                                           Shape{"diffusion", 3, 0, 1, 0}, Shape{"diffusion_no_table", 3, 0, 4, 0},
                                           Shape{"two_level", 0, 1, 1, 0},
                                           Shape{"two_level_doubled", 0, 1, 1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
