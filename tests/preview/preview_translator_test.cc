// preview_translator_test.cc: curves, checks, layouts, saturation and
// sharpening of the preview translator, through its entry points.
#include <array>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/preview/preview_translator.h"
#include "testing/fault_injection.h"

namespace kohalf {
namespace {

struct Settings {
  int32_t brightness = 0, contrast = 0, saturation = 0, red = 0, green = 0, blue = 0;
  // 0 is accepted and 1 is refused, unless the options bring ready curves, which skip this check.
  int32_t adjustMode = 0;
  int32_t sharpen = 0;
  // 1 is red, green, blue; 2 is blue, green, red; 3 is red, green, blue after a leading byte that
  // is not written.
  int32_t layout = 1;
  // Not owned: the list, and the values its entries point to, have to live through the call to
  // Make.
  const OptionList *options = nullptr;
};

// A translator through PreviewNewThk; the fixture releases it.
class PreviewTest : public ::testing::Test {
 protected:
  StatusCode Make(const Settings &s) {
    DeviceRecord device{};
    device.adjustMode = s.adjustMode;
    device.brightness = s.brightness;
    device.contrast = s.contrast;
    device.saturation = s.saturation;
    device.redBalance = s.red;
    device.greenBalance = s.green;
    device.blueBalance = s.blue;
    PreviewExtra extra{s.sharpen, nullptr};
    // Released first because the call below overwrites translator_. It also sets it to null, so a
    // creation that stores nothing is seen as null afterwards.
    Release();
    return PreviewNewThk(&device, nullptr, nullptr, s.options, &extra, nullptr, s.layout,
                         &translator_);
  }
  std::vector<uint8_t> Translate(const std::vector<uint8_t> &pixels, uint32_t count) {
    // The 0xAB fill shows which destination bytes the call leaves alone.
    std::vector<uint8_t> out(pixels.size(), 0xAB);
    EXPECT_EQ(PreviewTranslateColorsThk(translator_, count, pixels.data(), out.data(), 0, nullptr),
              KOHALF_OK);
    return out;
  }
  const int32_t *Curve(int channel) {
    return PreviewTranslatorCurve(static_cast<PreviewTranslator *>(translator_), channel);
  }
  void Release() {
    if (translator_ != nullptr) {
      EXPECT_EQ(PreviewDeleteThk(translator_), KOHALF_OK);
    }
    translator_ = nullptr;
  }
  // Runs after a refused creation too, since that also leaves a translator; a test that deletes
  // its translator itself has to set translator_ to null.
  void TearDown() override { Release(); }
  void *translator_ = nullptr;
};

// A one-entry option list.
struct OneOption {
  OptionList list;
  // Keeps the address, not the value: key 1 points to a 32-bit gamma and key 256 to 768 bytes of
  // curves, so the value has to outlive the use of the list.
  explicit OneOption(int32_t key, const void *value) : list{1, {{key, value}}} {}
};

TEST(GammaLevel, KnownValuesAndTheIdentityAtGamma100) {
  EXPECT_EQ(GammaLevel(128, 150), 91);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(GammaLevel(i, 100), i) << i;
  // Values checked against an arbitrary-precision evaluation of the curve.
  const int32_t at[6] = {1, 16, 64, 128, 200, 254};
  // The curve is 255 * (v / 255) ^ (gamma / 100), rounded: 200 at gamma 200 is 156.9, so 157, and
  // 128 at gamma 300 is 32.25, so 32.
  const int32_t gamma200[6] = {0, 1, 16, 64, 157, 253};
  const int32_t gamma300[6] = {0, 0, 4, 32, 123, 252};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(GammaLevel(at[k], 200), gamma200[k]) << at[k];
    EXPECT_EQ(GammaLevel(at[k], 300), gamma300[k]) << at[k];
  }
  EXPECT_EQ(GammaLevel(0, 300), 0);
  EXPECT_EQ(GammaLevel(255, 100), 255);
}

TEST(IntLog, SumsThePrimeFactorLogs) {
  EXPECT_EQ(IntLog(1), 0);
  EXPECT_EQ(IntLog(2), 3466);
  // The logs are natural logs times 5000, rounded for each prime: ln 2 gives 3466. The rounding
  // adds up with the factors, so 8 gives 10398, while 5000 * ln 8 rounds to 10397.
  EXPECT_EQ(IntLog(8), 3 * 3466);
  EXPECT_EQ(IntLog(510), 3466 + 5493 + 8047 + 14166);
  EXPECT_EQ(IntLog(509), 31162);
}

// Tone curves before balance, gamma and smoothing, checked at a few indexes
// against an arbitrary-precision evaluation of the formulas. The settings
// with |brightness| >= 42 and contrast >= 40 have cubic terms past 2^31.
TEST(ToneCurve, MatchesTheFormulasExactly) {
  struct Case {
    int32_t brightness, contrast;
    std::array<int32_t, 12> values;
  };
  // 63 and 64 stand on both sides of the point where the curve for brightness 50 changes its form;
  // 0 and 255 show how far the ends move, as to 64 and 191 for brightness -50 with contrast -50.
  const int32_t at[12] = {0, 1, 10, 40, 63, 64, 100, 128, 160, 200, 250, 255};
  const Case cases[] = {
      {50, 0, {0, 2, 20, 80, 126, 129, 188, 219, 241, 253, 255, 255}},
      {-50, 0, {0, 0, 0, 1, 4, 4, 18, 37, 73, 144, 244, 254}},
      {50, 50, {0, 0, 0, 37, 144, 155, 248, 255, 255, 255, 255, 255}},
      {-50, -50, {64, 64, 64, 64, 66, 66, 73, 82, 100, 136, 186, 191}},
      {42, 40, {0, 0, 0, 30, 120, 127, 202, 255, 255, 255, 255, 255}},
      {-42, 45, {0, 0, 0, 0, 0, 0, 0, 0, 59, 182, 255, 255}},
      {30, -20, {25, 26, 36, 70, 96, 97, 139, 170, 204, 225, 229, 229}},
      {1, 1, {0, 0, 8, 39, 62, 63, 100, 129, 161, 202, 253, 255}},
      {-1, -1, {1, 1, 8, 37, 61, 62, 98, 126, 158, 198, 247, 252}},
  };
  for (const Case &c : cases) {
    int32_t curve[256];
    PreviewToneCurve(c.brightness, c.contrast, curve);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(curve[at[k]], c.values[k]) << "brightness " << c.brightness << " contrast "
                                           << c.contrast << " index " << at[k];
    }
  }
}

