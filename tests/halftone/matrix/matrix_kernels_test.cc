// matrix_kernels_test.cc: band calls of the matrix halftoner: the eight
// kernel rules, the common frame (bit packing, pixel repeat) and color
// preparation.
//
// Most cases use a 256 x 1 threshold ramp, so that dot x of a call with
// startX 0 meets threshold x, and a coverage matrix m = 255 - x.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "matrix_test_support.h"

namespace {

using matrix_testing::Bytes;
using matrix_testing::CornerLut;
using matrix_testing::Dot;
using matrix_testing::Engine;
using matrix_testing::MakeParams;
using matrix_testing::MatrixResource;
using matrix_testing::NodeLut;
using matrix_testing::RampMatrix;
using matrix_testing::ScreenTable;
using matrix_testing::TestLut;

constexpr int32_t kStride = 40;  // bytes per plane in these tests

Bytes ReverseRamp() {
  return MatrixResource(255, 1, [](int, int c) { return static_cast<uint8_t>(255 - c); });
}

Bytes Constant(uint8_t value, uint8_t width = 1) {
  return MatrixResource(width, 1, [value](int, int) { return value; });
}

// A ready engine whose screen line is "5 <type> 301 302 303 <offset>".
struct Setup {
  int32_t type = 2;
  int32_t inputFormat = 4;
  int32_t colorInput = 1;
  int32_t pixelRepeat = 0;
  int32_t offset = 0;
  Bytes coverage = ReverseRamp();
  Bytes dither = Constant(128);
  Bytes threshold = RampMatrix();
  int32_t inkLevel = 200;
  int32_t maxPixels = 4800;
};

class Kernel {
 public:
  explicit Kernel(const Setup &setup, std::unique_ptr<TestLut> table = nullptr)
      : lut_(table ? std::move(table) : NodeLut()) {
    lut_->lut.engineWords[0] = setup.inkLevel;
    const HalftoneParams params =
        MakeParams({.method = 2, .inputFormat = setup.inputFormat, .colorInput = setup.colorInput,
                    .pixelRepeat = setup.pixelRepeat, .maxPixels = setup.maxPixels});
    EXPECT_EQ(engine.New(params, lut_->lut), 0);
    const std::string line =
        "5 " + std::to_string(setup.type) + " 301 302 303 " + std::to_string(setup.offset) + " ";
    EXPECT_EQ(engine.Sequence({{300, ScreenTable({line})},
                               {301, setup.coverage},
                               {302, setup.dither},
                               {303, setup.threshold}}),
              0);
  }

  // One band call into four zeroed planes of kStride bytes.
  std::array<Bytes, 4> Run(const Bytes &source, uint32_t dots, uint32_t startX = 0,
                           uint32_t row = 0, int32_t bitOffset = 0, uint8_t fill = 0) {
    Bytes planes(4 * kStride, fill);
    EXPECT_EQ(engine.Band(source.data(), planes.data(), kStride, bitOffset, dots, startX, row), 0);
    std::array<Bytes, 4> out;
    for (int k = 0; k < 4; ++k) out[k].assign(planes.begin() + k * kStride, planes.begin() + (k + 1) * kStride);
    return out;
  }

  Engine engine;

 private:
  std::unique_ptr<TestLut> lut_;
};

// `count` copies of one 4-byte ink entry.
Bytes Inks(uint8_t c, uint8_t m, uint8_t y, uint8_t k, int count = 256) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), {c, m, y, k});
  return bytes;
}

// Planes of dot x as bits (bit k = plane k).
unsigned DotsAt(const std::array<Bytes, 4> &planes, uint32_t x) {
  unsigned bits = 0;
  for (int k = 0; k < 4; ++k) bits |= Dot(planes[k].data(), x) ? 1u << k : 0u;
  return bits;
}

// Checks the 256 dots of a ramp call against expected(t, m) with m = 255 - t.
void ExpectRamp(const std::array<Bytes, 4> &planes, const std::function<unsigned(int)> &expected,
                const char *what) {
  for (int t = 0; t < 256; ++t) ASSERT_EQ(DotsAt(planes, t), expected(t)) << what << " t=" << t;
}

