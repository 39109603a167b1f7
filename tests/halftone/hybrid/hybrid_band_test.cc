// hybrid_band_test.cc: the band call's checks, the kernel choice table and
// the bit-plane packing shared by every kernel.
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;
using kohalf::HybridKernel;

TEST(HybridKernelChoice, EveryRowOfTheTable) {
  struct Case {
    ParamsShape shape;
    HybridKernel expected;
  };
  const Case cases[] = {
      {{.method = 3, .variant = 0, .inputFormat = 1, .colorInput = 1}, HybridKernel::kColorScreenDiffusion},
      {{.method = 3, .variant = 2, .inputFormat = 4, .colorInput = 1}, HybridKernel::kColorScreenDiffusion},
      {{.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1}, HybridKernel::kColorScreen},
      {{.method = 3, .variant = 3, .inputFormat = 1, .colorInput = 2}, HybridKernel::kColorScreen},
      {{.method = 3, .variant = 0}, HybridKernel::kSingleScreen},
      {{.method = 0, .variant = 0, .inputFormat = 1, .colorInput = 1}, HybridKernel::kTwoLevelColor},
      {{.method = 0, .variant = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 360, .resolutionY = 720},
       HybridKernel::kTwoLevelColor},
      {{.method = 0}, HybridKernel::kSingleScreen},
      // Tall is tested before the 1440 by 720 pair and before the alternate test.
      {{.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 360, .resolutionY = 720, .pixelRepeat = -1},
       HybridKernel::kTall},
      {{.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440, .resolutionY = 720},
       HybridKernel::kFineAlternate},
      {{.method = 5, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .resolutionY = 720, .pixelRepeat = -1},
       HybridKernel::kFineAlternate},
      {{.method = 5, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .resolutionY = 720},
       HybridKernel::kFine},
      {{.method = 1, .inputFormat = 4, .colorInput = 1}, HybridKernel::kStandardAlternate},
      {{.method = 7, .inputFormat = 1, .colorInput = 3, .resolutionX = 720, .resolutionY = 360, .pixelRepeat = -1},
       HybridKernel::kStandardAlternate},
      {{.method = 1, .inputFormat = 1, .colorInput = 1, .pixelRepeat = 1}, HybridKernel::kStandard},
      {{.method = -4, .inputFormat = 2, .colorInput = 2, .resolutionX = 720, .resolutionY = 360}, HybridKernel::kStandard},
      {{.method = 1, .resolutionX = 360, .resolutionY = 720}, HybridKernel::kSingleTall},
      {{.method = 6, .resolutionX = 1440, .resolutionY = 720}, HybridKernel::kSingleFine},
      {{.method = 1, .resolutionX = 720, .resolutionY = 360, .pixelRepeat = -1}, HybridKernel::kSingleStandard},
      {{.method = 1}, HybridKernel::kSingleStandard},
  };
  int row = 0;
  for (const Case &c : cases) {
    EXPECT_EQ(kohalf::HybridKernelChoice(MakeParams(c.shape)), c.expected) << "case " << row;
    ++row;
  }
}

TEST(HybridKernelChoice, Method5At1440By720UsesFineKernelsWithWideLimits) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Setup(MakeParams({.method = 5, .resolutionX = 1440, .resolutionY = 720}), &lut.block,
                         PermutationMatrix(8)), 0);
  EXPECT_EQ(engine.h->kernel, HybridKernel::kSingleFine);
  EXPECT_EQ(engine.h->filterLimit[0], 56);
}

// A single-plane diffusion object (it keeps lastRow and lastEnd) for the checks.
struct CheckedEngine {
  TestLut lut{5, 4, InkNode};
  HybridEngine engine;
  explicit CheckedEngine(const ParamsShape &shape = {.method = 1, .maxPixels = 100}) {
    EXPECT_EQ(engine.Setup(MakeParams(shape), &lut.block, PermutationMatrix(8)), 0);
  }
};

TEST(HybridBandChecks, RefusalsInOrderChangeNothing) {
  CheckedEngine c;
  std::vector<uint8_t> source(200, 100);
  uint8_t out[64] = {};
  int marker = 0;
  ASSERT_EQ(c.engine.Band(source.data(), out, 0, 0, 10, 0, 3), 0);
  ASSERT_EQ(c.engine.h->lastRow, 3);
  c.engine.Line(0)[50] = 777;
  struct Case {
    uint32_t count, startX;
    int32_t bitOffset, flag;
    void *pointer;
    StatusCode expected;
  };
  const Case cases[] = {
      {1, 100, 0, 1, &marker, 518},  // outside the row comes first
      {0, 101, 0, 0, nullptr, 518},
      {1, 99, 0, 1, &marker, 522},   // the flag before the pointer
      {1, 99, 8, 0, nullptr, 522},   // a bit position outside the byte
      {1, 99, -1, 0, nullptr, 522},
      {1, 99, 0, 0, &marker, 523},
  };
  for (const Case &k : cases) {
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(c.engine.Band(source.data(), out, 0, k.bitOffset, k.count, k.startX, 20, k.flag, k.pointer),
              k.expected);
    EXPECT_EQ(c.engine.h->lastRow, 3);
    EXPECT_EQ(c.engine.h->lastEnd, 10);
    EXPECT_EQ(c.engine.Line(0)[50], 777);
    for (uint8_t byte : out) ASSERT_EQ(byte, 0xA5);
  }
  // Ending exactly at the row's width is accepted; so is a start near the
  // top of the 32-bit range that would wrap a 32-bit sum.
  EXPECT_EQ(c.engine.Band(source.data(), out, 0, 0, 10, 90, 3), 0);
  EXPECT_EQ(c.engine.Band(source.data(), out, 0, 0, 2, 0xFFFFFFFFu, 3), 518);
}