TEST(ToneCurve, Brightness50DoublesBelowIndex64ThenBendsTowardWhite) {
  int32_t curve[256];
  PreviewToneCurve(50, 0, curve);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(curve[i], 2 * i) << i;
  // Plain doubling would pass 255 at index 128, so from 64 on the curve bends: it must not fall
  // and must stay within 255. The first step compares 129 with the 126 at index 63.
  for (int i = 64; i < 256; ++i) {
    ASSERT_GE(curve[i], curve[i - 1]) << i;
    ASSERT_LE(curve[i], 255) << i;
  }
  EXPECT_EQ(curve[255], 255);
}

TEST_F(PreviewTest, BalanceGammaAndSmoothingMatchTheFormulas) {
  const int32_t gamma = 180;
  OneOption option(1, &gamma);
  Settings s;
  s.brightness = 20;
  s.contrast = -10;
  s.red = 5;
  s.green = -5;
  s.options = &option.list;
  ASSERT_EQ(Make(s), KOHALF_OK);
  const int32_t at[12] = {0, 1, 10, 40, 63, 64, 100, 128, 160, 200, 250, 255};
  // Balance shifts the whole curve here: at the checked indexes red is 5 above blue and green 5
  // below it, 17, 12 and 7 at index 0.
  const int32_t expected[3][12] = {{17, 18, 27, 55, 77, 78, 114, 143, 180, 224, 245, 247},
                                   {7, 8, 17, 45, 67, 68, 104, 133, 170, 214, 235, 237},
                                   {12, 13, 22, 50, 72, 73, 109, 138, 175, 219, 240, 242}};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 12; ++k) EXPECT_EQ(Curve(c)[at[k]], expected[c][k]) << c << " " << at[k];
  }
}

