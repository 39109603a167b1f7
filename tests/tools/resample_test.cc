// resample_test.cc: the streaming resampler of the print tool: weights,
// flat fields, reduction without aliasing, and monotone ramps.
#include <cstdlib>

#include "gtest/gtest.h"
#include "tools/kohalf/resample.h"

namespace {

using kohalf_tools::Image;
using kohalf_tools::MakeTaps;
using kohalf_tools::Resampler;

// The pairs cover enlarging, reducing, equal sizes and a single pixel on either side. The sum is
// compared exactly, so rounding the fixed-point weights must lose nothing: a total even one unit
// off could tint a flat field.
TEST(Resample, WeightsSumToOneAndStayInsideTheSource) {
  for (auto [from, to] : {std::pair{10, 37}, {37, 10}, {1, 5}, {5, 1}, {640, 11906}, {11906, 640}, {7, 7}}) {
    const auto taps = MakeTaps(from, to);
    ASSERT_EQ(static_cast<int>(taps.size()), to);
    for (const auto &tap : taps) {
      int32_t sum = 0;
      for (int32_t w : tap.weights) sum += w;
      EXPECT_EQ(sum, 1 << kohalf_tools::kWeightBits) << from << " -> " << to;
      EXPECT_GE(tap.first, 0);
      EXPECT_LE(tap.first + static_cast<int>(tap.weights.size()), from);
    }
  }
}

// Row is called from the top down, each call filling its own packed slot of width times 3 bytes.
std::vector<uint8_t> Rows(Resampler &r) {
  std::vector<uint8_t> all(static_cast<size_t>(r.width()) * r.height() * 3);
  for (int y = 0; y < r.height(); ++y) r.Row(y, &all[static_cast<size_t>(y) * r.width() * 3]);
  return all;
}

TEST(Resample, FlatFieldsStayFlatAtAnySize) {
  const Image flat = Image::Make(13, 9, 3, 177);
  for (auto [w, h] : {std::pair{40, 31}, {5, 3}, {13, 9}, {1, 1}}) {
    Resampler r(flat, w, h);
    for (uint8_t v : Rows(r)) ASSERT_EQ(v, 177) << w << "x" << h;
  }
}

// Reducing 64 to 16 puts 4 by 4 source pixels under each output pixel, half 0 and half 255, so the
// mean is 127.5.
TEST(Resample, ReducingFineDetailGivesItsAverageNotAliases) {
  Image checker = Image::Make(64, 64, 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) checker.Row(y)[3 * x + c] = (x + y) % 2 ? 255 : 0;
  Resampler r(checker, 16, 16);
  for (uint8_t v : Rows(r)) ASSERT_NEAR(v, 128, 4);  // aliasing would give 0 or 255
}

TEST(Resample, EnlargedRampStaysMonotone) {
  // The 16 columns step by 17, from 0 to 15 * 17 = 255, so the ramp spans the full byte range.
  Image ramp = Image::Make(16, 1, 3);
  for (int x = 0; x < 16; ++x)
    for (int c = 0; c < 3; ++c) ramp.Row(0)[3 * x + c] = static_cast<uint8_t>(x * 17);
  Resampler r(ramp, 203, 2);
  const auto rows = Rows(r);
  for (int x = 1; x < 203; ++x) ASSERT_GE(rows[3 * x], rows[3 * (x - 1)]) << x;
  EXPECT_LE(rows[0], 2);
  EXPECT_GE(rows[3 * 202], 253);
}

}  // namespace
