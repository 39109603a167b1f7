// resample_test.cc: the streaming resampler of the print tool: weights,
// flat fields, reduction without aliasing, and monotone ramps.
#include <algorithm>
#include <cstdlib>

#include "gtest/gtest.h"
#include "tools/kohalf/resample.h"

namespace {

using kohalf_tools::Image;
using kohalf_tools::MakeTaps;
using kohalf_tools::Resampler;

// Checks the resampler at two levels: the integer weights MakeTaps builds for one axis, and whole
// images put through a Resampler. The image tests collect the output with Rows and compare its
// bytes with a constant, a tolerance, a neighboring sample or a second resampler's result. The
// inputs are synthetic, so the expected values follow from the pattern itself.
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

// Rows are requested in increasing y and packed without padding, so sample (x, y, c) lies at (y *
// width + x) * channels + c.
std::vector<uint8_t> Rows(Resampler &r) {
  const size_t row = static_cast<size_t>(r.width()) * r.channels();
  std::vector<uint8_t> all(row * r.height());
  for (int y = 0; y < r.height(); ++y) r.Row(y, &all[y * row]);
  return all;
}

TEST(Resample, FlatFieldsStayFlatAtAnySize) {
  const Image flat = Image::Make(13, 9, 3, 177);
  // The sizes cover enlarging, reducing, an unchanged size and a collapse to one pixel.
  for (auto [w, h] : {std::pair{40, 31}, {5, 3}, {13, 9}, {1, 1}}) {
    Resampler r(flat, w, h);
    for (uint8_t v : Rows(r)) ASSERT_EQ(v, 177) << w << "x" << h;
  }
}

TEST(Resample, ReducingFineDetailGivesItsAverageNotAliases) {
  Image checker = Image::Make(64, 64, 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) checker.Row(y)[3 * x + c] = (x + y) % 2 ? 255 : 0;
  Resampler r(checker, 16, 16);
  // Half the dots are 0 and half 255, so the true average is 127.5; the tolerance leaves room for
  // rounding and uneven weights.
  for (uint8_t v : Rows(r)) ASSERT_NEAR(v, 128, 4);  // aliasing would give 0 or 255
}

TEST(Resample, EnlargedRampStaysMonotone) {
  Image ramp = Image::Make(16, 1, 3);
  // Steps of 17 take the 16 columns from 0 to exactly 255.
  for (int x = 0; x < 16; ++x)
    for (int c = 0; c < 3; ++c) ramp.Row(0)[3 * x + c] = static_cast<uint8_t>(x * 17);
  Resampler r(ramp, 203, 2);
  const auto rows = Rows(r);
  for (int x = 1; x < 203; ++x) ASSERT_GE(rows[3 * x], rows[3 * (x - 1)]) << x;
  EXPECT_LE(rows[0], 2);
  EXPECT_GE(rows[3 * 202], 253);
}

// Gray and four-ink images resample each channel as an RGB image would:
// the channels of one pixel stay apart.
TEST(Resample, EveryChannelCountFiltersEachChannelOnItsOwn) {
  Image rgb = Image::Make(23, 17, 3);
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>((i * 97 + i / 7) % 256);
  for (int channels : {1, 4}) {
    Image image = Image::Make(rgb.width, rgb.height, channels);
    for (size_t p = 0; p < image.pixels.size() / channels; ++p) {
      // c % 3 fills the fourth channel from the first, and the XOR makes the two differ, so a leak
      // between them would change the channels compared below.
      for (int c = 0; c < channels; ++c) image.pixels[p * channels + c] = rgb.pixels[3 * p + c % 3] ^ (c == 3 ? 0x5A : 0);
    }
    for (auto [w, h] : {std::pair{61, 40}, {9, 6}}) {
      Resampler asRgb(rgb, w, h), own(image, w, h);
      ASSERT_EQ(own.channels(), channels);
      const auto expected = Rows(asRgb), got = Rows(own);
      ASSERT_EQ(got.size(), expected.size() / 3 * channels);
      for (size_t p = 0; p < got.size() / channels; ++p) {
        for (int c = 0; c < std::min(channels, 3); ++c) {
          ASSERT_EQ(got[p * channels + c], expected[3 * p + c]) << channels << " channels, " << w << "x" << h;
        }
      }
    }
  }
}

}  // namespace