TEST(HybridBandChecks, ColorKernelsDoNotReadTheReservedPointer) {
  CheckedEngine c({.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 100});
  std::vector<uint8_t> source(40, 128);
  uint8_t out[4] = {};
  int marker = 0;
  EXPECT_EQ(c.engine.Band(source.data(), out, 1, 0, 8, 0, 0, 0, &marker), 0);
}

TEST(HybridBandChecks, NotReadyObjectRefusesBandCalls) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  uint8_t level = 0, out = 0x5A;
  EXPECT_EQ(engine.Band(&level, &out, 0, 0, 1, 0, 0), 512);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(GridDefinition()), 0);
  EXPECT_EQ(engine.Band(&level, &out, 0, 0, 1, 0, 0), 512);
  EXPECT_EQ(out, 0x5A);
  EXPECT_EQ(engine.h->lastRow, 0);
}

// Packing through one kernel of each family, with every pixel a dot: a
// level of 255 with a matrix of zeros (single plane) or full amounts.
struct PackingCase {
  const char *name;
  ParamsShape shape;
  int planes;
};

class HybridPacking : public ::testing::TestWithParam<PackingCase> {
 protected:
  void SetUp() override {
    // Every node full of ink; the matrix all zeros except that nothing in a
    // single-plane object is blank.
    lut_ = std::make_unique<TestLut>(5, 4, [](int, int, int, int) { return uint8_t{255}; });
    ASSERT_EQ(engine_.Setup(MakeParams(GetParam().shape), &lut_->block,
                            MatrixResource(4, 1, {0, 0, 0, 0})), 0);
  }
  // Runs one segment of `count` pixels at `bitOffset` into planes of 4
  // bytes filled with 0xFF, at stride 8; returns the planes.
  std::vector<uint8_t> Run(int32_t bitOffset, uint32_t count) {
    std::vector<uint8_t> planes(32, 0xFF);
    std::vector<uint8_t> source(64, 0);  // levels 0 or components 0: full ink
    if (GetParam().planes == 1) std::fill(source.begin(), source.end(), 255);
    EXPECT_EQ(engine_.Band(source.data(), planes.data(), 8, bitOffset, count, 0, 0), 0);
    return planes;
  }
  std::unique_ptr<TestLut> lut_;
  HybridEngine engine_;
};

TEST_P(HybridPacking, SegmentsKeepTheBitsAheadAndClearTheBitsBehind) {
  const int planes = GetParam().planes;
  // `full`: planes that get every pixel; `paired`: planes 0 and 2 of a color
  // kernel, where an odd last pixel (paired screening) gives way to inks 3
  // and 1. Planes not written keep their 0xFF.
  auto check = [&](const std::vector<uint8_t> &got, const std::vector<uint8_t> &full,
                   const std::vector<uint8_t> &paired) {
    for (int k = 0; k < 4; ++k) {
      const std::vector<uint8_t> &want = (planes == 4 || planes == 3) && (k == 0 || k == 2) ? paired : full;
      for (int i = 0; i < 8; ++i) {
        const uint8_t expected = (k < planes && i < static_cast<int>(want.size())) ? want[i] : 0xFF;
        EXPECT_EQ(got[k * 8 + i], expected) << "plane " << k << " byte " << i;
      }
    }
  };
  // Offset 3, two pixels: three leading bits kept, pixels at 3 and 4, rest cleared.
  check(Run(3, 2), {0xF8}, {0xF8});
  // Offset 0, eight pixels: exactly one byte.
  check(Run(0, 8), {0xFF}, {0xFF});
  // Nothing at offset 0; at offset 3 the first byte keeps its lead only.
  check(Run(0, 0), {}, {});
  check(Run(3, 0), {0xE0}, {0xE0});
  // Offset 5: three pixels fill the first byte (stored once, at the end);
  // four spill one pixel into the second byte.
  const bool color = planes > 1;
  check(Run(5, 3), {0xFF}, {static_cast<uint8_t>(color ? 0xFE : 0xFF)});
  check(Run(5, 4), {0xFF, 0x80}, {0xFF, 0x80});
  check(Run(0, 9), {0xFF, 0x80}, {0xFF, static_cast<uint8_t>(color ? 0x00 : 0x80)});
}

const PackingCase kPackingCases[] = {
    {"single screening", {.method = 3, .maxPixels = 64}, 1},
    {"single diffusion", {.method = 1, .maxPixels = 64}, 1},
    {"color screening", {.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 64}, 4},
    {"color table", {.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 64}, 4},
    {"color table without plane 3", {.method = 1, .inputFormat = 1, .colorInput = 2, .maxPixels = 64}, 3},
};
INSTANTIATE_TEST_SUITE_P(Kernels, HybridPacking, ::testing::ValuesIn(kPackingCases),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           for (char &ch : name) if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