constexpr unsigned C = 1, M = 2, Y = 4, K = 8;

TEST(MatrixKernels, BlackFirstPrintsBlackUpToK) {
  Kernel kernel({.type = 2});
  ExpectRamp(kernel.Run(Inks(255, 255, 255, 200), 256), [](int t) { return t <= 200 ? K : C | M | Y; },
             "K 200");
  ExpectRamp(kernel.Run(Inks(0, 0, 0, 0), 256), [](int t) { return t == 0 ? K : 0u; }, "zero ink");
}

TEST(MatrixKernels, CommonBlackReplacesThreeInks) {
  Kernel kernel({.type = 1});
  ExpectRamp(kernel.Run(Inks(100, 100, 100, 255), 256), [](int t) { return t <= 100 ? K : 0u; },
             "100/100/100");
  ExpectRamp(kernel.Run(Inks(100, 50, 50, 0), 256),
             [](int t) { return t <= 50 ? K : t <= 100 ? C : 0u; }, "100/50/50");
  ExpectRamp(kernel.Run(Inks(0, 0, 0, 0), 256), [](int t) { return t == 0 ? K : 0u; }, "zero ink");
}

TEST(MatrixKernels, StackingOrdersBlackOverlapCyanMagenta) {
  Kernel kernel({.type = 7});
  ExpectRamp(kernel.Run(Inks(200, 200, 0, 0), 256),
             [](int t) { return t == 0 ? K : t <= 144 ? C | M : t <= 200 ? C : M; }, "C=M=200");
  ExpectRamp(kernel.Run(Inks(30, 40, 100, 20), 256),
             [](int t) {
               const unsigned yellow = 100 >= 256 - t ? Y : 0u;
               return yellow | (t <= 20 ? K : t <= 50 ? C : t <= 90 ? M : 0u);
             },
             "light mix");
}

// C + M + Y - 2K = 300 gives L = 197 (B = 200, C = 300); magenta uses the
// complementary coverage positions 256 - m.
TEST(MatrixKernels, CoverageLimitsDotsByTheCoverageMatrix) {
  Kernel kernel({.type = 3});
  ExpectRamp(kernel.Run(Inks(100, 100, 100, 0), 256),
             [](int t) {
               const int m = 255 - t;
               if (t == 0) return 0u;  // K 0 reaches t 0, but m 255 > L
               if (t > 100) return 0u;
               return (m <= 197 ? C | Y : 0u) | (256 - m <= 197 ? M : 0u);
             },
             "300");
  // Index 300 - 300 = 0: L = 255, every black dot allowed.
  ExpectRamp(kernel.Run(Inks(100, 100, 100, 150), 256), [](int t) { return t <= 150 ? K : 0u; },
             "index 0");
  // Index 300 - 400 < 0 takes the level of index 0.
  ExpectRamp(kernel.Run(Inks(100, 100, 100, 200), 256), [](int t) { return t <= 200 ? K : 0u; },
             "negative index");
}

TEST(MatrixKernels, LightCoverageRelaxesLightInks) {
  Kernel kernel({.type = 5});
  // Index 392: L = 191; relief(100) = 221, relief(192) = 191; yellow uses L.
  ExpectRamp(kernel.Run(Inks(100, 192, 100, 0), 256),
             [](int t) {
               const int m = 255 - t;
               if (t == 0) return K;  // relief(0) = 255 admits m 255
               return (t <= 100 && m <= 221 ? C : 0u) | (t <= 192 && m <= 191 ? M : 0u) |
                      (t <= 100 && m <= 191 ? Y : 0u);
             },
             "392");
  // Index 150: L = 255, no limit at all.
  ExpectRamp(kernel.Run(Inks(50, 50, 50, 0), 256),
             [](int t) { return t == 0 ? K : t <= 50 ? C | M | Y : 0u; },
             "150");
  // Index 400: L = 191, black relieved to 221.
  ExpectRamp(kernel.Run(Inks(200, 200, 200, 100), 256),
             [](int t) {
               if (t <= 100) return 255 - t <= 221 ? K : 0u;
               return t <= 200 ? C | M | Y : 0u;  // relief(200) = L = 191 >= m
             },
             "black");
}

