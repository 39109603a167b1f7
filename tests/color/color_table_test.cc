// color_table_test.cc: the color table load, ink corrections and gray curve.
#include "kohalf32/color/color_table.h"

#include <cstring>
#include <memory>
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "kohalf32/color/cm_object.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/entry/memory.h"
#include "testing/fault_injection.h"
#include "testing/halftone_params.h"

namespace kohalf {
namespace {

using kohalf_testing::ColorTableRecipe;
using kohalf_testing::MakeColorTable;
using kohalf_testing::MakeParams;

// A fresh object for loading into directly.
struct Object {
  CmObject *cm = nullptr;
  // Creation is checked with EXPECT because a constructor cannot use the ASSERT macros, which
  // return from the function. The device is passed in here, so its modes are set before a load.
  explicit Object(DeviceRecord device = {}, HalftoneParams params = {3}) {
    int32_t next = -7;
    EXPECT_EQ(CmObjectNew(device, params, &next, &cm), 0);
  }
  // The object is owned here, so a test that stops early at a failed ASSERT still releases it.
  ~Object() { (void)CmObjectDelete(cm); }
  LutBlock &lut() { return *cm->lut; }
  // The reader is bounded by the vector's size, so a load sees the same limit the resource really
  // has.
  StatusCode Load(const std::vector<uint8_t> &r) {
    return ColorTableLoad(*cm, ByteReader::Bounded(r.data(), static_cast<uint32_t>(r.size())));
  }
  // The third index runs fastest and the channels of an entry lie together. In a 3 x 3 x 3 table
  // of 4 channels, entry (1, 1, 1) starts at ((1 * 3 + 1) * 3 + 1) * 4 = 52.
  const uint8_t *Entry(int i1, int i2, int i3) {
    const LutBlock &l = lut();
    return l.gridTable + ((i1 * l.gridCount2 + i2) * l.gridCount3 + i3) * l.channelCount;
  }
};

DeviceRecord Device(int32_t modeRequest, int32_t modeOverride, int32_t grayOption) {
  DeviceRecord d{};
  d.modeRequest = modeRequest;
  d.modeOverride = modeOverride;
  d.grayOption = grayOption;
  return d;
}

TEST(ColorTableLoad, StoresEveryFieldFromItsOffset) {
  ColorTableRecipe recipe;
  recipe.n = 4;
  recipe.channels = 3;
  // Only the second axis gets its own levels; the others stay at 0, 85, 170, 255, so an axis read
  // from the wrong place shows up.
  recipe.axis2 = {0, 10, 20, 255};
  recipe.grayFlag = 77;
  recipe.kind = 3;
  recipe.dominantCut[0] = 200, recipe.dominantCut[1] = 1, recipe.dominantCut[2] = 255;
  // Negative values and -128 show that these bytes are read as signed, while the dominant cuts of
  // 200 and 255 must stay unsigned.
  recipe.hueShift[0] = -5, recipe.hueShift[1] = 6, recipe.hueShift[2] = -128;
  recipe.saturationBoost = -3;
  recipe.floorCut[0] = -1, recipe.floorCut[1] = 127, recipe.floorCut[2] = -128;
  const int16_t tone[5] = {250, 100, -2, 300, 7};
  // 0x1234 has two different bytes, so swapped byte order would fail, and the negative words check
  // sign extension.
  const int16_t engine[4] = {1, -1, 0x1234, -300};
  std::memcpy(recipe.toneWords, tone, sizeof tone);
  std::memcpy(recipe.engineWords, engine, sizeof engine);
  Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
  // The ids are not part of the resource. They are set on the object first, and the load has to
  // copy them into the block.
  o.cm->selectedId = 1234;
  o.cm->selectedHalftoneId = 305;
  const std::vector<uint8_t> r = MakeColorTable(recipe);
  ASSERT_EQ(o.Load(r), 0);
  const LutBlock &l = o.lut();
  EXPECT_EQ(o.cm->grayAxisFlag, 77);
  EXPECT_EQ(l.lutKind, 3);
  EXPECT_EQ(o.cm->dominantCut[0], 200);
  EXPECT_EQ(o.cm->dominantCut[2], 255);
  EXPECT_EQ(o.cm->hueShift[0], -5);
  EXPECT_EQ(o.cm->hueShift[2], -128);
  EXPECT_EQ(o.cm->saturationBoost, -3);
  EXPECT_EQ(o.cm->floorCut[1], 127);
  EXPECT_EQ(o.cm->floorCut[2], -128);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(l.toneWords[k], tone[k]);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(l.engineWords[k], engine[k]);
  EXPECT_EQ(l.gridCount1, 4);
  EXPECT_EQ(l.gridCount3, 4);
  EXPECT_EQ(l.channelCount, 3);
  EXPECT_EQ(l.axis2[2], 20);
  EXPECT_EQ(l.axis3[1], 85);
  EXPECT_EQ(l.lutResourceId, 1234);
  EXPECT_EQ(l.firstHalftoneResourceId, 305);
  EXPECT_EQ(l.keepGrayAxis, 1);
  // Kept gray axis: the grid entries are the resource's, byte for byte.
  EXPECT_EQ(0, std::memcmp(l.gridTable, r.data() + 76 + 12, 4 * 4 * 4 * 3));
}

TEST(ColorTableLoad, KindTwoIsStoredAsOne) {
  // The rows for 3 and 9 show that other kinds pass through as they are and are not limited to a
  // range.
  const struct { uint8_t byte; int32_t kind; } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {9, 9}};
  for (const auto &c : cases) {
    ColorTableRecipe recipe;
    recipe.kind = c.byte;
    Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
    ASSERT_EQ(o.Load(MakeColorTable(recipe)), 0);
    EXPECT_EQ(o.lut().lutKind, c.kind) << int(c.byte);
  }
}

TEST(ColorTableLoad, KeepGrayAxis) {
  // In these cases modeOverride 1 keeps the axis even with inputFormat 0 and grayOption 50.
  // Without it, the axis is kept for a nonzero inputFormat unless grayOption is 50; the rows with
  // 49 and with override 4 show that nearby values do not count.
  const struct { int32_t inputFormat, grayOption, modeOverride, keep; } cases[] = {
      {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 50, 0, 0}, {0, 50, 1, 1}, {4, 49, 0, 1}, {0, 0, 4, 0}};
  for (const auto &c : cases) {
    Object o(Device(0, c.modeOverride, c.grayOption), MakeParams({.method = 3, .inputFormat = c.inputFormat}));
    ASSERT_EQ(o.Load(MakeColorTable(ColorTableRecipe{})), 0);
    EXPECT_EQ(o.lut().keepGrayAxis, c.keep)
        << c.inputFormat << " " << c.grayOption << " " << c.modeOverride;
  }
}

// inputFormat is left at 0 here so that the gray axis is not kept, which is what lets the load
// replace the diagonal entries with the grayBlack values.
TEST(ColorTableLoad, GrayAxisRewrite) {
  ColorTableRecipe recipe;
  recipe.kind = 1;
  recipe.grayBlack = {7, 77, 177};
  const std::vector<uint8_t> r = MakeColorTable(recipe);
  // Method 3 puts the gray black in the last channel and clears the other three, while method 2
  // writes it to all four. For j = 1 that gives 0, 0, 0, 77 against 77, 77, 77, 77.
  for (int32_t method : {3, 2}) {
    Object o(Device(0, 0, 0), MakeParams({.method = method}));
    ASSERT_EQ(o.Load(r), 0);
    ASSERT_EQ(o.lut().keepGrayAxis, 0);
    for (int j = 0; j < 3; ++j) {
      const uint8_t v = recipe.grayBlack[j];
      const uint8_t others = method == 2 ? v : 0;
      const uint8_t expected[4] = {others, others, others, v};
      EXPECT_EQ(0, std::memcmp(o.Entry(j, j, j), expected, 4)) << "method " << method << " j " << j;
    }
    EXPECT_EQ(o.Entry(0, 1, 0)[0], 255);  // off the diagonal: unchanged
  }
  // Kind 0 keeps the diagonal; kind 3 with colorInput also ink-corrects black.
  recipe.kind = 0;
  Object plain(Device(0, 0, 0), MakeParams({.method = 3}));
  ASSERT_EQ(plain.Load(MakeColorTable(recipe)), 0);
  // The middle level of the even axis is 128, so the untouched complement is 255 - 128 = 127.
  EXPECT_EQ(plain.Entry(1, 1, 1)[0], 127);
  recipe.kind = 3;
  // Only the first tone word changes; the second keeps its default of 100, which gives the pair
  // 250 and 100 passed to InkCorrect below.
  recipe.toneWords[0] = 250;
  Object corrected(Device(0, 0, 0), MakeParams({.method = 3, .colorInput = 1}));
  ASSERT_EQ(corrected.Load(MakeColorTable(recipe)), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(corrected.Entry(j, j, j)[3], InkCorrect(recipe.grayBlack[j], 250, 100));
    EXPECT_EQ(corrected.Entry(j, j, j)[0], 0);
  }
  // The comparison with InkCorrect would also hold if it returned its input, so this checks that
  // black 77 really went down.
  EXPECT_LT(corrected.Entry(1, 1, 1)[3], 77);
}

TEST(ColorTableLoad, GrayEntryReplacement) {
  ColorTableRecipe recipe;
  recipe.grayFlag = 50;
  const std::vector<uint8_t> r = MakeColorTable(recipe);
  // The first row is the one that replaces entries, and each later row changes a single input from
  // it: the mode request, the gray option, the override or the flag byte. The kind stays 0, so the
  // grayBlack rewrite cannot alter the diagonal when grayOption 50 stops the gray axis from being
  // kept.
  const struct { int32_t modeRequest, modeOverride, grayOption; uint8_t flag; bool replaced; } cases[] = {
      {2, 0, 0, 50, true}, {1, 0, 0, 50, false}, {2, 0, 50, 50, false}, {2, 1, 0, 50, false},
      {2, 0, 0, 49, false}};
  for (const auto &c : cases) {
    std::vector<uint8_t> resource = r;
    // Byte 15 is where MakeColorTable puts the gray flag, so the same table can be reused with
    // another flag.
    resource[15] = c.flag;
    Object o(Device(c.modeRequest, c.modeOverride, c.grayOption), MakeParams({.method = 3, .inputFormat = 1}));
    ASSERT_EQ(o.Load(resource), 0);
    // Replaced entries hold the default 200 + j, so 202 at j = 2 and 201 at j = 1. Otherwise the
    // complements of levels 255 and 128 remain, 0 and 127.
    EXPECT_EQ(o.Entry(2, 2, 2)[1], c.replaced ? 202 : 0) << c.modeRequest << " " << int(c.flag);
    EXPECT_EQ(o.Entry(1, 1, 1)[3], c.replaced ? 201 : 127);
  }
}

TEST(ColorTableLoad, UnsupportedTablesAreRefused) {
  auto withCounts = [](int n2, int n3) {
    ColorTableRecipe s;
    s.n2 = n2;
    s.n3 = n3;
    return s;
  };
  // The grid count follows the length of the given axis and the other two axes stay evenly spread,
  // so the third axis is the only reason for a refusal.
  auto withAxis = [](std::vector<uint8_t> axis) {
    ColorTableRecipe s;
    s.n = static_cast<int>(axis.size());
    s.axis3 = axis;
    return s;
  };
  ColorTableRecipe big, single, noChannels;
  big.n = 33;
  single.n = 1;
  // A single-point axis cannot both start at 0 and end at 255.
  single.axis1 = single.axis2 = single.axis3 = {0};
  noChannels.channels = 0;
  // The counts cover unequal axes, 33 points, one point and no channels. The axes then fail one
  // rule each: start at 0, end at 255, no repeated level, no descending step.
  const ColorTableRecipe refused[] = {withCounts(3, 4), withCounts(4, 3), big, single, noChannels,
                                    withAxis({1, 128, 255}), withAxis({0, 128, 254}),
                                    withAxis({0, 128, 128, 255}), withAxis({0, 200, 100, 255})};
  for (const ColorTableRecipe &recipe : refused) {
    Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
    EXPECT_EQ(o.Load(MakeColorTable(recipe)), 768);
    EXPECT_EQ(o.lut().gridTable, nullptr);
    // Counts still at 0 show that a refused table is turned away before these fields are stored,
    // unlike a load that fails for lack of memory.
    EXPECT_EQ(o.lut().gridCount1, 0);
    EXPECT_EQ(o.lut().channelCount, 0);
  }
  // 32 points is the largest count accepted, right next to the refused 33.
  ColorTableRecipe largest;
  largest.n = 32;
  Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
  EXPECT_EQ(o.Load(MakeColorTable(largest)), 0);
}

TEST(ColorTableLoad, ShortResourceIsRefusedWithoutReadingPastItsSize) {
  ColorTableRecipe recipe;
  recipe.n = 2;
  recipe.channels = 2;
  const std::vector<uint8_t> r = MakeColorTable(recipe);
  // Ties the builder to ColorTableSize; if the two layouts drifted apart, the loop below would
  // test the wrong boundary.
  ASSERT_EQ(r.size(), ColorTableSize(2, 2, 2, 2));
  // Every length from 0 to 104 is tried and only the full 104 loads. Even 103, which lacks just
  // the last gray-entry byte, is refused.
  for (size_t size = 0; size <= r.size(); ++size) {
    // A block of exactly `size` bytes, so that the address sanitizer sees
    // any read past it.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(block.get(), r.data(), size);
    Object o(Device(2, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
    o.cm->grayAxisFlag = 0;
    const StatusCode status =
        ColorTableLoad(*o.cm, ByteReader::Bounded(block.get(), static_cast<uint32_t>(size)));
    EXPECT_EQ(status, size == r.size() ? 0 : 768) << size;
  }
}

TEST(ColorTableLoad, GridTableMemoryFailure) {
  const std::vector<uint8_t> r = MakeColorTable(ColorTableRecipe{});
  for (int lock = 0; lock < 2; ++lock) {
    Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
    StatusCode status;
    if (lock) {
      // The fault is armed after the object exists, so that it strikes the load and not the
      // object's own creation.
      MemFailNext(MemFault::kLock);
      status = o.Load(r);
    } else {
      // The inner scope ends the allocation failure before the checks and the object's destruction
      // run.
      kohalf_testing::FailAllocationAfter failure(0);
      status = o.Load(r);
    }
    EXPECT_EQ(status, lock ? 258 : 257);
    // Pointer and handle must both be null after either failure, so that no half-made table stays
    // in the block.
    EXPECT_EQ(o.lut().gridTable, nullptr);
    EXPECT_EQ(o.lut().gridTableHandle, nullptr);
    EXPECT_EQ(o.lut().channelCount, 4);  // the fields stored so far stay
  }
}

TEST(InkCorrect, Values) {
  for (int m = 0; m < 256; ++m) ASSERT_EQ(InkCorrect(m, 100, 100), m);
  // With 250 and 100 the ends 0 and 255 stay in place while 100 drops to 64. With 50 and 50 values
  // roughly double, 100 giving 201, and stop at 255.
  const struct { int32_t m, t0, t1, expected; } cases[] = {
      {255, 250, 100, 255}, {0, 250, 100, 0}, {10, 250, 100, 4}, {100, 250, 100, 64},
      {100, 50, 50, 201},
      {200, 50, 50, 255},  // 402 would wrap to 146
      {128, 50, 50, 255},
      {40, 0, 0, 40},      // percentage 0: unchanged
      {0, 0, 100, 0}, {40, -100, -100, 40}};  // p 0 at m = 0; negative p
  for (const auto &c : cases) {
    EXPECT_EQ(InkCorrect(c.m, c.t0, c.t1), c.expected) << c.m << " " << c.t0 << " " << c.t1;
  }
  // Percentages of at least 100 never raise a value.
  for (int m = 0; m < 256; ++m) ASSERT_LE(InkCorrect(m, 250, 100), m);
  // 32767 is the largest value a signed 16-bit tone word can hold, so this covers the top of what
  // a resource can supply.
  for (int m = 0; m < 256; ++m) ASSERT_LE(InkCorrect(m, 32767, 32767), m);
}

TEST(GrayCurve, OnlyWhiteReachesTheExtremes) {
  // Kind 0 holds the curve below 255 and kinds 1 and 3 hold it above 0, except at index 255, which
  // may reach the extreme.
  const struct { uint8_t kind, black, clamped; } cases[] = {{0, 255, 254}, {1, 0, 1}, {3, 0, 1}};
  for (const auto &c : cases) {
    ColorTableRecipe recipe;
    recipe.kind = c.kind;
    // Every entry has the same extreme value, so without the limit the whole curve would be flat
    // at it. The gray axis has to be kept, or kinds 1 and 3 would get their diagonal from
    // grayBlack instead.
    recipe.entry = [&](int, int, int, int) { return c.black; };
    Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));  // gray axis kept
    ASSERT_EQ(o.Load(MakeColorTable(recipe)), 0);
    // The curve is built from the loaded grid, so the load has to succeed first.
    GrayCurveBuild(*o.cm);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(o.lut().grayToLastChannel[i], c.clamped) << i;
    EXPECT_EQ(o.lut().grayToLastChannel[255], c.black);
  }
  // Otherwise the curve is the last channel along the diagonal.
  Object o(Device(0, 0, 0), MakeParams({.method = 3, .inputFormat = 1}));
  ColorTableRecipe recipe;
  recipe.channels = 2;
  // Channel 0 is all zero, so reading the wrong channel would show. The even axis has levels 0,
  // 128 and 255, which makes the three checked grays grid points with the exact values 100, 150
  // and 200.
  recipe.entry = [](int i1, int, int, int k) { return static_cast<uint8_t>(k == 1 ? 100 + 50 * i1 : 0); };
  ASSERT_EQ(o.Load(MakeColorTable(recipe)), 0);
  GrayCurveBuild(*o.cm);
  EXPECT_EQ(o.lut().grayToLastChannel[0], 100);
  EXPECT_EQ(o.lut().grayToLastChannel[128], 150);
  EXPECT_EQ(o.lut().grayToLastChannel[255], 200);
}

}  // namespace
}  // namespace kohalf
