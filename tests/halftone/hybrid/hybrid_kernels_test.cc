// hybrid_kernels_test.cc: the kernels' own rules, one fixture per rule:
// level reduction and source steps of the screening kernel, blank pixels,
// the two-level node, the no-table pair rule, activity windows, smoothing
// and the error-line reset.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;

// An engine over a 5-point ink table and the given matrix.
struct Fixture {
  TestLut lut{5, 4, InkNode};
  HybridEngine engine;
  Fixture(const ParamsShape &shape, const Bytes &matrix) {
    EXPECT_EQ(engine.Setup(MakeParams(shape), &lut.block, matrix), 0);
  }
  std::vector<uint8_t> Run(const std::vector<uint8_t> &source, uint32_t count, uint32_t startX = 0,
                           uint32_t row = 0, int planes = 1) {
    std::vector<uint8_t> out(planes * 16, 0);
    EXPECT_EQ(engine.Band(source.data(), out.data(), 16, 0, count, startX, row), 0);
    return out;
  }
};

TEST(HybridSingleScreen, TwoLevelMethodReducesLevelsAt128) {
  Fixture f({.method = 0, .maxPixels = 64}, PermutationMatrix(8));
  auto flat = [&](uint8_t level) { return f.Run(std::vector<uint8_t>(64, level), 64); };
  const auto none = flat(0), full = flat(255);
  EXPECT_EQ(CountBits(none.data(), none.size()), 0);
  EXPECT_EQ(CountBits(full.data(), full.size()), 64);
  for (int level : {1, 64, 128}) EXPECT_EQ(flat(static_cast<uint8_t>(level)), none) << level;
  for (int level : {129, 200, 254}) EXPECT_EQ(flat(static_cast<uint8_t>(level)), full) << level;
}

TEST(HybridSingleScreen, ThresholdZeroNeverDotsEvenOnNegativeValues) {
  Fixture f({.method = 3, .maxPixels = 8}, MatrixResource(8, 1, {-5, -1, -32768, 0, -5, -1, -2, -3}));
  EXPECT_EQ(kohalf::DotThreshold(*f.engine.h)[0], 0);
  EXPECT_EQ(f.Run(std::vector<uint8_t>(8, 0), 8)[0], 0);
}

TEST(HybridSingleScreen, SourceStepsAndMatrixColumn) {
  // One matrix column below every threshold: column 5 of an 8-wide matrix.
  const Bytes matrix = MatrixResource(8, 1, {9, 9, 9, 9, 9, 0, 9, 9});
  Fixture single({.method = 3, .maxPixels = 64}, matrix);
  EXPECT_EQ(single.Run({255}, 1, 13)[0], 0x80);  // 13 & 7 = 5
  EXPECT_EQ(single.Run({255}, 1, 12)[0], 0x00);

  // A width of 6 is accepted and masked: x & 5 reads columns 0, 1, 4 and 5
  // only, so the one low value at column 4 serves columns 4 and 6 of every 8.
  Fixture six({.method = 3, .maxPixels = 64}, MatrixResource(6, 1, {9, 9, 0, 9, 0, 9}));
  EXPECT_EQ(six.Run(std::vector<uint8_t>(16, 255), 16)[0], 0x0A);
  EXPECT_EQ(six.Run(std::vector<uint8_t>(16, 255), 16)[1], 0x0A);

  // Paired bytes keep the smaller level: 200 and 30 screen as 30.
  Fixture paired({.method = 3, .pixelRepeat = -1, .maxPixels = 64}, PermutationMatrix(8));
  Fixture plain({.method = 3, .maxPixels = 64}, PermutationMatrix(8));
  std::vector<uint8_t> pairs, levels;
  for (int i = 0; i < 64; ++i) {
    const uint8_t level = static_cast<uint8_t>(i * 4);
    pairs.push_back(255);
    pairs.push_back(level);
    levels.push_back(level);
  }
  EXPECT_EQ(paired.Run(pairs, 64), plain.Run(levels, 64));

  // Doubled pixels: five output pixels read three bytes (exactly sized).
  Fixture doubled({.method = 3, .pixelRepeat = 1, .maxPixels = 64}, MatrixResource(1, 1, {0}));
  const std::vector<uint8_t> three = {255, 0, 255};
  EXPECT_EQ(doubled.Run(three, 5)[0], 0xC8);  // 11 00 1
}