// Primary colors from components below 128: L = 200, S = 300 / 2 = 150,
// low 8 bits of 300 is 44, so S = 22.
TEST(MatrixKernels, PalettePrintsThePrimaryPattern) {
  Kernel kernel({.type = 0});
  ExpectRamp(kernel.Run(Inks(0, 255, 255, 9), 256), [](int t) { return t == 0 ? K : t <= 200 ? C : 0u; },
             "cyan");
  ExpectRamp(kernel.Run(Inks(0, 0, 255, 9), 256), [](int t) { return t == 0 ? K : t <= 22 ? C | M : 0u; },
             "blue");
  ExpectRamp(kernel.Run(Inks(0, 0, 0, 9), 256), [](int t) { return t <= 200 ? K : 0u; }, "black");
  ExpectRamp(kernel.Run(Inks(128, 255, 200, 9), 256), [](int t) { return t == 0 ? K : 0u; }, "white");
}

TEST(MatrixKernels, GrayAndBilevelWriteOnePlane) {
  Bytes levels(256, 100);
  Kernel gray({.type = 2, .inputFormat = 0, .colorInput = 0});  // forced to type 9
  auto planes = gray.Run(levels, 256);
  ExpectRamp(planes, [](int t) { return t <= 155 ? C : 0u; }, "gray 100");
  ExpectRamp(gray.Run(Bytes(256, 255), 256), [](int t) { return t == 0 ? C : 0u; }, "gray 255");

  // D = low 8 bits of 200 * 255 / 100 = 510: 254.
  Kernel bilevel({.type = 10, .inputFormat = 0, .colorInput = 1});
  ExpectRamp(bilevel.Run(Bytes(256, 127), 256), [](int t) { return t <= 254 ? C : 0u; }, "dark");
  ExpectRamp(bilevel.Run(Bytes(256, 128), 256), [](int t) { return t == 0 ? C : 0u; }, "light");
  Kernel half({.type = 10, .inputFormat = 0, .colorInput = 1, .inkLevel = 50});
  ExpectRamp(half.Run(Bytes(256, 0), 256), [](int t) { return t <= 127 ? C : 0u; }, "D 127");
}

TEST(MatrixKernels, FrameKeepsLeadingBitsAndClearsTheRest) {
  Kernel kernel({.type = 2, .threshold = Constant(0)});
  const Bytes ink = Inks(255, 255, 255, 255, 16);
  // bitOffset 3, two dots: bits 0x10 and 0x08 set, leading three kept.
  auto planes = kernel.Run(ink, 2, 0, 0, 3, 0xFF);
  EXPECT_EQ(planes[3][0], 0xE0 | 0x18);
  EXPECT_EQ(planes[0][0], 0xE0);
  EXPECT_EQ(planes[3][1], 0xFF);  // beyond the last byte: untouched
  // Zero dots: nothing written at bitOffset 0, the first byte rewritten
  // with its leading bits at a non-zero one.
  planes = kernel.Run(ink, 0, 0, 0, 0, 0xFF);
  EXPECT_EQ(planes[0][0], 0xFF);
  planes = kernel.Run(ink, 0, 0, 0, 5, 0xFF);
  EXPECT_EQ(planes[2][0], 0xF8);
  EXPECT_EQ(planes[2][1], 0xFF);
  // Eight dots at bitOffset 0 fill exactly one byte.
  planes = kernel.Run(ink, 8, 0, 0, 0, 0x5A);
  EXPECT_EQ(planes[3][0], 0xFF);
  EXPECT_EQ(planes[0][0], 0x00);
  EXPECT_EQ(planes[3][1], 0x5A);
  // Eleven dots from bitOffset 6: 2 + 8 + 1 bits over three bytes.
  planes = kernel.Run(ink, 11, 0, 0, 6, 0x00);
  EXPECT_EQ(planes[3][0], 0x03);
  EXPECT_EQ(planes[3][1], 0xFF);
  EXPECT_EQ(planes[3][2], 0x80);
}

