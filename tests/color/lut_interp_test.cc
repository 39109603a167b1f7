// lut_interp_test.cc: tetrahedral interpolation, the regrid and the fast
// translation against the reference interpolation.
#include "kohalf32/color/lut_interp.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32/color/lut_translate.h"
#include "kohalf32/entry/memory.h"
#include "testing/fault_injection.h"

namespace kohalf {
namespace {

// A LutBlock over a table held by the test.
struct TestTable {
  LutBlock lut{};
  std::vector<uint8_t> grid;

  uint8_t *Entry(int i1, int i2, int i3) {
    return grid.data() +
           ((static_cast<size_t>(i1) * lut.gridCount2 + i2) * lut.gridCount3 + i3) *
               lut.channelCount;
  }
};

std::vector<uint8_t> RandomAxis(std::mt19937 &rng, int n) {
  std::vector<uint8_t> pool;
  for (int v = 1; v < 255; ++v) pool.push_back(static_cast<uint8_t>(v));
  std::shuffle(pool.begin(), pool.end(), rng);
  std::vector<uint8_t> axis(pool.begin(), pool.begin() + (n - 2));
  axis.push_back(0);
  axis.push_back(255);
  std::sort(axis.begin(), axis.end());
  return axis;
}

// n points per axis, or n, n2, n3 when both are given (axes then differ).
TestTable RandomTable(std::mt19937 &rng, int n, int channels, bool sameAxes, int n2 = 0,
                      int n3 = 0) {
  if (n2 == 0 || n3 == 0) n2 = n3 = n;
  TestTable t;
  t.lut.channelCount = channels;
  t.lut.gridCount1 = n;
  t.lut.gridCount2 = n2;
  t.lut.gridCount3 = n3;
  const std::vector<uint8_t> a1 = RandomAxis(rng, n);
  const std::vector<uint8_t> a2 = sameAxes && n2 == n ? a1 : RandomAxis(rng, n2);
  const std::vector<uint8_t> a3 = sameAxes && n3 == n ? a1 : RandomAxis(rng, n3);
  std::memcpy(t.lut.axis1, a1.data(), n);
  std::memcpy(t.lut.axis2, a2.data(), n2);
  std::memcpy(t.lut.axis3, a3.data(), n3);
  t.grid.resize(static_cast<size_t>(n) * n2 * n3 * channels);
  for (uint8_t &b : t.grid) b = static_cast<uint8_t>(rng());
  t.lut.gridTable = t.grid.data();
  return t;
}

TEST(LutInterpolate, GridPointsReproduceTheirEntries) {
  std::mt19937 rng(7);
  TestTable t = RandomTable(rng, 5, 3, false);
  uint8_t out[3];
  for (int i1 = 0; i1 < 5; ++i1) {
    for (int i2 = 0; i2 < 5; ++i2) {
      for (int i3 = 0; i3 < 5; ++i3) {
        LutInterpolate(t.lut, t.lut.axis1[i1], t.lut.axis2[i2], t.lut.axis3[i3], out);
        ASSERT_EQ(0, std::memcmp(out, t.Entry(i1, i2, i3), 3)) << i1 << " " << i2 << " " << i3;
      }
    }
  }
}

TEST(LutInterpolate, EqualFractionsBlendTheDiagonalCorners) {
  // With one axis for all three, x1 = x2 = x3 gives f1 = f2 = f3: every row of
  // the tetrahedron table reduces to (span - f) V(0,0,0) + f V(1,1,1).
  std::mt19937 rng(11);
  TestTable t = RandomTable(rng, 6, 4, true);
  uint8_t out[4];
  for (uint32_t x = 0; x < 256; ++x) {
    int i = 1;
    while (t.lut.axis1[i] < x) ++i;
    const uint32_t span = t.lut.axis1[i] - t.lut.axis1[i - 1];
    const uint32_t f = x - t.lut.axis1[i - 1];
    LutInterpolate(t.lut, x, x, x, out);
    for (int k = 0; k < 4; ++k) {
      const uint32_t expected = ((span - f) * t.Entry(i - 1, i - 1, i - 1)[k] + f * t.Entry(i, i, i)[k]) / span;
      ASSERT_EQ(out[k], expected) << "x " << x << " channel " << k;
    }
  }
}

TEST(LutInterpolate, FractionsAreInUnitsOfTheFirstAxisAndTruncate) {
  // Two points per axis, so span is 255. A table that is non-zero only at
  // V(0,1,0) shows that vertex's weight f2 - f1 and the truncating division.
  TestTable t;
  t.lut.channelCount = 1;
  t.lut.gridCount1 = t.lut.gridCount2 = t.lut.gridCount3 = 2;
  t.lut.axis1[1] = t.lut.axis2[1] = t.lut.axis3[1] = 255;
  t.grid.assign(8, 0);
  t.lut.gridTable = t.grid.data();
  t.Entry(0, 1, 0)[0] = 255;
  uint8_t out;
  LutInterpolate(t.lut, 0, 100, 0, &out);
  EXPECT_EQ(out, 100);  // weight f2 - f1 = 100 of span 255
  LutInterpolate(t.lut, 40, 100, 0, &out);
  EXPECT_EQ(out, 60);   // f2 > f1 >= f3: weight f2 - f1 = 60
  t.Entry(0, 1, 0)[0] = 100;
  LutInterpolate(t.lut, 0, 1, 0, &out);
  EXPECT_EQ(out, 0);    // 1 * 100 / 255 truncates to 0
}

TEST(LutRegrid, OldAxesReproduceTheTable) {
  std::mt19937 rng(3);
  for (int n : {2, 9, 17}) {
    TestTable t = RandomTable(rng, n, 4, true);
    MemHandle handle = nullptr;
    void *address = nullptr;
    ASSERT_EQ(MemAllocLocked(static_cast<uint32_t>(t.grid.size()), false, &handle, &address), 0);
    std::memcpy(address, t.grid.data(), t.grid.size());
    t.lut.gridTable = static_cast<uint8_t *>(address);
    t.lut.gridTableHandle = handle;
    std::vector<int32_t> levels(t.lut.axis1, t.lut.axis1 + n);
    ASSERT_EQ(LutRegrid(t.lut, n, levels.data()), 0);
    EXPECT_NE(t.lut.gridTableHandle, handle);
    EXPECT_EQ(0, std::memcmp(t.lut.gridTable, t.grid.data(), t.grid.size())) << "n " << n;
    EXPECT_EQ(t.lut.gridCount1, n);
    (void)MemUnlock(t.lut.gridTable);
    (void)MemFree(t.lut.gridTableHandle);
  }
}

TEST(LutRegrid, TwentyFiveLevelsResampleAndSetTheAxes) {
  std::mt19937 rng(5);
  TestTable t = RandomTable(rng, 9, 4, false);
  const TestTable before = t;
  std::vector<int32_t> levels(25);
  for (int i = 0; i < 25; ++i) levels[i] = (255 * i * 2 + 24) / 48;
  EXPECT_EQ(levels[1], 11);
  EXPECT_EQ(levels[24], 255);
  ASSERT_EQ(LutRegrid(t.lut, 25, levels.data()), 0);  // old table held by the test: not released
  EXPECT_EQ(t.lut.gridCount1 + t.lut.gridCount2 + t.lut.gridCount3, 75);
  uint8_t expected[4];
  for (int a : {0, 3, 24}) {
    for (int b : {1, 12}) {
      for (int c : {0, 7, 23}) {
        LutInterpolate(before.lut, levels[a], levels[b], levels[c], expected);
        const uint8_t *got = t.lut.gridTable + ((a * 25 + b) * 25 + c) * 4;
        ASSERT_EQ(0, std::memcmp(got, expected, 4));
      }
    }
  }
  for (int i = 0; i < 25; ++i) ASSERT_EQ(t.lut.axis3[i], levels[i]);
  (void)MemUnlock(t.lut.gridTable);
  (void)MemFree(t.lut.gridTableHandle);
}

TEST(LutRegrid, MemoryFailureLeavesTheBlockUnchanged) {
  std::mt19937 rng(9);
  TestTable t = RandomTable(rng, 4, 4, true);
  const LutBlock before = t.lut;
  std::vector<int32_t> levels = {0, 100, 255};
  {
    kohalf_testing::FailAllocationAfter failure(0);
    EXPECT_EQ(LutRegrid(t.lut, 3, levels.data()), 257);
  }
  MemFailNext(MemFault::kLock);
  EXPECT_EQ(LutRegrid(t.lut, 3, levels.data()), 258);
  EXPECT_EQ(0, std::memcmp(&before, &t.lut, sizeof before));
}

// Also the bound that lets sum * reciprocal be taken in 32 bits (and two
// channels share one 64-bit product): it stays below 2^32.
TEST(LutTranslate, ReciprocalDivisionIsExactOverTheSums) {
  for (uint32_t span = 1; span < 256; ++span) {
    const uint64_t reciprocal = ((1u << kReciprocalShift) + span - 1) / span;
    ASSERT_LT(255 * span * reciprocal, uint64_t{1} << 32) << span;
    for (uint32_t sum = 0; sum <= 255 * span; ++sum) {
      ASSERT_EQ((sum * reciprocal) >> kReciprocalShift, sum / span) << sum << " / " << span;
    }
  }
}

// The fast translation equals LutInterpolate on every layout, for random
// tables (own axes per axis, 2 to 32 points, several channel counts).
TEST(LutTranslate, MatchesLutInterpolateOnRandomTables) {
  std::mt19937 rng(2024);
  auto index = std::make_unique<LutAxisIndex>();
  const struct { PixelLayout layout; int stride, red, green, blue; } layouts[] = {
      {PixelLayout::kRgb3, 3, 0, 1, 2}, {PixelLayout::kBgr3, 3, 2, 1, 0},
      {PixelLayout::kXrgb4, 4, 1, 2, 3}};
  for (int trial = 0; trial < 40; ++trial) {
    const int n = trial < 4 ? (trial % 2 ? 32 : 2) : 2 + static_cast<int>(rng() % 31);
    const int channels = trial % 3 == 0 ? 4 : 1 + static_cast<int>(rng() % 8);
    TestTable t = RandomTable(rng, n, channels, trial % 5 == 0);
    ASSERT_TRUE(LutAxisIndexBuild(t.lut, index.get()));
    ASSERT_TRUE(LutAxisIndexMatches(*index, t.lut));
    for (const auto &l : layouts) {
      const size_t count = 2000;
      std::vector<uint8_t> source(count * l.stride);
      for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> out(count * channels), expected(count * channels);
      LutTranslate(*index, t.lut, l.layout, count, source.data(), out.data());
      for (size_t p = 0; p < count; ++p) {
        const uint8_t *px = source.data() + p * l.stride;
        LutInterpolate(t.lut, px[l.red], px[l.green], px[l.blue], expected.data() + p * channels);
      }
      ASSERT_EQ(out, expected) << "trial " << trial << " n " << n << " channels " << channels;
    }
  }
}

// Random pixels in which a third of the pixels repeat one input in another
// (equal fractions, the ties of the tetrahedron tests) or sit on axis levels.
std::vector<uint8_t> TestPixels(std::mt19937 &rng, const LutBlock &lut, size_t bytes) {
  std::vector<uint8_t> source(bytes);
  for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
  for (size_t k = 0; k + 3 <= bytes; k += 3) {
    switch (rng() % 9) {
      case 0: source[k + 1] = source[k]; break;
      case 1: source[k + 2] = source[k + 1]; break;
      case 2: source[k] = lut.axis1[rng() % lut.gridCount1]; break;
      default: break;
    }
  }
  return source;
}

// Every kernel gives what the plain one gives: random four-channel tables of
// 2 to 32 points per axis (and a three-channel one, left to the plain kernel), every
// layout, run lengths around the eight-pixel groups, unaligned starts; no
// byte past the run's output is written.
TEST(LutTranslate, VectorFormsEqualPlainForm) {
  bool tried = false;
  for (int f = 1; f < kohalf::kFormCount; ++f) {
    const Form form = static_cast<Form>(f);
    if (!FormRuns(form)) continue;
    tried = true;
    SCOPED_TRACE(FormName(form));
    std::mt19937 rng(77);
    auto index = std::make_unique<LutAxisIndex>();
    constexpr PixelLayout kLayouts[] = {PixelLayout::kRgb3, PixelLayout::kBgr3, PixelLayout::kXrgb4};
    constexpr size_t kCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 999};
    for (int trial = 0; trial < 24; ++trial) {
      const int n = trial < 2 ? (trial ? 32 : 2) : 2 + static_cast<int>(rng() % 31);
      const int channels = trial == 5 ? 3 : 4;
      // Every other table after the first two has its own count per axis.
      const int n2 = trial % 2 && trial > 1 ? 2 + static_cast<int>(rng() % 31) : n;
      const int n3 = trial % 2 && trial > 1 ? 2 + static_cast<int>(rng() % 31) : n;
      TestTable t = RandomTable(rng, n, channels, trial % 4 == 0, n2, n3);
      ASSERT_TRUE(LutAxisIndexBuild(t.lut, index.get()));
      for (PixelLayout layout : kLayouts) {
        const size_t stride = layout == PixelLayout::kXrgb4 ? 4 : 3;
        for (size_t count : kCounts) {
          const size_t start = rng() % 4;
          const std::vector<uint8_t> source = TestPixels(rng, t.lut, start + count * stride);
          const size_t bytes = count * channels;
          std::vector<uint8_t> plain(bytes + 8, 0xA5), wide(bytes + 8, 0xA5);
          LutTranslateInForm(*index, t.lut, layout, count, source.data() + start, plain.data(), Form::kPlain);
          LutTranslateInForm(*index, t.lut, layout, count, source.data() + start, wide.data(), form);
          ASSERT_EQ(wide, plain) << "trial " << trial << " n " << n << "," << n2 << "," << n3
                                 << " channels " << channels
                                 << " layout " << static_cast<int>(layout) << " count " << count;
        }
      }
    }
  }
  if (!tried) GTEST_SKIP() << "no vector form in this build or CPU";
}

TEST(LutTranslate, IndexRefusesTablesOutsideTheInvariants) {
  std::mt19937 rng(1);
  auto index = std::make_unique<LutAxisIndex>();
  TestTable t = RandomTable(rng, 4, 4, true);
  ASSERT_TRUE(LutAxisIndexBuild(t.lut, index.get()));
  t.lut.axis2[2] = t.lut.axis2[1];  // not strictly ascending
  EXPECT_FALSE(LutAxisIndexMatches(*index, t.lut));
  EXPECT_FALSE(LutAxisIndexBuild(t.lut, index.get()));
  EXPECT_FALSE(index->built);
  t = RandomTable(rng, 4, 4, true);
  t.lut.gridCount3 = 33;
  EXPECT_FALSE(LutAxisIndexBuild(t.lut, index.get()));
}

}  // namespace
}  // namespace kohalf