// The whole-byte loops of one call (eight pixels a byte, or sixteen by
// column levels when the thresholds rise) equal the pixel-by-pixel path: a
// call of n pixels against n calls of one pixel each, for both methods and
// every source step, random matrices of any width (powers of two or not),
// random levels, rows and start columns, and for method 3 random threshold
// tables, rising (zeros, values no matrix value reaches) or not.
TEST(HybridSingleScreen, WholeBytesEqualPixelByPixelCalls) {
  TestRng rng(8080);
  for (int32_t method : {0, 3}) {
    for (int32_t repeat : {0, 1, -1}) {
      for (int round = 0; round < 8; ++round) {
        const int width = 1 + static_cast<int>(rng.Next() % 255);
        const int height = 1 + static_cast<int>(rng.Next() % 4);
        Fixture f({.method = method, .pixelRepeat = repeat, .maxPixels = 1200},
                  RandomMatrix(width, height, rng.Next(), 300));
        if (method == 3) {
          int16_t *threshold = kohalf::DotThreshold(*f.engine.h);
          for (int c = 0; c < 256; ++c) threshold[c] = static_cast<int16_t>(rng.Next() % 320);
          for (int c = 0; c < 20; ++c) threshold[c] = 0;
          if (round % 2 == 0) std::sort(threshold, threshold + 256);
        }
        const uint32_t count = 9 + static_cast<uint32_t>(rng.Next() % 190);
        const uint32_t startX = static_cast<uint32_t>(rng.Next() % 1000);
        const uint32_t row = static_cast<uint32_t>(rng.Next() % 9);
        std::vector<uint8_t> source(2 * count);
        for (uint8_t &b : source) b = static_cast<uint8_t>(rng.Next());
        std::vector<uint8_t> whole(32, 0);
        ASSERT_EQ(f.engine.Band(source.data(), whole.data(), 32, 0, count, startX, row), 0);
        std::vector<uint8_t> single(32, 0);
        for (uint32_t i = 0; i < count; ++i) {
          // Pixel i's source: byte i, i / 2 when doubled, bytes 2i and 2i + 1 when paired.
          const uint32_t at = repeat == 1 ? i / 2 : repeat == -1 ? 2 * i : i;
          ASSERT_EQ(f.engine.Band(source.data() + at, single.data() + i / 8, 32,
                                  static_cast<int32_t>(i % 8), 1, startX + i, row),
                    0);
        }
        ASSERT_EQ(single, whole) << "method " << method << " repeat " << repeat << " width "
                                 << width << " count " << count << " startX " << startX;
      }
    }
  }
}

TEST(HybridSingleDiffusion, ZeroLevelClearsItsCellWhateverTheError) {
  Fixture f({.method = 1, .maxPixels = 64}, PermutationMatrix(8));
  f.engine.Line(0)[3] = 30000;
  f.engine.Line(0)[4] = 30000;
  const auto out = f.Run({0, 0, 0, 0, 0, 0}, 6);
  EXPECT_EQ(out[0], 0);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(f.engine.Line(0)[x], 0);
}

TEST(HybridSingleDiffusion, PairedBytesKeepTheLargerLevel) {
  Fixture a({.method = 1, .pixelRepeat = -1, .maxPixels = 64}, PermutationMatrix(8));
  Fixture b({.method = 1, .pixelRepeat = -1, .maxPixels = 64}, PermutationMatrix(8));
  std::vector<uint8_t> mixed, same;
  for (int i = 0; i < 32; ++i) {
    const uint8_t level = static_cast<uint8_t>(i * 8 + 3);
    mixed.insert(mixed.end(), {static_cast<uint8_t>(level / 2), level});
    same.insert(same.end(), {level, level});
  }
  EXPECT_EQ(a.Run(mixed, 32), b.Run(same, 32));
  EXPECT_EQ(std::vector<int16_t>(a.engine.Line(0), a.engine.Line(0) + 40),
            std::vector<int16_t>(b.engine.Line(0), b.engine.Line(0) + 40));
}