TEST(MatrixKernels, MatrixPhaseFollowsRowAndStartX) {
  // 4 x 2 matrix: row 0 all 0 (dots), row 1 all 255 except column 2.
  const Bytes matrix = MatrixResource(4, 2, [](int r, int c) { return r == 1 && c != 2 ? 255 : 0; });
  Kernel kernel({.type = 9, .inputFormat = 0, .colorInput = 0, .threshold = matrix});
  const Bytes levels(16, 128);  // dot where t <= 127
  auto planes = kernel.Run(levels, 8, 5, 3);  // row 3 -> matrix row 1, columns 1,2,3,0,...
  EXPECT_EQ(planes[0][0], 0x44);
  planes = kernel.Run(levels, 8, 6, 2);  // row 0
  EXPECT_EQ(planes[0][0], 0xFF);
}

// pixelRepeat r > 0: an entry per r + 1 dots against consecutive thresholds;
// dots beyond the last whole entry are not produced.
TEST(MatrixKernels, PixelRepeatRepeatsEntries) {
  Bytes levels;
  for (int j = 0; j < 8; ++j) levels.push_back(static_cast<uint8_t>(255 - 2 * j));  // t <= 2j
  Kernel twice({.type = 9, .inputFormat = 0, .colorInput = 0, .pixelRepeat = 1});
  auto planes = twice.Run(levels, 10, 0, 0, 0, 0xFF);
  EXPECT_EQ(planes[0][0], 0xAA);  // dots 2j yes, 2j + 1 no
  EXPECT_EQ(planes[0][1], 0x80);
  Kernel once({.type = 9, .inputFormat = 0, .colorInput = 0});
  planes = once.Run(levels, 8);
  EXPECT_EQ(planes[0][0], 0xFF);
  Kernel thrice({.type = 9, .inputFormat = 0, .colorInput = 0, .pixelRepeat = 2,
                 .threshold = Constant(0)});
  planes = thrice.Run(levels, 10, 0, 0, 0, 0xFF);  // 3 entries, 9 dots
  EXPECT_EQ(planes[0][0], 0xFF);
  EXPECT_EQ(planes[0][1], 0x80);
}

// The whole-byte loop of one call equals the dot-by-dot path: a call of n
// dots against n calls of one dot each (pixelCount 1 never reaches the
// whole-byte loop), for every kernel, random matrices of any width 1..256
// (narrower than a byte too), random entries, rows and start columns.
TEST(MatrixKernels, WholeBytesEqualDotByDotCalls) {
  std::mt19937 rng(808);
  auto matrix = [&rng]() {
    const int w = std::uniform_int_distribution<int>(1, 256)(rng);
    const int h = std::uniform_int_distribution<int>(1, 3)(rng);
    return MatrixResource(static_cast<uint8_t>(w == 256 ? 255 : w), static_cast<uint8_t>(h),
                          [&rng](int, int) { return static_cast<uint8_t>(rng()); });
  };
  struct Case { int32_t type, inputFormat, colorInput; uint32_t bytesPerEntry; };
  const Case cases[] = {{0, 4, 1, 4}, {1, 4, 1, 4}, {2, 4, 1, 4}, {3, 4, 1, 4}, {5, 4, 1, 4},
                        {6, 4, 1, 4}, {7, 4, 1, 4}, {8, 4, 1, 4}, {9, 0, 0, 1}, {10, 0, 1, 1}};
  for (const Case &c : cases) {
    for (int round = 0; round < 6; ++round) {
      Kernel kernel({.type = c.type, .inputFormat = c.inputFormat, .colorInput = c.colorInput,
                     .coverage = matrix(), .threshold = matrix()});
      const uint32_t dots = std::uniform_int_distribution<uint32_t>(9, 300)(rng);
      const uint32_t startX = std::uniform_int_distribution<uint32_t>(0, 700)(rng);
      const uint32_t row = std::uniform_int_distribution<uint32_t>(0, 9)(rng);
      Bytes source(dots * c.bytesPerEntry);
      for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
      const auto whole = kernel.Run(source, dots, startX, row);
      Bytes planes(4 * kStride, 0);
      for (uint32_t i = 0; i < dots; ++i) {
        ASSERT_EQ(kernel.engine.Band(source.data() + i * c.bytesPerEntry, planes.data() + i / 8, kStride,
                                     static_cast<int32_t>(i % 8), 1, startX + i, row),
                  0);
      }
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(Bytes(planes.begin() + k * kStride, planes.begin() + (k + 1) * kStride), whole[k])
            << "type " << c.type << " plane " << k << " dots " << dots << " startX " << startX;
      }
    }
  }
}

