// table_rebuild_test.cc: the component corrections and the table rebuild.
#include "kohalf32/color/table_rebuild.h"

#include <cstring>
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "kohalf32/color/cm_object.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/color/color_table.h"
#include "kohalf32/color/lut_interp.h"
#include "kohalf32/preview/preview_translator.h"

namespace kohalf {
namespace {

using kohalf_testing::ColorTableRecipe;
using kohalf_testing::MakeColorTable;

// Checks three component corrections directly, then the table rebuild that applies settings to a
// loaded color table. The direct checks run a cut on small integer triples and compare the result
// exactly. The rebuild checks create a color object, load a generated table into it and keep a
// copy of the bytes. The object must be in its work layout before TableRebuild runs. The outcome
// is then compared with that copy, with a second rebuild or with colors computed independently.
struct CutCase {
  void (*cut)(int32_t (&)[3], const int16_t (&)[3]);
  // One percentage for each component, in the order c, m, y. The entry that takes effect is the
  // one whose component is the strict maximum (DominantCut) or strict minimum (FloorCut,
  // HueShift).
  int16_t parameter[3];
  int32_t in[3], out[3];
};

TEST(ComponentCuts, Examples) {
  // DominantCut lowers the largest component by a percentage of its lead over the second: 200
  // leads 100 by 100, so 50 percent gives 150. FloorCut and HueShift scale the gap between middle
  // and smallest: for 50, 100, 200 that is 50, so the amount is 25. FloorCut takes it from both
  // other components, while HueShift takes it from just one, chosen by the sign.
  const CutCase cases[] = {
      {DominantCut, {50, 0, 0}, {200, 100, 50}, {150, 100, 50}},
      {DominantCut, {50, 0, 0}, {200, 200, 50}, {200, 200, 50}},  // no strict maximum
      {DominantCut, {0, 50, 0}, {100, 200, 50}, {100, 150, 50}},
      {DominantCut, {255, 50, 0}, {200, 100, 50}, {0, 75, 50}},   // c below 0, then m leads
      {FloorCut, {50, 0, 0}, {50, 100, 200}, {50, 75, 175}},
      {FloorCut, {-50, 0, 0}, {50, 100, 200}, {50, 125, 225}},
      {FloorCut, {0, 0, 50}, {50, 100, 20}, {35, 85, 20}},
      {FloorCut, {255, 0, 0}, {0, 10, 200}, {0, 0, 175}},         // negative becomes 0
      {FloorCut, {50, 0, 0}, {50, 50, 200}, {50, 50, 200}},       // no strict minimum
      {HueShift, {50, 0, 0}, {50, 100, 200}, {50, 75, 200}},
      {HueShift, {-50, 0, 0}, {50, 100, 200}, {50, 100, 175}},
      {HueShift, {0, 50, 0}, {100, 50, 200}, {100, 50, 175}},
      {HueShift, {0, -50, 0}, {100, 50, 200}, {75, 50, 200}},
      {HueShift, {0, 0, 50}, {100, 200, 50}, {75, 200, 50}},
      {HueShift, {0, 0, -50}, {100, 200, 50}, {100, 175, 50}},
      {HueShift, {50, 0, 0}, {50, 53, 200}, {50, 51, 200}},       // 1.5 rounds away from zero
      {HueShift, {-50, 0, 0}, {50, 53, 200}, {50, 53, 198}},
      {HueShift, {127, 0, 0}, {0, 10, 200}, {0, 0, 200}},         // limited to 0
  };
  for (const CutCase &c : cases) {
    int32_t v[3] = {c.in[0], c.in[1], c.in[2]};
    // The cut works in place, so v starts as a copy and the failure messages can still print the
    // untouched input.
    c.cut(v, c.parameter);
    EXPECT_EQ(v[0], c.out[0]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_EQ(v[1], c.out[1]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_EQ(v[2], c.out[2]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

// An object with a loaded (not yet rebuilt) table, in the work layout.
struct Loaded {
  CmObject *cm = nullptr;
  std::vector<uint8_t> loaded;
  // The order matters: the object must exist before a table can be loaded into it, and the copy is
  // taken last so that it has the same layout as later calls to Table().
  Loaded(const DeviceRecord &device, const ColorTableRecipe &recipe, const OptionList *options = nullptr) {
    int32_t next = 0;
    DeviceRecord d = device;
    d.options = options;
    EXPECT_EQ(CmObjectNew(d, kohalf_testing::JobParams(), &next, &cm), 0);
    const std::vector<uint8_t> r = MakeColorTable(recipe);
    EXPECT_EQ(ColorTableLoad(*cm, ByteReader::Unbounded(r.data())), 0);
    CmObjectSetWorkLayout(*cm);
    loaded = Table();
  }
  ~Loaded() { (void)CmObjectDelete(cm); }
  // Copies the whole grid out, so the result stays valid after a rebuild replaces the block or the
  // object is deleted.
  std::vector<uint8_t> Table() const {
    const LutBlock &l = *cm->lut;
    return std::vector<uint8_t>(l.gridTable, l.gridTable + l.gridCount1 * l.gridCount2 * l.gridCount3 * l.channelCount);
  }
  // The third axis varies fastest. With two nodes per axis and four channels, Entry(0, 1, 1) is
  // node (0 * 2 + 1) * 2 + 1 = 3, at byte 12.
  const uint8_t *Entry(int i1, int i2, int i3) const {
    const LutBlock &l = *cm->lut;
    return l.gridTable + ((i1 * l.gridCount2 + i2) * l.gridCount3 + i3) * l.channelCount;
  }
};

ColorTableRecipe NineByFour() {
  ColorTableRecipe recipe;
  recipe.n = 9;
  return recipe;
}

TEST(TableRebuild, NeutralSettingsKeepTheTable) {
  Loaded o(kohalf_testing::JobDevice(), NineByFour());
  const MemHandle old = o.cm->lut->gridTableHandle;
  ASSERT_EQ(TableRebuild(*o.cm), 0);
  // Even with nothing to change, the rebuild installs a new block, so a pointer into the grid
  // taken before it must not be used afterwards.
  EXPECT_NE(o.cm->lut->gridTableHandle, old);
  EXPECT_EQ(o.Table(), o.loaded);
}

TEST(TableRebuild, EntriesHoldTheLoadedTableAtTheAdjustedColor) {
  DeviceRecord d = kohalf_testing::JobDevice();
  d.redBalance = -20;
  d.blueBalance = 20;
  Loaded o(d, NineByFour());
  // The curves of a translator made from the same settings.
  PreviewTranslator *t = nullptr;
  ASSERT_EQ(PreviewTranslatorNew(d, PreviewExtra{0, nullptr}, 3, &t), 0);
  ASSERT_EQ(TableRebuild(*o.cm), 0);
  const LutBlock &l = *o.cm->lut;
  // The copy shares the axes and counts of the rebuilt block. Pointing its grid at the saved bytes
  // lets the interpolation read the table as it was before the rebuild.
  LutBlock old = l;
  old.gridTable = o.loaded.data();
  for (int i1 = 0; i1 < 9; ++i1) {
    for (int i2 = 0; i2 < 9; ++i2) {
      for (int i3 = 0; i3 < 9; ++i3) {
        uint8_t expected[4];
        // The first and last nodes are looked up at their unadjusted color, so their expected
        // values are the loaded ones.
        const bool corner = (i1 == 0 && i2 == 0 && i3 == 0) || (i1 == 8 && i2 == 8 && i3 == 8);
        // In this layout the color sits in bytes 1 to 3, and the translation overwrites the pixel
        // in place.
        uint8_t px[4] = {0, l.axis1[i1], l.axis2[i2], l.axis3[i3]};
        if (!corner) {
          ASSERT_EQ(PreviewTranslatorTranslate(t, 1, px, px), 0);
        }
        LutInterpolate(old, px[1], px[2], px[3], expected);
        ASSERT_EQ(0, std::memcmp(o.Entry(i1, i2, i3), expected, 4)) << i1 << i2 << i3;
      }
    }
  }
  // The corners keep their values; the balance moved the rest.
  EXPECT_EQ(0, std::memcmp(o.Entry(0, 0, 0), o.loaded.data(), 4));
  // Guards against a rebuild that ignores the balance settings and merely copies the table.
  EXPECT_NE(o.Table(), o.loaded);
  (void)PreviewTranslatorDelete(t);
}

TEST(TableRebuild, RefusedSettingLeavesTheLoadedTable) {
  DeviceRecord d = kohalf_testing::JobDevice();
  d.brightness = 60;
  // Creating the object and loading its table succeed even with brightness 60. The value is
  // refused only when the rebuild runs, before the old grid is replaced.
  Loaded o(d, NineByFour());
  const MemHandle old = o.cm->lut->gridTableHandle;
  EXPECT_EQ(TableRebuild(*o.cm), 513);
  EXPECT_EQ(o.cm->lut->gridTableHandle, old);
  EXPECT_EQ(o.Table(), o.loaded);
}

TEST(TableRebuild, SaturationBoostIsLimitedTo50) {
  auto rebuilt = [](int32_t saturation, int8_t boost) {
    DeviceRecord d = kohalf_testing::JobDevice();
    d.saturation = saturation;
    d.modeRequest = 2;
    ColorTableRecipe recipe = NineByFour();
    recipe.saturationBoost = boost;
    Loaded o(d, recipe);
    EXPECT_EQ(TableRebuild(*o.cm), 0);
    // Both tables are returned by value because the object is deleted when the lambda ends.
    return std::make_pair(o.Table(), o.loaded);
  };
  const auto boosted = rebuilt(40, 30);   // 70 would be refused
  // 40 plus 30 is 70, which is held to 50, so the table must equal that of a plain saturation of
  // 50. The next two checks show that the saturation and the boost each have an effect, since
  // equality alone would also hold if both were ignored.
  EXPECT_EQ(boosted.first, rebuilt(50, 0).first);
  EXPECT_NE(boosted.first, boosted.second);
  EXPECT_NE(boosted.first, rebuilt(40, 0).first);
}

TEST(TableRebuild, ComponentCutsOnlyInModeTwoWithoutOverride) {
  // Grid point (red 0, green 255, blue 255) is (c, m, y) = (255, 0, 0); a
  // dominant cut of 50 lowers c to 128, red 127, where the table of
  // complements holds c = 128.
  ColorTableRecipe recipe;
  // With two nodes per axis, the grid holds only the ends of each range. The tested node is not
  // one of the two exempt corners, so the cut can reach it.
  recipe.n = 2;
  recipe.dominantCut[0] = 50;
  const struct { int32_t modeRequest, modeOverride; uint8_t c; } cases[] = {
      {2, 0, 128}, {0, 0, 255}, {2, 1, 255}};
  for (const auto &c : cases) {
    DeviceRecord d = kohalf_testing::JobDevice();
    d.modeRequest = c.modeRequest;
    d.modeOverride = c.modeOverride;
    Loaded o(d, recipe);
    ASSERT_EQ(TableRebuild(*o.cm), 0);
    EXPECT_EQ(o.Entry(0, 1, 1)[0], c.c) << c.modeRequest << " " << c.modeOverride;
    // The cut lowers only the leading component, so m stays 0 in each of the three cases.
    EXPECT_EQ(o.Entry(0, 1, 1)[1], 0);
  }
}

}  // namespace
}  // namespace kohalf