TEST_F(PreviewTest, NeutralSettingsAreTheIdentityInEveryLayout) {
  const int32_t zeroGamma = 0;  // 0 means 150
  OneOption option(1, &zeroGamma);
  for (int32_t layout : {1, 2, 3}) {
    Settings s;
    s.layout = layout;
    // Layout 2 passes a gamma of 0 and the others pass none; both give the identity, so a missing
    // gamma counts as 150 as well.
    s.options = layout == 2 ? &option.list : nullptr;
    ASSERT_EQ(Make(s), KOHALF_OK);
    std::vector<uint8_t> pixels(4 * 256);
    // 37 is odd, so 256 successive indexes give all 256 byte values; i / 256 shifts them from
    // block to block.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + i / 256);
    // For three-byte pixels 1024 / 3 leaves 341 pixels and one odd byte, which belongs to no pixel
    // and is not compared.
    const uint32_t count = static_cast<uint32_t>(pixels.size() / (layout == 3 ? 4 : 3));
    std::vector<uint8_t> out = Translate(pixels, count);
    const size_t used = count * (layout == 3 ? 4 : 3);
    for (size_t i = 0; i < used; ++i) {
      // Byte 0 of a four-byte pixel is neither translated nor copied, so the destination keeps its
      // fill.
      const bool untouched = layout == 3 && i % 4 == 0;
      ASSERT_EQ(out[i], untouched ? 0xAB : pixels[i]) << "layout " << layout << " byte " << i;
    }
  }
}

TEST_F(PreviewTest, LayoutsPlaceRedGreenAndBlue) {
  // Red balance +30 shows which byte is red.
  Settings s;
  s.red = 30;
  const std::vector<uint8_t> pixel = {100, 100, 100, 100};
  s.layout = 1;
  ASSERT_EQ(Make(s), KOHALF_OK);
  EXPECT_EQ(Translate(pixel, 1), (std::vector<uint8_t>{130, 100, 100, 0xAB}));
  s.layout = 2;
  ASSERT_EQ(Make(s), KOHALF_OK);
  EXPECT_EQ(Translate(pixel, 1), (std::vector<uint8_t>{100, 100, 130, 0xAB}));
  s.layout = 3;
  ASSERT_EQ(Make(s), KOHALF_OK);
  EXPECT_EQ(Translate(pixel, 1), (std::vector<uint8_t>{0xAB, 130, 100, 100}));
}

TEST_F(PreviewTest, PreviewCurvesAreTakenAsGivenWithoutChecks) {
  std::vector<uint8_t> curves(768);
  for (int i = 0; i < 768; ++i) curves[i] = static_cast<uint8_t>(255 - (i % 256) / (1 + i / 256));
  OneOption option(256, curves.data());
  Settings s;
  // Either of these two would be refused with 513 if the curves had to be computed.
  s.adjustMode = 7;
  s.brightness = 99;
  s.options = &option.list;
  ASSERT_EQ(Make(s), KOHALF_OK);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Curve(c)[i], curves[c * 256 + i]) << c << " " << i;
  }
}