// Light coverage over random entries and coverage matrices against the
// rule written out with its division: relief(x) = L + (255 - L)(192 - x) / 192
// for x <= 192, else L; no limit when L is 255.
TEST(MatrixKernels, LightCoverageEqualsTheWrittenRule) {
  std::mt19937 rng(505);
  auto near = [&rng](int v) {  // v - 1, v or v + 1 within a byte
    return static_cast<uint8_t>(std::clamp(v + std::uniform_int_distribution<int>(-1, 1)(rng), 0, 255));
  };
  const uint8_t *limit = nullptr;
  Kernel first({.type = 5});
  limit = first.engine.Object().coverageLimit;  // the same screen table for every round
  auto levelOf = [&limit](const uint8_t *e) {
    const int index = e[0] + e[1] + e[2] - 2 * e[3];
    return static_cast<int>(limit[index < 0 ? 0 : index]);
  };
  auto relief = [](int level, int v) { return v <= 192 ? level + (255 - level) * (192 - v) / 192 : level; };
  for (int round = 0; round < 12; ++round) {
    // Even rounds: random bytes. Odd rounds: amounts and coverage values at
    // or beside the threshold and the limits, where >= and <= decide.
    const bool edges = round % 2 == 1;
    Bytes source(4 * 256);
    for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
    if (round == 2) {
      for (size_t i = 3; i < source.size(); i += 4) source[i] = 0;  // no K: high levels
    }
    Bytes coverage(256);
    for (int x = 0; x < 256; ++x) {
      uint8_t *e = &source[4 * static_cast<size_t>(x)];
      coverage[x] = static_cast<uint8_t>(rng());
      if (!edges) continue;
      for (int k = 0; k < 4; ++k) {
        if (rng() % 2 != 0) e[k] = near(x);
      }
      const int ink = static_cast<int>(rng() % 4);
      const int level = levelOf(e);
      coverage[x] = near(ink == 2 ? level : relief(level, e[ink]));
    }
    Kernel kernel({.type = 5, .coverage = MatrixResource(255, 1, [&coverage](int, int c) { return coverage[c]; })});
    const auto planes = kernel.Run(source, 256);
    for (int x = 0; x < 256; ++x) {
      const uint8_t *e = &source[4 * static_cast<size_t>(x)];
      const int level = levelOf(e);
      const int t = x, m = coverage[x];
      unsigned expected = 0;
      if (e[3] >= t) {
        expected = m <= relief(level, e[3]) ? K : 0u;
      } else if (level == 255) {
        expected = (e[0] >= t ? C : 0u) | (e[1] >= t ? M : 0u) | (e[2] >= t ? Y : 0u);
      } else {
        expected = (e[0] >= t && m <= relief(level, e[0]) ? C : 0u) |
                   (e[1] >= t && m <= relief(level, e[1]) ? M : 0u) | (e[2] >= t && m <= level ? Y : 0u);
      }
      ASSERT_EQ(DotsAt(planes, static_cast<uint32_t>(x)), expected)
          << "round " << round << " x " << x << " level " << level;
    }
  }
}

