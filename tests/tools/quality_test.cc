// quality_test.cc: the instrument behind `kohalf measure`: the FFT filter,
// the eye filter against figures worked out from the model, stacking
// ratios, repetition, and the ramp and tone-row figures on planes with a
// known fault.
#include <cmath>
#include <complex>
#include <vector>

#include "gtest/gtest.h"
#include "tools/color/printer_model.h"
#include "tools/quality/eye_filter.h"
#include "tools/quality/fft.h"
#include "tools/quality/figures.h"
#include "tools/quality/targets.h"

namespace {

using namespace kohalf_quality;

// A non-square size with an odd count of stages across; the gain differs
// on the two signs of one frequency, so a mixed-up order shows.
TEST(FourierFilter, ScalesOneFrequencyAndPassesTheRest) {
  const int w = 32, h = 16;
  FourierFilter filter(w, h, [](int kx, int ky) { return kx == 3 && ky == 5 ? 0.25 : 1.0; });
  std::vector<float> re(w * h), im(w * h, 0.0f);
  auto wave = [&](int x, int y, int fx, int fy) { return std::polar(1.0, 2 * M_PI * (fx * x / double(w) + fy * y / double(h))); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) re[y * w + x] = static_cast<float>(2 + wave(x, y, 3, 5).real() + wave(x, y, 1, 2).real());
  }
  filter.Apply(re.data(), im.data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // cos = (e+ + e-) / 2: only the e+ half of the (3, 5) wave is scaled.
      const std::complex<double> want = 2.0 + 0.5 * (0.25 * wave(x, y, 3, 5) + std::conj(wave(x, y, 3, 5))) +
                                        wave(x, y, 1, 2).real();
      ASSERT_NEAR(re[y * w + x], want.real(), 1e-5) << x << "," << y;
      ASSERT_NEAR(im[y * w + x], want.imag(), 1e-5) << x << "," << y;
    }
  }
}

struct Plane {
  int width, height;
  std::vector<uint8_t> dots;
  Field AsField() const { return {width, height, dots.data(), {0, 1}}; }
};

template <typename F>
Plane MakePlane(int width, int height, F dot) {
  Plane p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.dots[static_cast<size_t>(y) * width + x] = dot(x, y) ? 1 : 0;
  }
  return p;
}

constexpr Resolution k720{720, 720};

TEST(EyeFilter, KeepsAFlatFieldToTheEdges) {
  const std::vector<uint8_t> codes(300 * 200, 1);
  Field flat{300, 200, codes.data(), {0, 0.3f}};
  std::vector<float> out;
  EyeFilter({{&flat, {0, 0, 300, 200}, &out}}, k720, EyeOptions());
  for (float v : out) ASSERT_NEAR(v, 0.3, 1e-5);
  const Plane full = MakePlane(300, 200, [](int, int) { return true; });
  EXPECT_NEAR(Graininess(full.AsField(), {10, 10, 290, 190}, k720, EyeOptions()), 0, 1e-6);
}

// Stripes 128 dots on, 128 off: the figure worked out from the model is the
// sum over the period's harmonics of their power times the filter's squared
// gain (eye and square-dot aperture).
TEST(EyeFilter, StripesOfAKnownPeriodGiveTheModelsGraininess) {
  const int period = 256;
  const Plane stripes = MakePlane(6 * period, 300, [](int x, int) { return x % period < period / 2; });
  for (double distance : {300.0, 600.0}) {
    double variance = 0;
    for (int k = 1; k < period; ++k) {
      std::complex<double> c = 0;
      for (int x = 0; x < period; ++x) c += std::polar(x < period / 2 ? 1.0 : 0.0, -2 * M_PI * k * x / period);
      c /= period;
      const int s = k <= period / 2 ? k : k - period;
      const double cyclesPerMm = std::abs(s) * 720.0 / (period * kMmPerInch);
      const double t = M_PI * s / period;
      const double gain = EyeResponse(cyclesPerMm, distance) * std::sin(t) / t;
      variance += std::norm(c) * gain * gain;
    }
    EyeOptions eye;
    eye.distanceMm = distance;
    const double g = Graininess(stripes.AsField(), {period, 100, 5 * period, 200}, k720, eye);
    EXPECT_NEAR(g, std::sqrt(variance), 0.002 * std::sqrt(variance)) << distance;
    EXPECT_GT(g, 0.45);  // most of a 0..1 square wave's 0.5 passes at this low frequency
  }
}

TEST(EyeFilter, ACheckerboardIsFarSmootherThanSixteenDotStripes) {
  const Plane checker = MakePlane(800, 800, [](int x, int y) { return (x + y) % 2 == 0; });
  const Plane stripes = MakePlane(800, 800, [](int x, int) { return x % 16 < 8; });
  const Rect middle{100, 100, 700, 700};
  const double gChecker = Graininess(checker.AsField(), middle, k720, EyeOptions());
  const double gStripes = Graininess(stripes.AsField(), middle, k720, EyeOptions());
  EXPECT_LT(gChecker, 0.001);
  EXPECT_GT(gStripes, 0.02);
  EXPECT_GT(gStripes, 100 * gChecker);
}