TEST_F(PreviewTest, RefusalsComeInTheOrderOfTheChecks) {
  const int32_t gamma99 = 99, gamma301 = 301, gamma100 = 100, gamma300 = 300;
  OneOption low(1, &gamma99), high(1, &gamma301), lowest(1, &gamma100), highest(1, &gamma300);
  struct Case {
    const char *what;
    Settings settings;
    StatusCode expected;
  };
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // Rows with two bad settings show which check wins: layout (515) comes before the settings
  // (513), and those before sharpening and gamma (514).
  const Case cases[] = {
      {"layout 4 before any setting", with([](Settings &s) { s.layout = 4; s.brightness = 99; }), 515},
      {"layout 0", with([](Settings &s) { s.layout = 0; }), 515},
      {"adjustMode 1", with([](Settings &s) { s.adjustMode = 1; s.sharpen = 9; }), 513},
      {"brightness 51", with([](Settings &s) { s.brightness = 51; }), 513},
      {"contrast -51", with([](Settings &s) { s.contrast = -51; }), 513},
      {"saturation 51", with([](Settings &s) { s.saturation = 51; }), 513},
      {"red 51", with([](Settings &s) { s.red = 51; }), 513},
      {"green -51", with([](Settings &s) { s.green = -51; }), 513},
      {"blue 51 before sharpening", with([](Settings &s) { s.blue = 51; s.sharpen = 4; }), 513},
      {"sharpen 4", with([](Settings &s) { s.sharpen = 4; }), 514},
      {"sharpen -1", with([](Settings &s) { s.sharpen = -1; }), 514},
      {"gamma 99", with([&](Settings &s) { s.options = &low.list; }), 514},
      {"gamma 301", with([&](Settings &s) { s.options = &high.list; }), 514},
      {"gamma 100", with([&](Settings &s) { s.options = &lowest.list; }), 0},
      {"gamma 300", with([&](Settings &s) { s.options = &highest.list; }), 0},
      {"all at the limits", with([](Settings &s) {
         s.brightness = -50; s.contrast = 50; s.saturation = -50; s.red = 50; s.green = -50;
         s.blue = 50; s.sharpen = 3; }), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Make(c.settings), c.expected) << c.what;
    // A refused translator is still stored and released by PreviewDeleteThk.
    EXPECT_NE(translator_, nullptr) << c.what;
  }
}

TEST_F(PreviewTest, SaturationPushesTheTwoLargerComponentsAwayFromTheSmallest) {
  Settings s;
  s.saturation = 50;
  ASSERT_EQ(Make(s), KOHALF_OK);
  // Smallest blue: factor 50 * 80 / 100 + 100 = 140; 50 + 150 * 1.4 = 260 -> 255.
  // Smallest green: factor 150; smallest red with a tie between green and blue.
  const std::vector<uint8_t> pixels = {200, 100, 50, 90, 40, 60, 10, 30, 30, 77, 77, 77};
  std::vector<uint8_t> out = Translate(pixels, 4);
  // For the second pixel 40 + 50 * 1.5 = 115 and 40 + 20 * 1.5 = 70. The smallest component stays
  // as it is, and gray has no differences to stretch, so 77 remains.
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 120, 50, 115, 40, 70, 10, 40, 40, 77, 77, 77}));

  // With green or red smallest the factor is now 50, so the second pixel closes up to 40 + 50 *
  // 0.5 = 65 and 40 + 20 * 0.5 = 50.
  s.saturation = -50;
  ASSERT_EQ(Make(s), KOHALF_OK);
  out = Translate(pixels, 4);
  // Smallest blue: factor -40 + 100 = 60: 50 + 150 * 0.6 = 140, 50 + 50 * 0.6 = 80.
  EXPECT_EQ(out, (std::vector<uint8_t>{140, 80, 50, 65, 40, 50, 10, 20, 20, 77, 77, 77}));
}

// A row of gray pixels with one bright step, for the sharpening cases.
std::vector<uint8_t> StepRow(int count, int stepAt, uint8_t low, uint8_t high) {
  std::vector<uint8_t> row;
  for (int k = 0; k < count; ++k) {
    const uint8_t v = k >= stepAt ? high : low;
    row.insert(row.end(), {v, v, v});
  }
  return row;
}