// The reset: a first call (A), then the line is marked and a second call (B)
// with no pixels runs only the reset; the cleared columns are compared.
struct ResetCase {
  const char *name;
  bool firstCall;  // A is made
  uint32_t rowA, startA, countA;
  uint32_t rowB, startB;
  uint32_t clearFrom, clearTo;  // columns B clears
};

const ResetCase kResetCases[] = {
    {"first call at row 0", false, 0, 0, 0, 0, 40, 0, 0},
    {"first call at row 5", false, 0, 0, 0, 5, 40, 0, 1000},
    {"row 7 then row 9", true, 7, 0, 10, 9, 500, 0, 1000},
    {"row 8 then row 9", true, 8, 0, 10, 9, 500, 0, 0},
    {"row 14 then row 15 at 100", true, 14, 0, 10, 15, 100, 0, 100},
    {"row 31 twice with a gap", true, 31, 0, 100, 31, 200, 100, 200},
    {"row 30 twice with a gap", true, 30, 0, 100, 30, 200, 0, 0},
    {"row 31 then row 32", true, 31, 0, 300, 32, 0, 300, 1000},
    {"row 31 to the end then row 32", true, 31, 0, 1000, 32, 0, 0, 0},
    {"row 17 then row 18", true, 17, 0, 300, 18, 0, 0, 0},
    {"a new page", true, 40, 0, 300, 0, 0, 0, 0},
};

class HybridReset : public ::testing::TestWithParam<std::tuple<ResetCase, bool>> {};

TEST_P(HybridReset, ClearsTheStaleColumnsOfEveryLine) {
  const ResetCase &c = std::get<0>(GetParam());
  const bool color = std::get<1>(GetParam());
  const ParamsShape shape = color ? ParamsShape{.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 1000}
                                : ParamsShape{.method = 1, .maxPixels = 1000};
  Fixture f(shape, PermutationMatrix(8));
  const int lines = color ? 3 : 1;
  std::vector<uint8_t> source(4 * 1000, 0);
  std::vector<uint8_t> out(4 * 200);
  if (c.firstCall) {
    ASSERT_EQ(f.engine.Band(source.data(), out.data(), 200, 0, c.countA, c.startA, c.rowA), 0);
  }
  for (int k = 0; k < lines; ++k) std::fill(f.engine.Line(k) - 30, f.engine.Line(k) + 1030, int16_t{5});
  ASSERT_EQ(f.engine.Band(source.data(), out.data(), 200, 0, 0, c.startB, c.rowB), 0);
  for (int k = 0; k < lines; ++k) {
    for (int x = -30; x < 1030; ++x) {
      const bool cleared = x >= static_cast<int>(c.clearFrom) && x < static_cast<int>(c.clearTo);
      ASSERT_EQ(f.engine.Line(k)[x], cleared ? 0 : 5) << c.name << ": line " << k << " column " << x;
    }
  }
  EXPECT_EQ(f.engine.h->lastRow, static_cast<int32_t>(c.rowB));
  EXPECT_EQ(f.engine.h->lastEnd, static_cast<int32_t>(c.startB));
}

INSTANTIATE_TEST_SUITE_P(Lines, HybridReset,
                         ::testing::Combine(::testing::ValuesIn(kResetCases), ::testing::Bool()),
                         [](const auto &info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char &ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name + (std::get<1>(info.param) ? "_color" : "_single");
                         });