// Color preparation: the node of each component is chosen on 255 - v and
// the axis index counts back from node 24; the node table names itself.
TEST(MatrixColorPreparation, ChoosesNodesOnTheInvertedValue) {
  const struct {
    uint8_t v, t;
    uint8_t index;
  } cases[] = {
      {255, 0, 23},   // u 0: {0, 0}, 0 >= 0 rounds up to node 1
      {255, 1, 24},
      {0, 0, 0},      // u 255: {24, 0}: node 25 clamped to 24
      {0, 1, 0},
      {245, 231, 23},  // u 10: {0, 231}
      {245, 232, 24},
      {127, 200, 12},  // u 128: {12, 0}
      {127, 0, 11},
  };
  for (const auto &c : cases) {
    Kernel kernel({.type = 2, .inputFormat = 1, .dither = Constant(c.t)});
    const Bytes pixel{c.v, 255, 0};
    (void)kernel.Run(pixel, 1);
    const uint8_t *entry = kernel.engine.Object().bandBuffer;
    EXPECT_EQ(entry[0], c.index) << int(c.v) << " t " << int(c.t);
    const uint8_t second = c.t == 0 ? 23 : 24;  // v 255
    EXPECT_EQ(entry[1], second);
    EXPECT_EQ(entry[2], 0);  // v 0
    EXPECT_EQ(entry[3], 100 + c.index + second);
  }
}

TEST(MatrixColorPreparation, ReadsComponentsByInputFormat) {
  const struct {
    int32_t inputFormat;
    Bytes pixel;
  } cases[] = {{1, {255, 127, 0}}, {2, {0, 127, 255}}, {3, {9, 255, 127, 0}}};
  for (const auto &c : cases) {
    Kernel kernel({.type = 2, .inputFormat = c.inputFormat, .dither = Constant(200)});
    (void)kernel.Run(c.pixel, 1);
    const uint8_t *entry = kernel.engine.Object().bandBuffer;
    EXPECT_EQ(entry[0], 24) << c.inputFormat;
    EXPECT_EQ(entry[1], 12) << c.inputFormat;
    EXPECT_EQ(entry[2], 0) << c.inputFormat;
  }
}

// pixelRepeat -1: 2n entries, each the component-wise minimum of two
// neighbouring pixels (4n source pixels), one dot each.
TEST(MatrixColorPreparation, NegativeRepeatTakesPairMinimums) {
  Kernel kernel({.type = 9, .inputFormat = 3, .pixelRepeat = -1, .dither = Constant(200),
                 .threshold = Constant(0)});
  Bytes source;
  for (int p = 0; p < 16; ++p) {
    const uint8_t a = p % 2 == 0 ? 255 : 0;
    source.insert(source.end(), {7, a, static_cast<uint8_t>(255 - a), 255});
  }
  auto planes = kernel.Run(source, 4, 0, 0, 0, 0x5A);
  EXPECT_EQ(planes[0][0], 0xFF);  // eight dots
  EXPECT_EQ(planes[0][1], 0x5A);  // untouched
  const uint8_t *entries = kernel.engine.Object().bandBuffer;
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(entries[4 * j], 0) << j;      // min(255, 0) = 0: index 0
    EXPECT_EQ(entries[4 * j + 1], 0) << j;
    EXPECT_EQ(entries[4 * j + 2], 24) << j;  // 255 both
  }
}

// The dither column starts at (startX + offset as unsigned 16 bits) mod W
// and returns to 0 (not c - W) when it passes the width.
TEST(MatrixColorPreparation, ColumnOffsetAndWrap) {
  const Bytes dither = MatrixResource(7, 1, [](int, int c) { return static_cast<uint8_t>(40 * c); });
  // v 249 (u 6: fraction 139) rounds up only where t <= 139, v 251 (u 4:
  // fraction 92) where t <= 92, v 254 (u 1: fraction 23) where t <= 23.
  Kernel kernel({.type = 2, .inputFormat = 1, .pixelRepeat = 1, .offset = -1, .dither = dither});
  const Bytes source{249, 249, 249, 251, 251, 251, 254, 254, 254};
  (void)kernel.Run(source, 6, 10);  // columns (10 + 65535) mod 7 = 4, 6, then 0
  const uint8_t *entries = kernel.engine.Object().bandBuffer;
  EXPECT_EQ(entries[0], 24);  // t 160 (80 for a 16-bit sum, 120 without the offset)
  EXPECT_EQ(entries[4], 24);  // t 240
  EXPECT_EQ(entries[8], 23);  // t 0, not 40
}