TEST(Figures, StackingRatios) {
  const int w = 64, h = 64;
  const Rect all{0, 0, w, h};
  const Plane quarter = MakePlane(w, h, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; });
  const Plane otherQuarter = MakePlane(w, h, [](int x, int y) { return x % 2 == 1 && y % 2 == 0; });
  const Plane evenRows = MakePlane(w, h, [](int, int y) { return y % 2 == 0; });
  const Plane empty = MakePlane(w, h, [](int, int) { return false; });
  const struct {
    const char *what;
    const Plane &a, &b;
    double ratio;
  } cases[] = {
      {"identical planes of coverage 1/4: 1 / p", quarter, quarter, 4.0},
      {"disjoint planes", quarter, otherQuarter, 0.0},
      {"every a dot on a b dot (b covers 1/2)", quarter, evenRows, 2.0},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(StackingRatio(c.a.dots.data(), c.b.dots.data(), w, all), c.ratio) << c.what;
  EXPECT_TRUE(std::isnan(StackingRatio(quarter.dots.data(), empty.dots.data(), w, all)));
}

TEST(Figures, RepetitionOfATiledPlane) {
  uint32_t seed = 12345;
  std::vector<uint8_t> tile(12 * 7);
  for (uint8_t &t : tile) t = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 28);  // codes 0..15
  const int n = 600;  // room for every shift up to 256 on both sides of the middle
  std::vector<uint8_t> codes(n * n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) codes[y * n + x] = tile[(y % 7) * 12 + x % 12];
  }
  const Rect inner{5, 5, n - 5, n - 5};
  EXPECT_EQ(RepeatShift(codes.data(), n, inner, false), 12);
  EXPECT_EQ(RepeatShift(codes.data(), n, inner, true), 7);
  codes[(n / 2) * n + n / 2] ^= 1;  // one dot off the pattern in the middle: no exact repeat left
  EXPECT_EQ(RepeatShift(codes.data(), n, inner, false), 0);
  EXPECT_EQ(RepeatShift(codes.data(), n, inner, true), 0);
}

// Planes that follow the intended coverage, with one fault put in.
PlaneSet FollowTarget(const Target &t) {
  PlaneSet set;
  set.width = t.width;
  set.height = t.height;
  set.ink[3].resize(t.pixels.size());
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      const double want = 1 - t.pixels[static_cast<size_t>(y) * t.width + x] / 255.0;
      const double threshold = std::fmod(0.618034 * y + 0.414214 * x, 1.0);
      set.ink[3][static_cast<size_t>(y) * t.width + x] = threshold < want ? 1 : 0;
    }
  }
  return set;
}

TEST(Figures, RampAndToneRowsShowAReversal) {
  const Resolution dpi{144, 144};
  const std::vector<Target> targets = MakeTargets(dpi);
  const Target &ramp = targets[0], &patches = targets[1];
  ASSERT_TRUE(ramp.ramp && patches.toneRows);
  kohalf_color::PrinterModel model;
  std::string error;
  ASSERT_TRUE(kohalf_color::ParsePrinterModel(kohalf_color::DefaultPrinterModelText(), &model, &error)) << error;
  const kohalf_color::PrintResponse response = kohalf_color::MakeResponse(model, 2);
  TargetFigures f;

  PlaneSet planes = FollowTarget(ramp);
  ASSERT_TRUE(MeasureTarget(ramp, planes, dpi, response, MeasureOptions(), &f, &error)) << error;
  EXPECT_LT(f.band.maxDrop, 0.03);
  const int gap = ramp.width / 2;  // 4 mm of no dots in the middle, where the ramp is at 50 %
  for (int y = 0; y < ramp.height; ++y) {
    for (int x = gap; x < gap + 23; ++x) planes.ink[3][static_cast<size_t>(y) * ramp.width + x] = 0;
  }
  ASSERT_TRUE(MeasureTarget(ramp, planes, dpi, response, MeasureOptions(), &f, &error)) << error;
  EXPECT_NEAR(f.band.maxDrop, 0.5, 0.05);

  planes = FollowTarget(patches);
  const Rect lighter = patches.patches[9].box;  // code 112 printed as light as code 128
  for (int y = lighter.y0; y < lighter.y1; ++y) {
    for (int x = lighter.x0; x < lighter.x1; ++x) {
      uint8_t &dot = planes.ink[3][static_cast<size_t>(y) * patches.width + x];
      dot = dot && std::fmod(0.618034 * y + 0.414214 * x, 1.0) < 0.45;
    }
  }
  ASSERT_TRUE(MeasureTarget(patches, planes, dpi, response, MeasureOptions(), &f, &error)) << error;
  ASSERT_EQ(f.tones.size(), 1u);
  EXPECT_EQ(f.tones[0].reversals, 1);
  EXPECT_EQ(f.tones[0].lightnessReversals, 1);
  EXPECT_LT(f.tones[0].stepMin, 0);

  planes.width = 10;
  EXPECT_FALSE(MeasureTarget(patches, planes, dpi, response, MeasureOptions(), &f, &error));
}

}  // namespace