TEST(HybridColorScreen, BlankPixelsGetNoDotAndClearTheirCell) {
  Fixture f({.method = 3, .variant = 0, .inputFormat = 4, .colorInput = 1, .maxPixels = 64},
            MatrixResource(1, 1, {0}));
  for (int x = 0; x < 8; ++x) f.engine.Line(0)[x] = 20000;
  std::vector<uint8_t> source;
  for (int i = 0; i < 8; ++i) source.insert(source.end(), {255, 255, 255, 255});
  const auto out = f.Run(source, 8, 0, 0, 4);
  EXPECT_EQ(CountBits(out.data(), out.size()), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(f.engine.Line(0)[x], 0);
}

TEST(HybridColorScreen, TwoLevelComponentsChooseTheNode) {
  // Only node (255, 0, 0), entry 4 of the 2 x 2 x 2 table, carries ink (3).
  TestLut lut(5, 4, [](int r, int g, int b, int k) {
    return static_cast<uint8_t>(k == 3 && r == 255 && g == 0 && b == 0 ? 255 : 0);
  });
  HybridEngine engine;
  ASSERT_EQ(engine.Setup(MakeParams({.method = 0, .inputFormat = 1, .colorInput = 1, .maxPixels = 64}),
                         &lut.block, MatrixResource(1, 1, {0})), 0);
  const std::vector<uint8_t> source = {0, 129, 0, 0, 0, 128, 128, 128};
  std::vector<uint8_t> out(4 * 4, 0);
  ASSERT_EQ(engine.Band(source.data(), out.data(), 4, 0, 2, 0, 0), 0);
  EXPECT_EQ(out[12], 0x80);  // plane 3: the first pixel only
  EXPECT_EQ(out[0] | out[4] | out[8], 0);
}

TEST(HybridColorScreen, NoTablePairsDifferByInkZeroToo) {
  // 256 cells, so dotThreshold[200] is 187: a dot for ink 0 at value 0. The
  // odd pixel has no ink 0 and must not take the even pixel's.
  Fixture f({.method = 3, .variant = 1, .inputFormat = 4, .colorInput = 1, .maxPixels = 64},
            MatrixResource(16, 16, std::vector<int16_t>(256, 0)));
  EXPECT_EQ(kohalf::DotThreshold(*f.engine.h)[200], 187);
  const auto out = f.Run({200, 0, 0, 0, 0, 0, 0, 0}, 2, 0, 0, 4);
  EXPECT_EQ(out[0], 0x80);
}

TEST(HybridColorScreen, SinglePixelSegmentIsScreenedInPairsOnly) {
  Fixture f({.method = 3, .variant = 0, .inputFormat = 4, .colorInput = 1, .maxPixels = 64},
            MatrixResource(1, 1, {0}));
  f.engine.Line(0)[10] = 1234;
  const auto out = f.Run({255, 255, 0, 255}, 1, 10, 0, 4);  // inks 0, 1 and 3 full
  EXPECT_EQ(out[0 * 16], 0x00);  // ink 3 took the low values
  EXPECT_EQ(out[1 * 16], 0x80);
  EXPECT_EQ(out[2 * 16], 0x00);
  EXPECT_EQ(out[3 * 16], 0x80);
  EXPECT_EQ(f.engine.Line(0)[10], 1234);
}

const ParamsShape kNoTable{.method = 1, .inputFormat = 4, .colorInput = 1, .maxPixels = 64};

std::vector<uint8_t> Pixels(std::initializer_list<std::array<uint8_t, 4>> pixels) {
  std::vector<uint8_t> out;
  for (const auto &p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(HybridColorTable, BlankPixelsClearAllThreeCells) {
  Fixture f(kNoTable, PermutationMatrix(8));
  for (int k = 0; k < 3; ++k) std::fill(f.engine.Line(k), f.engine.Line(k) + 6, int16_t{30000});
  const auto out = f.Run(Pixels({{9, 255, 255, 255}, {0, 255, 255, 255}, {9, 255, 255, 255},
                                 {0, 255, 255, 255}, {9, 255, 255, 255}, {0, 255, 255, 255}}),
                         6, 0, 0, 4);
  EXPECT_EQ(CountBits(out.data(), out.size()), 0);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(f.engine.Line(k)[x], 0);
}

TEST(HybridColorTable, ActivityWindowStopsAnIdleInkAfterFiveZeros) {
  // Ink 0 is 100 at pixel 0, then 0; a blank pixel at 2 does not count. The
  // carried error (250 levels in every cell) fires a dot while the window
  // holds a non-zero amount; the fifth zero clears the cell instead.
  Fixture f(kNoTable, MatrixResource(1, 1, {0}));
  std::fill(f.engine.Line(0), f.engine.Line(0) + 10, int16_t{8000});
  const auto out = f.Run(Pixels({{100, 0, 0, 0}, {0, 0, 0, 0}, {0, 255, 255, 255}, {0, 0, 0, 0},
                                 {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
                         8, 0, 0, 4);
  // Pixels 1, 3, 4, 5 are tested (dots), the blank 2 is skipped, pixel 6 is
  // the fifth zero (cleared), pixel 7 stays idle.
  EXPECT_EQ(out[0], 0b11011100);
  EXPECT_EQ(f.engine.Line(0)[6], 0);
  EXPECT_EQ(f.engine.Line(0)[7], 0);

  // Windows start full: with no ink at all the first four pixels are tested.
  Fixture idle(kNoTable, MatrixResource(1, 1, {0}));
  std::fill(idle.engine.Line(0), idle.engine.Line(0) + 10, int16_t{8000});
  const auto first = idle.Run(std::vector<uint8_t>(4 * 6, 0), 6, 0, 0, 4);
  EXPECT_EQ(first[0], 0b11110000);
  EXPECT_EQ(idle.engine.Line(0)[4], 0);
}

TEST(HybridColorTable, SmoothingRoundsHalfUpOnEvenMatrixValues) {
  // Nodes (5,0,0) and (6,0,0) hold ink 0 amounts 10 and 13; the second pixel
  // is smoothed to 12 (even value) or 11 (odd). Cell 2 then holds pixel 0's
  // x+2 share (4 * 10) and pixel 1's x+1 share (8 * (v + 80 >> 5)).
  for (const int16_t second : {6, 7}) {
    Fixture f({.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 64},
              MatrixResource(2, 1, {4, second}));
    uint8_t *table = kohalf::LutTable(*f.engine.h);
    std::memset(table, 0, f.engine.h->slots[0].size);
    table[(5 * 32 * 32) * 4] = 10;
    table[(6 * 32 * 32) * 4] = 13;
    const uint8_t *p = f.engine.h->lut.axis1;
    f.Run(Pixels({{0, p[5], 0, 0}, {0, p[6], 0, 0}}), 2, 0, 0, 4);
    const int smoothed = second == 6 ? 12 : 11;
    EXPECT_EQ(f.engine.Line(0)[2], 4 * 10 + 8 * (smoothed + (80 >> 5))) << second;
  }
}

TEST(HybridColorTable, SinglePixelTouchesNoErrorCell) {
  Fixture f({.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 64}, PermutationMatrix(8));
  for (int k = 0; k < 3; ++k) std::fill(f.engine.Line(k), f.engine.Line(k) + 64, int16_t{77});
  f.Run({0, 10, 20, 30}, 1, 10, 0, 4);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(f.engine.Line(k)[x], 77);
}

TEST(HybridColorTable, DoubledPixelsReadOnlyTheirSource) {
  // Five output pixels from three source pixels, in an exactly sized buffer
  // (the address sanitizer build catches a read past it).
  Fixture f({.method = 1, .inputFormat = 4, .colorInput = 1, .pixelRepeat = 1, .maxPixels = 64},
            MatrixResource(1, 1, {0}));
  const std::vector<uint8_t> source = {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
  const auto out = f.Run(source, 5, 0, 0, 4);
  EXPECT_EQ(out[0] & 0xC0, 0xC0);  // source pixel 0 (ink 0 full) feeds pixels 0 and 1
  EXPECT_EQ(out[3 * 16], 0x08);    // source pixel 2 (ink 3) at the set-aside pixel 4
}

}  // namespace
