// hybrid_single_forms_test.cc: the vector forms of single-plane screening
// leave the planes of the plain form, bit for bit and byte for byte around
// them, on random matrices, thresholds, rows, segments and bit offsets.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;
using kohalf::Form;

// Rising thresholds (the column-level path), now and then with zeros at
// the bottom (no dot) and a top above every matrix value (columns where no
// level dots); or, every fourth round, unordered ones (the per-pixel path).
void RandomThresholds(TestRng &rng, int round, int16_t thresholds[256]) {
  const int top = round % 3 == 0 ? 3000 : 4500;
  for (int c = 0; c < 256; ++c) thresholds[c] = static_cast<int16_t>(static_cast<int>(rng.Next() % top) - 100);
  if (round % 4 != 3) std::sort(thresholds, thresholds + 256);
  if (round % 5 == 1) std::fill(thresholds, thresholds + 1 + rng.Next() % 40, 0);
}

TEST(HybridSingleForms, VectorFormsScreenAsThePlainForm) {
  if (VectorFormsHere().empty()) GTEST_SKIP() << "no vector form in this build or CPU";
  constexpr uint32_t kMaxPixels = 700;
  constexpr size_t kPlaneBytes = kMaxPixels / 8 + 8;
  for (const Form form : VectorFormsHere()) {
    SCOPED_TRACE(kohalf::FormName(form));
    TestRng rng(0x51C1E);
    for (int round = 0; round < 48; ++round) {
      const int32_t repeat = round % 6 == 4 ? 1 : round % 6 == 5 ? -1 : 0;
      const HalftoneParams params =
          MakeParams({.method = round % 2 == 0 ? 3 : 0, .pixelRepeat = repeat, .maxPixels = kMaxPixels});
      const int width = 1 << (rng.Next() % 8);  // 1 to 128 columns
      const int height = 1 + static_cast<int>(rng.Next() % 5);
      TestLut lut(5, 4, InkNode);
      HybridEngine engine;
      ASSERT_EQ(engine.Setup(params, &lut.block, RandomMatrix(width, height, rng.Next()), StandardIdList(),
                             GridDefinition()),
                0);
      if (round % 8 != 0) {
        int16_t thresholds[256];
        RandomThresholds(rng, round, thresholds);
        std::memcpy(kohalf::DotThreshold(*engine.h), thresholds, sizeof thresholds);
      }
      for (int call = 0; call < 10; ++call) {
        // Short segments, and long ones with every remainder modulo 32.
        const uint32_t count = call % 3 == 0 ? rng.Next() % 70 : 64 + rng.Next() % (kMaxPixels - 63);
        const uint32_t startX = rng.Next() % (kMaxPixels - count + 1);
        const int32_t bitOffset = static_cast<int32_t>(rng.Next() % 8);
        const uint32_t row = rng.Next() % 64;
        Bytes source(2 * static_cast<size_t>(count) + 1);
        for (uint8_t &s : source) s = rng.Byte();
        if (call % 4 == 1) std::fill(source.begin(), source.begin() + count / 2, 255);
        Bytes plain(kPlaneBytes);
        for (uint8_t &b : plain) b = rng.Byte();
        Bytes vector = plain;
        const kohalf::BandArgs args{source.data(), plain.data() + 1, 0, bitOffset, count, startX, 0, row, 0,
                                    nullptr};
        kohalf::BandArgs vectorArgs = args;
        vectorArgs.destination = vector.data() + 1;
        ASSERT_EQ(BandInForm(*engine.h, args, Form::kPlain), 0);
        ASSERT_EQ(BandInForm(*engine.h, vectorArgs, form), 0);
        ASSERT_EQ(vector, plain) << "round " << round << " call " << call << " width " << width << " count "
                                 << count << " startX " << startX << " bitOffset " << bitOffset << " row "
                                 << row;
      }
    }
  }
}

// Thresholds 16 c that fall once, at level k, and matrix values between
// the two: only the per-pixel path screens them right, so every form must
// see the fall wherever it is.
TEST(HybridSingleForms, OneFallingThresholdAnywhereIsSeen) {
  if (VectorFormsHere().empty()) GTEST_SKIP() << "no vector form in this build or CPU";
  constexpr uint32_t kPixels = 512;
  for (const Form form : VectorFormsHere()) {
    for (const int k : {1, 15, 16, 17, 128, 129, 240, 241, 255}) {
      SCOPED_TRACE(::testing::Message() << kohalf::FormName(form) << " fall at " << k);
      const HalftoneParams params = MakeParams({.method = 3, .maxPixels = kPixels});
      std::vector<int16_t> values(32);
      for (size_t j = 0; j < values.size(); ++j) values[j] = static_cast<int16_t>(16 * k - 24 + j % 8);
      TestLut lut(5, 4, InkNode);
      HybridEngine engine;
      ASSERT_EQ(engine.Setup(params, &lut.block, MatrixResource(32, 1, values)), 0);
      int16_t thresholds[256];
      for (int c = 0; c < 256; ++c) thresholds[c] = static_cast<int16_t>(16 * c + 1);
      thresholds[k] = static_cast<int16_t>(16 * k - 24);
      std::memcpy(kohalf::DotThreshold(*engine.h), thresholds, sizeof thresholds);
      Bytes source(kPixels);
      for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(k - 1 + i % 2);
      Bytes plain(kPixels / 8), vector(kPixels / 8);
      const kohalf::BandArgs args{source.data(), plain.data(), 0, 0, kPixels, 0, 0, 0, 0, nullptr};
      kohalf::BandArgs vectorArgs = args;
      vectorArgs.destination = vector.data();
      ASSERT_EQ(BandInForm(*engine.h, args, Form::kPlain), 0);
      ASSERT_EQ(BandInForm(*engine.h, vectorArgs, form), 0);
      ASSERT_EQ(vector, plain);
    }
  }
}

}  // namespace