// Long rows (where per-column offset tables pay) and short ones, dither rows
// narrow and wide, every source step: each entry is the node the written
// rule names, taken from the object's own grid index and table.
TEST(MatrixColorPreparation, EveryEntryFollowsTheWrittenRule) {
  std::mt19937 random(2024);
  const struct {
    int32_t inputFormat, pixelRepeat;
    uint32_t dots;
  } steps[] = {{3, 0, 3000}, {1, 0, 2100}, {3, -1, 1500}, {2, 1, 4800}, {3, 2, 4800}, {3, 0, 100}};
  for (const auto &step : steps) {
    for (const uint8_t width : {1, 7, 16, 17, 255}) {
      const int height = 3;
      const Bytes dither = MatrixResource(width, height, [&](int, int) { return static_cast<uint8_t>(random()); });
      const int32_t offset = static_cast<int32_t>(random() % 40) - 20;
      // A row wide enough for the longest call from any startX below 1000.
      Kernel kernel({.type = 2, .inputFormat = step.inputFormat, .pixelRepeat = step.pixelRepeat,
                     .offset = offset, .dither = dither, .maxPixels = 5800});
      const kohalf::MatrixHalftoner &h = kernel.engine.Object();
      const uint32_t count = kohalf::MatrixSourceCount(step.pixelRepeat, step.dots);
      const uint32_t sourcePixels = step.pixelRepeat < 0 ? 2 * count : count;
      Bytes source(static_cast<size_t>(sourcePixels) * static_cast<size_t>(h.pixelStride) + 8);
      for (uint8_t &b : source) b = static_cast<uint8_t>(random());
      const uint32_t startX = random() % 1000, row = random() % 10;
      Bytes planes(4 * 700);
      ASSERT_EQ(kernel.engine.Band(source.data(), planes.data(), 700, 0, step.dots, startX, row), 0);

      const uint32_t w = width == 255 ? 256 : width;
      const uint8_t *ditherRow = dither.data() + 2 + (row % height) * w;
      uint32_t column = (startX + static_cast<uint16_t>(offset)) % w;
      const uint32_t dotsPerEntry = kohalf::MatrixDotsPerPixel(step.pixelRepeat);
      for (uint32_t j = 0; j < count; ++j) {
        const uint32_t t = ditherRow[column];
        uint32_t node[3];
        for (int k = 0; k < 3; ++k) {
          const size_t at = static_cast<size_t>(step.pixelRepeat < 0 ? 2 * j : j) * h.pixelStride +
                            static_cast<size_t>(h.channelOffset[k]);
          uint32_t v = source[at];
          if (step.pixelRepeat < 0) v = std::min<uint32_t>(v, source[at + h.pixelStride]);
          const uint8_t *pair = h.gridIndex + 2 * (255 - v);
          node[k] = 24 - std::min<uint32_t>(pair[0] + (pair[1] >= t ? 1 : 0), 24);
        }
        const uint8_t *expected = h.lutCopy + ((node[0] * 25 + node[1]) * 25 + node[2]) * 4;
        ASSERT_EQ(0, std::memcmp(h.bandBuffer + 4 * j, expected, 4))
            << "format " << step.inputFormat << " repeat " << step.pixelRepeat << " width " << int(width)
            << " entry " << j;
        column += dotsPerEntry;
        if (column >= w) column = 0;
      }
    }
  }
}

// Color input with a node table that is not the identity: the kernel sees
// the regridded table's inks.
TEST(MatrixColorPreparation, FeedsTheKernelFromTheRegriddedTable) {
  Kernel kernel({.type = 2, .inputFormat = 3, .dither = Constant(255)}, CornerLut());
  const Bytes black{0, 0, 0, 0};  // components 0: axis index 0, the full-ink corner
  auto planes = kernel.Run(black, 1);
  EXPECT_EQ(DotsAt(planes, 0), K);
  const uint8_t *entry = kernel.engine.Object().bandBuffer;
  EXPECT_EQ(entry[0], 255);
  EXPECT_EQ(entry[3], 255);
}

}  // namespace