TEST_F(PreviewTest, SharpeningModesAtAnEdge) {
  // Y equals the gray value; at the step between pixels 4 and 5 (100 -> 160):
  struct Case {
    int32_t mode;
    uint8_t at4, at5;
  };
  // mode 1: e4 = 200 - 100 - 160 = -60, e5 = 320 - 100 - 160 = 60
  // mode 2: e4 = 200 - 100 - 160 = -60, e5 = 320 - 100 - 160 = 60
  // mode 3: e4 = 400 - 100 - 160 - 100 - 160 = -120, e5 = 640 - 100 - 160 - 100 - 160 = 120
  const Case cases[] = {{1, 40, 220}, {2, 40, 220}, {3, 0, 255}};
  const std::vector<uint8_t> row = StepRow(10, 5, 100, 160);
  for (const Case &c : cases) {
    Settings s;
    s.sharpen = c.mode;
    ASSERT_EQ(Make(s), KOHALF_OK);
    std::vector<uint8_t> out = Translate(row, 10);
    // Three bytes per pixel, so 12 is pixel 4. The edge value is added to the pixel: 100 - 60 =
    // 40, and 100 - 120 is held at 0.
    EXPECT_EQ(out[12], c.at4) << "mode " << c.mode;
    EXPECT_EQ(out[15], c.at5) << "mode " << c.mode;
    // Pixels away from the edge are unchanged.
    EXPECT_EQ(out[3 * 2], 100) << "mode " << c.mode;
    EXPECT_EQ(out[3 * 7], 160) << "mode " << c.mode;
  }
}

TEST_F(PreviewTest, RunEndsAndShortRunsAreNeverSharpened) {
  Settings s;
  s.sharpen = 3;
  ASSERT_EQ(Make(s), KOHALF_OK);
  // Alternating dark and light pixels: every pixel is an edge.
  std::vector<uint8_t> row;
  for (int k = 0; k < 8; ++k) row.insert(row.end(), 3, static_cast<uint8_t>(k % 2 ? 200 : 50));
  std::vector<uint8_t> out = Translate(row, 8);
  // The filter needs two neighbours on both sides, so the first two and the last two pixels keep
  // their values.
  for (int k : {0, 1, 6, 7}) EXPECT_EQ(out[3 * k], row[3 * k]) << k;
  // At pixel 2 the edge is 4 * 50 - 200 - 200 - 50 - 50 = -300, which drives 50 to 0; at pixel 3
  // it is +300 and 200 ends at 255.
  for (int k : {2, 3, 4, 5}) EXPECT_NE(out[3 * k], row[3 * k]) << k;
  // In a run of up to four pixels none has two neighbours on both sides, so the whole run comes
  // out as it went in.
  for (uint32_t count : {1u, 2u, 3u, 4u}) {
    std::vector<uint8_t> shortRow(row.begin(), row.begin() + 3 * count);
    std::vector<uint8_t> shortOut = Translate(shortRow, count);
    EXPECT_EQ(shortOut, shortRow) << count;
  }
}

TEST_F(PreviewTest, SharpeningWorksOnTheTranslatedPixelsWhenAllSettingsAreZero) {
  // Gamma 200 with the six settings 0: the flat parts keep the gamma curve's
  // values, which sharpening the source pixels would have thrown away.
  const int32_t gamma = 200;
  OneOption option(1, &gamma);
  Settings s;
  s.sharpen = 1;
  s.options = &option.list;
  ASSERT_EQ(Make(s), KOHALF_OK);
  const std::vector<uint8_t> row = StepRow(10, 5, 100, 160);
  std::vector<uint8_t> out = Translate(row, 10);
  EXPECT_EQ(out[3 * 1], Curve(0)[100]);
  EXPECT_EQ(out[3 * 8], Curve(0)[160]);
  // Guards the two lines above: if the curve kept 100, the first of them would pass on
  // untranslated pixels too.
  EXPECT_NE(Curve(0)[100], 100);
}

TEST_F(PreviewTest, NullTranslatorAndNullRecords) {
  uint8_t pixel[3] = {};
  // Null gives the same codes as a failed lock and a failed unlock, 258 and 259.
  EXPECT_EQ(PreviewTranslateColorsThk(nullptr, 1, pixel, pixel, 0, nullptr), 258);
  EXPECT_EQ(PreviewDeleteThk(nullptr), 259);
  DeviceRecord device{};
  PreviewExtra extra{};
  void *translator = nullptr;
  EXPECT_EQ(PreviewNewThk(nullptr, nullptr, nullptr, nullptr, &extra, nullptr, 1, &translator), 513);
  EXPECT_EQ(PreviewNewThk(&device, nullptr, nullptr, nullptr, nullptr, nullptr, 1, &translator), 513);
  // Unlike a refused setting, a null record stops the creation before a translator is stored, so
  // there is nothing to delete.
  EXPECT_EQ(translator, nullptr);
}

TEST_F(PreviewTest, EveryAllocationFailureIsReportedAndLeavesNothing) {
  const int before = MemLiveBlocks();
  {
    kohalf_testing::FailAllocationAfter failure(0);
    EXPECT_EQ(Make(Settings{}), KOHALF_NO_MEMORY);
  }
  EXPECT_EQ(translator_, nullptr);
  EXPECT_EQ(MemLiveBlocks(), before);

  MemFailNext(MemFault::kLock);
  EXPECT_EQ(Make(Settings{}), KOHALF_LOCK_FAILED);
  EXPECT_EQ(translator_, nullptr);
  EXPECT_EQ(MemLiveBlocks(), before);

  // The luminance line of sharpening: pass 1 has written the destination.
  Settings s;
  s.sharpen = 1;
  s.red = 10;
  ASSERT_EQ(Make(s), KOHALF_OK);
  const std::vector<uint8_t> row = StepRow(10, 5, 100, 160);
  std::vector<uint8_t> out(row.size());
  {
    kohalf_testing::FailAllocationAfter failure(0);
    EXPECT_EQ(PreviewTranslateColorsThk(translator_, 10, row.data(), out.data(), 0, nullptr), 257);
  }
  // The failed call is not undone: 100 + 10 from the red balance stands, so a caller gets
  // translated but unsharpened pixels along with the error.
  EXPECT_EQ(out[0], 110);
  MemFailNext(MemFault::kLock);
  EXPECT_EQ(PreviewTranslateColorsThk(translator_, 10, row.data(), out.data(), 0, nullptr), 258);
  const int live = MemLiveBlocks();
  MemFailNext(MemFault::kUnlock);
  EXPECT_EQ(PreviewTranslateColorsThk(translator_, 10, row.data(), out.data(), 0, nullptr), 259);
  EXPECT_EQ(MemLiveBlocks(), live) << "a line that cannot be unlocked is still released";
  MemFailNext(MemFault::kFree);
  EXPECT_EQ(PreviewTranslateColorsThk(translator_, 10, row.data(), out.data(), 0, nullptr), 260);
  EXPECT_EQ(MemLiveBlocks(), live + 1) << "the line that could not be released stays";
  // Releases the one block kept above, so that later tests do not count it.
  EXPECT_EQ(MemReleaseFailedFrees(), 1);
}

TEST_F(PreviewTest, DeletionReportsUnlockAndReleaseFailures) {
  ASSERT_EQ(Make(Settings{}), KOHALF_OK);
  MemFailNext(MemFault::kUnlock);
  EXPECT_EQ(PreviewDeleteThk(translator_), 259);
  MemFailNext(MemFault::kFree);
  // A failed deletion leaves the translator in place, so the same handle can be passed again until
  // the result is 0.
  EXPECT_EQ(PreviewDeleteThk(translator_), 260);
  EXPECT_EQ(PreviewDeleteThk(translator_), 0);
  // Already deleted; without this TearDown would delete it a second time.
  translator_ = nullptr;
}

}  // namespace
}  // namespace kohalf
