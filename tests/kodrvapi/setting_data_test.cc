// setting_data_test.cc: KRVD_GetData and KRVD_SetData for every setting:
// the values read from the default device mode, each write and exactly the
// fields it changes, the checks and their refusals.
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"
#include "kodrvapi/testing_devmode.h"

namespace {

using kodrvapi_testing::DevModeBuffer;
using Fields = std::set<std::string>;
namespace k = kodrvapi;

// The two forms give extraOffset as 276 and 196 and differ by the 80 that the old form adds, so
// both reach the same private bytes and one table of expected values serves both.
TEST(Read, DefaultDeviceModeInBothForms) {
  for (const bool newForm : {true, false}) {
    DevModeBuffer buffer(newForm);
    const std::pair<int32_t, int16_t> cases[] = {
        {KRVD_COPIES, 1}, {KRVD_ORIENTATION, 1}, {KRVD_PAPER_SOURCE, 7},
        {KRVD_COLOR, 2},  {KRVD_MEDIA, 1},       {KRVD_ALTERNATE_LAYOUT, 0}};
    for (const auto &[setting, value] : cases) {
      int32_t result = 1;
      EXPECT_EQ(buffer.GetInt16(setting, &result), value) << setting;
      EXPECT_EQ(result, 0) << setting;
    }
    KrvdQualityPreset quality{};
    EXPECT_EQ(KRVD_GetData(buffer.context(), KRVD_QUALITY_PRESET, &quality), 0);
    EXPECT_EQ(quality.inForce, 1);
    EXPECT_EQ(quality.level, 2);  // preset10 1, color: table 2, whose row 0 says 1
    EXPECT_EQ(quality.mediaId, 1);
    EXPECT_EQ(quality.color, 2);
    KrvdFixedPreset fixed{};
    EXPECT_EQ(KRVD_GetData(buffer.context(), KRVD_FIXED_PRESET, &fixed), 0);
    EXPECT_EQ(fixed.inForce, 0);
    EXPECT_EQ(fixed.mediaId, 1);
  }
}

TEST(Read, PaperMeasuredByTheDriver) {
  DevModeBuffer buffer;
  KrvdPaperData paper;
  // The fill makes a skipped field visible: it would read 0x5555, and the zero field in particular
  // could not pass as 0 without being written.
  std::memset(&paper, 0x55, sizeof paper);
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
  // A4 at 360 dpi: 2976 by 4209 dots, margins 43 dots, bottom 198 dots.
  EXPECT_EQ(paper.paperWidth, 2100);
  // Dots turn into tenths of a millimetre by 254 / 360, rounded to the nearest: 4209 dots are
  // 2969.7, so 2970, where cutting off the fraction would give 2969.
  EXPECT_EQ(paper.paperLength, 2970);
  EXPECT_EQ(paper.printableWidth, 2039);
  // The top and bottom margins differ: 4209 - 43 - 198 = 3968 dots, which is 2799.6 and rounds up.
  EXPECT_EQ(paper.printableLength, 2800);
  EXPECT_EQ(paper.leftOffset, 30);
  EXPECT_EQ(paper.topOffset, 30);
  EXPECT_EQ(paper.paperCode, 9);
  EXPECT_EQ(paper.zero, 0);
  // Turned, at 720 dpi across: the driver measures the device mode as it is.
  buffer.Put(k::kDmOrientation, 2);
  buffer.Put(k::kDmPrintQuality, 720);
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
  EXPECT_EQ(paper.paperWidth, 2970);
  EXPECT_EQ(paper.paperLength, 2100);
}

TEST(Read, MissingFieldBitsAndUndefinedMedia) {
  const std::pair<int32_t, uint32_t> guarded[] = {
      {KRVD_COPIES, 0x100}, {KRVD_ORIENTATION, 0x1}, {KRVD_PAPER, 0x2}, {KRVD_COLOR, 0x800}};
  for (const auto &[setting, bit] : guarded) {
    DevModeBuffer buffer;
    buffer.Put(k::kDmFields, 0x0780890F & ~bit);
    uint8_t out[16];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(KRVD_GetData(buffer.context(), setting, out), -7) << setting;
    for (uint8_t byte : out) ASSERT_EQ(byte, 0x55) << setting;
  }
  // A media index that no media record has: the media is undefined.
  for (const int32_t setting : {KRVD_MEDIA, KRVD_QUALITY_PRESET, KRVD_FIXED_PRESET}) {
    DevModeBuffer buffer;
    // The media table has six records, indexes 0 to 5, so 6 is the first index past its end.
    buffer.Put(k::kMediaIndex, 6);
    uint8_t out[8];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(KRVD_GetData(buffer.context(), setting, out), -7) << setting;
    for (uint8_t byte : out) ASSERT_EQ(byte, 0x55) << setting;
  }
  // Settings without a dmFields test read whatever is there.
  DevModeBuffer buffer;
  buffer.Put(k::kDmFields, 0);
  EXPECT_EQ(buffer.GetInt16(KRVD_PAPER_SOURCE), 7);
}

TEST(Read, RefusedArguments) {
  DevModeBuffer buffer;
  int16_t out = 0;
  // 100 names no setting, yet it gives -2 here and -1 further down, so the null tests come before
  // the setting is looked up.
  for (const int32_t setting : {10, 30, 200, 100}) {
    EXPECT_EQ(KRVD_GetData(nullptr, setting, &out), -2);
    EXPECT_EQ(KRVD_GetData(buffer.context(), setting, nullptr), -2);
  }
  for (const int32_t setting : {100, 0, 90, 201}) {
    EXPECT_EQ(KRVD_GetData(buffer.context(), setting, &out), -1) << setting;
  }
}

// Integer settings: result and exactly the fields a write changes.
struct IntegerWrite {
  int32_t setting;
  // The argument as KRVD_SetData takes it: the number itself for these settings, while the paper
  // and preset settings pass the address of a record in it.
  intptr_t value;
  int32_t result;
  // Found by comparing bytes, so an empty set stands for a refusal and also for an accepted write
  // of the value already stored, such as copies 1.
  Fields changed;
};

TEST(Write, IntegerSettingsFromTheDefaults) {
  // Color and media can be read but not written by themselves, so they give the same -1 as the
  // unknown 100. On the default paper 9, choosing the second layout sets layoutCode to 1 and
  // clears bit 0 of layoutFlags.
  const IntegerWrite cases[] = {
      {KRVD_COPIES, 99, 0, {"dmCopies"}},
      {KRVD_COPIES, 1, 0, {}},
      {KRVD_COPIES, 0, -2, {}},
      {KRVD_COPIES, 100, -2, {}},
      {KRVD_COPIES, -1, -2, {}},
      {KRVD_COPIES, 0x10001, -2, {}},  // not cut to 16 bits before the check
      {KRVD_ORIENTATION, 2, 0, {"dmOrientation"}},
      {KRVD_ORIENTATION, 0, -2, {}},
      {KRVD_ORIENTATION, 3, -2, {}},
      {KRVD_PAPER_SOURCE, 7, 0, {}},
      {KRVD_PAPER_SOURCE, 8, -2, {}},
      {KRVD_ALTERNATE_LAYOUT, 1, 0, {"layoutCode", "layoutFlags"}},
      {KRVD_ALTERNATE_LAYOUT, 0, 0, {}},
      {KRVD_ALTERNATE_LAYOUT, 2, -2, {}},
      {KRVD_COLOR, 1, -1, {}},
      {KRVD_MEDIA, 1, -1, {}},
      {100, 1, -1, {}},
  };
  for (const IntegerWrite &c : cases) {
    DevModeBuffer buffer;
    const std::vector<uint8_t> before = buffer.Snapshot();
    EXPECT_EQ(buffer.Set(c.setting, c.value), c.result) << c.setting << " = " << c.value;
    EXPECT_EQ(buffer.ChangedSince(before), c.changed) << c.setting << " = " << c.value;
  }
  EXPECT_EQ(KRVD_SetData(nullptr, KRVD_COPIES, 1), -2);
  EXPECT_EQ(KRVD_SetData(nullptr, 100, 1), -2);
}

TEST(Write, GuardedFieldsPassTheCheckButAreNotWritten) {
  const std::pair<int32_t, uint32_t> guarded[] = {{KRVD_COPIES, 0x100}, {KRVD_ORIENTATION, 0x1}};
  for (const auto &[setting, bit] : guarded) {
    DevModeBuffer buffer;
    buffer.Put(k::kDmFields, 0x0780890F & ~bit);
    const std::vector<uint8_t> before = buffer.Snapshot();
    // 2 is in range for both settings, copies 1 to 99 and orientation 1 to 2, so the -7 comes from
    // the write and not from the check.
    EXPECT_EQ(buffer.Set(setting, 2), -7) << setting;
    EXPECT_EQ(buffer.Set(setting, 0), -2) << setting;  // the check still comes first
    EXPECT_EQ(buffer.ChangedSince(before), Fields{}) << setting;
  }
  DevModeBuffer buffer;
  buffer.Put(k::kDmFields, 0x0780890F & ~0x2u);
  const std::vector<uint8_t> before = buffer.Snapshot();
  EXPECT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{0, 0, 13}), -7);
  EXPECT_EQ(buffer.ChangedSince(before), Fields{});
}

TEST(Write, PaperThirteenThenAlternateLayout) {
  DevModeBuffer buffer;
  // These three start away from the values a paper change stores in them; otherwise the reset
  // would leave equal bytes and not show up in ChangedSince.
  buffer.Put(k::kDmCollate, 5);
  buffer.Put(k::kPaperFlags, 0x040D);
  buffer.Put(k::kResetWordA, 9);
  std::vector<uint8_t> before = buffer.Snapshot();
  ASSERT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{1, 1, 13}), 0);
  EXPECT_EQ(buffer.ChangedSince(before),
            (Fields{"dmPaperSize", "dmPaperLength", "dmPaperWidth", "layoutCode", "layoutCopy",
                    "dmCollate", "paperFlags", "resetWordA"}));
  EXPECT_EQ(buffer.Get(k::kDmPaperSize), 13);
  EXPECT_EQ(buffer.Get(k::kDmPaperLength), 2570);
  EXPECT_EQ(buffer.Get(k::kDmPaperWidth), 1820);
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 2);
  EXPECT_EQ(buffer.Get(k::kLayoutCopy), 2);
  // The user size does not follow a standard paper: it holds its fixed value, not the 5159 that a
  // width of 1820 would give.
  EXPECT_EQ(buffer.Get(k::kUserWidth720), 5954);
  EXPECT_EQ(buffer.Get(k::kDmCollate), 0);
  EXPECT_EQ(buffer.Get(k::kPaperFlags), 0x040C);
  before = buffer.Snapshot();
  ASSERT_EQ(buffer.Set(KRVD_ALTERNATE_LAYOUT, 1), 0);
  EXPECT_EQ(buffer.ChangedSince(before), (Fields{"layoutCode", "layoutFlags"}));
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 3);
  EXPECT_EQ(buffer.Get(k::kLayoutCopy), 2) << "only a paper change writes the copy";
  EXPECT_EQ(buffer.GetInt16(KRVD_ALTERNATE_LAYOUT), 1);
}

TEST(Write, UserPaperSizeAndItsLayout) {
  DevModeBuffer buffer;
  ASSERT_EQ(buffer.Set(KRVD_ALTERNATE_LAYOUT, 1), 0);  // bit 0 of layoutFlags now clear
  ASSERT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{1000, 1500, 256}), 0);
  EXPECT_EQ(buffer.Get(k::kDmPaperSize), 256);
  EXPECT_EQ(buffer.Get(k::kDmPaperWidth), 1000);
  EXPECT_EQ(buffer.Get(k::kDmPaperLength), 1500);
  // The user size is kept a second time in 1/720 inch: 1000 * 720 / 254 = 2834.6, so 2835, and
  // 1500 gives 4251.97, so 4252.
  EXPECT_EQ(buffer.Get(k::kUserWidth720), 2835);
  EXPECT_EQ(buffer.Get(k::kUserLength720), 4252);
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 26);
  EXPECT_EQ(buffer.Get(k::kLayoutFlags) & 1, 1) << "the paper has no second layout";
  const std::vector<uint8_t> before = buffer.Snapshot();
  // Paper 256 has a first layout alone, so the check refuses 1 with -2 and the flag stays set; 0
  // is still accepted below and leaves layout 26.
  EXPECT_EQ(buffer.Set(KRVD_ALTERNATE_LAYOUT, 1), -2);
  EXPECT_EQ(buffer.ChangedSince(before), Fields{});
  EXPECT_EQ(buffer.Set(KRVD_ALTERNATE_LAYOUT, 0), 0);
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 26);
  // A later standard paper puts the user size back to its fixed values.
  ASSERT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{1000, 1500, 9}), 0);
  EXPECT_EQ(buffer.Get(k::kDmPaperWidth), 2100);
  EXPECT_EQ(buffer.Get(k::kUserWidth720), 5954);
  EXPECT_EQ(buffer.Get(k::kUserLength720), 8420);
}

TEST(Write, PaperChecks) {
  struct Case {
    KrvdPaperValue value;
    int32_t result;
  };
  // The user size limits are inclusive, 890 to 2160 wide and 1270 to 11000 long. Each limit is
  // passed by one while the other side stays valid, as in 889 by 1500. Codes 8 and 0 are not in
  // the source's list and fail whatever the size.
  const Case cases[] = {
      {{890, 1270, 256}, 0},   {{2160, 11000, 256}, 0}, {{889, 1500, 256}, -2},
      {{2161, 1500, 256}, -2}, {{1000, 1269, 256}, -2}, {{1000, 11001, 256}, -2},
      {{0, 0, 8}, -2},         {{0, 0, 0}, -2},         {{0, 0, 5}, 0},
      {{-1, -1, 260}, 0},  // sizes only matter for the user size
  };
  for (const Case &c : cases) {
    DevModeBuffer buffer;
    const std::vector<uint8_t> before = buffer.Snapshot();
    EXPECT_EQ(buffer.SetRecord(KRVD_PAPER, c.value), c.result) << c.value.paperCode;
    if (c.result != 0) {
      EXPECT_EQ(buffer.ChangedSince(before), Fields{});
    }
  }
  DevModeBuffer buffer;
  buffer.Put(k::kDmDefaultSource, 8);  // no row in the source table
  // Paper 9 is normally listed, but a source without a row has an empty list, so the check finds
  // no paper and answers -2.
  EXPECT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{0, 0, 9}), -2);
  // A null record is a bad value, not a read through null.
  for (const int32_t setting : {KRVD_PAPER, KRVD_QUALITY_PRESET, KRVD_FIXED_PRESET}) {
    DevModeBuffer fresh;
    const std::vector<uint8_t> before = fresh.Snapshot();
    EXPECT_EQ(fresh.Set(setting, 0), -2) << setting;
    EXPECT_EQ(fresh.ChangedSince(before), Fields{}) << setting;
  }
}

TEST(Write, SourceChangeKeepsAListedPaper) {
  DevModeBuffer buffer;
  buffer.Put(k::kDmDefaultSource, 3);  // set by the application
  buffer.Put(k::kSourceIndex, 4);
  // A marker: looking up paper 256 in the new list yields layout 26, and the 77 that survives
  // shows that the result is not stored here while the paper is kept.
  buffer.Put(k::kLayoutCode, 77);
  buffer.Put(k::kDmCollate, 1);
  buffer.Put(k::kDmPaperSize, 256);
  buffer.Put(k::kLayoutFlags, 0);
  const std::vector<uint8_t> before = buffer.Snapshot();
  ASSERT_EQ(buffer.Set(KRVD_PAPER_SOURCE, 7), 0);
  EXPECT_EQ(buffer.ChangedSince(before),
            (Fields{"dmDefaultSource", "sourceIndex", "dmCollate", "layoutFlags"}));
  EXPECT_EQ(buffer.Get(k::kSourceIndex), 0);
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 77) << "layoutCode is left as it was";
  EXPECT_EQ(buffer.Get(k::kLayoutFlags), 1) << "paper 256 has only its first layout";
  EXPECT_EQ(buffer.Get(k::kDmCollate), 0);
  // The same source again changes nothing.
  const std::vector<uint8_t> after = buffer.Snapshot();
  ASSERT_EQ(buffer.Set(KRVD_PAPER_SOURCE, 7), 0);
  EXPECT_EQ(buffer.ChangedSince(after), Fields{});
}

TEST(Write, SourceChangeFallsBackToTheFirstPaper) {
  DevModeBuffer buffer;
  buffer.Put(k::kDmDefaultSource, 3);
  buffer.Put(k::kDmPaperSize, 8);  // not in the new source's list
  buffer.Put(k::kLayoutFlags, 0);
  // Paper 8 has no place in the list of source 7, so the write goes on to a full paper change to
  // that list's first paper, 9 at 2100 by 2970.
  ASSERT_EQ(buffer.Set(KRVD_PAPER_SOURCE, 7), 0);
  EXPECT_EQ(buffer.Get(k::kDmDefaultSource), 7);
  EXPECT_EQ(buffer.Get(k::kDmPaperSize), 9);
  EXPECT_EQ(buffer.Get(k::kDmPaperWidth), 2100);
  EXPECT_EQ(buffer.Get(k::kDmPaperLength), 2970);
  EXPECT_EQ(buffer.Get(k::kLayoutCode), 1) << "the second layout, as bit 0 was clear";
  // The copy is written because this is a paper change; in the kept-paper case above it stays as
  // it was.
  EXPECT_EQ(buffer.Get(k::kLayoutCopy), 1);
}

TEST(Write, SourceChangeFallbackFailsLateWithoutThePaperBit) {
  DevModeBuffer buffer;
  buffer.Put(k::kDmDefaultSource, 3);
  buffer.Put(k::kSourceIndex, 4);
  buffer.Put(k::kDmPaperSize, 8);
  buffer.Put(k::kDmFields, 0x0780890F & ~0x2u);
  const std::vector<uint8_t> before = buffer.Snapshot();
  // A source change is not all or nothing. The source and its row are stored first, then the
  // fallback paper meets the missing bit 0x2, so after this -7 the device mode names source 7 with
  // paper 8, which that source does not list.
  EXPECT_EQ(buffer.Set(KRVD_PAPER_SOURCE, 7), -7);
  // What was written before the failure stays written.
  EXPECT_EQ(buffer.ChangedSince(before), (Fields{"dmDefaultSource", "sourceIndex"}));
}

TEST(Write, QualityPresetColorLevelTwoFallsBackToLevelOne) {
  DevModeBuffer buffer;
  buffer.Put(k::kPresetOff, 1);
  ASSERT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, KrvdQualityPreset{1, 2, 257, 2}), 0);
  // These are the values of level 1, which this media and color use for a level 2 request. Dither
  // type 305 falls in 304 to 307, class 3; media 257 is at index 1 of the media table; color 2
  // gives colorMode 1.
  const std::pair<const k::DevModeField *, int32_t> expected[] = {
      {&k::kDmPrintQuality, 360}, {&k::kDmYResolution, 360}, {&k::kDmDitherType, 305},
      {&k::kDitherClass, 3},      {&k::kPreset10, 1},        {&k::kDmMediaType, 257},
      {&k::kMediaIndex, 1},       {&k::kColorMode, 1},       {&k::kDmColor, 2},
      {&k::kPresetOff, 0},        {&k::kPreset2, 3},         {&k::kPreset3, 1},
      {&k::kPreset4, 0},          {&k::kPreset5, 3},         {&k::kDmICMIntent, 3},
      {&k::kMedia261, 0}};
  for (const auto &[field, value] : expected) EXPECT_EQ(buffer.Get(*field), value) << field->name;
  KrvdQualityPreset read{};
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_QUALITY_PRESET, &read), 0);
  EXPECT_EQ(read.inForce, 1);
  EXPECT_EQ(read.level, 1);
  EXPECT_EQ(read.mediaId, 257);
  EXPECT_EQ(read.color, 2);
}

TEST(Write, QualityPresetMonochromeLevelTwo) {
  DevModeBuffer buffer;
  ASSERT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, KrvdQualityPreset{1, 2, 1, 1}), 0);
  const std::pair<const k::DevModeField *, int32_t> expected[] = {
      {&k::kDmPrintQuality, 360}, {&k::kDmDitherType, 288}, {&k::kDitherClass, 2},
      {&k::kPreset9, 1},          {&k::kPreset10, 1},       {&k::kDmColor, 1},
      {&k::kColorMode, 0},        {&k::kPreset5, 0},        {&k::kMediaIndex, 0}};
  for (const auto &[field, value] : expected) EXPECT_EQ(buffer.Get(*field), value) << field->name;
  KrvdQualityPreset read{};
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_QUALITY_PRESET, &read), 0);
  EXPECT_EQ(read.level, 2);
  EXPECT_EQ(read.color, 1);
  // Level 1 on media 1 (table 3, c10 = 0) reads back as level 1.
  ASSERT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, KrvdQualityPreset{1, 1, 1, 1}), 0);
  // For this media and color preset10 separates the levels: 1 read back as level 2 above, 0 reads
  // back as level 1. The number is not the level itself, as color on media 257 also stores 1 and
  // reads back as level 1.
  EXPECT_EQ(buffer.Get(k::kPreset10), 0);
  EXPECT_EQ(buffer.Get(k::kDmPrintQuality), 720);
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_QUALITY_PRESET, &read), 0);
  EXPECT_EQ(read.level, 1);
}

TEST(Write, QualityPresetOffAndRefusals) {
  DevModeBuffer buffer;
  std::vector<uint8_t> before = buffer.Snapshot();
  // With inForce 0 the other members are not checked, so the 9s pass, and they are not stored: the
  // old quality values stay in place behind presetOff.
  ASSERT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, KrvdQualityPreset{0, 9, 9, 9}), 0);
  EXPECT_EQ(buffer.ChangedSince(before), Fields{"presetOff"});
  KrvdQualityPreset read{};
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_QUALITY_PRESET, &read), 0);
  EXPECT_EQ(read.inForce, 0);
  // One member is wrong in each record, taken in the record's order: inForce 2 and -1, level 0 and
  // 3, the unknown media 3, color 0 and 3.
  const KrvdQualityPreset refused[] = {{2, 1, 1, 2}, {-1, 1, 1, 2}, {1, 0, 1, 2}, {1, 3, 1, 2},
                                       {1, 1, 3, 2}, {1, 1, 1, 0},  {1, 1, 1, 3}};
  before = buffer.Snapshot();
  for (const KrvdQualityPreset &value : refused) {
    EXPECT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, value), -2) << value.inForce << value.level;
  }
  EXPECT_EQ(buffer.ChangedSince(before), Fields{});
}

TEST(Write, FixedPresetThenQualityPreset) {
  DevModeBuffer buffer;
  buffer.Put(k::kPreset10, 0);
  const std::vector<uint8_t> before = buffer.Snapshot();
  // Media 2 is in the media table but has no fixed preset, and media 3 is unknown. inForce 0 is
  // refused as well: this setting cannot switch the preset off, which happens when a quality
  // preset is written, as further down.
  EXPECT_EQ(buffer.SetRecord(KRVD_FIXED_PRESET, KrvdFixedPreset{1, 2}), -2);
  EXPECT_EQ(buffer.SetRecord(KRVD_FIXED_PRESET, KrvdFixedPreset{0, 257}), -2);
  EXPECT_EQ(buffer.SetRecord(KRVD_FIXED_PRESET, KrvdFixedPreset{1, 3}), -2);
  EXPECT_EQ(buffer.ChangedSince(before), Fields{});
  ASSERT_EQ(buffer.SetRecord(KRVD_FIXED_PRESET, KrvdFixedPreset{1, 257}), 0);
  // The two presets exclude each other through presetOff: the fixed preset sets it to 1, so a
  // quality preset reads as not in force while this one holds.
  const std::pair<const k::DevModeField *, int32_t> expected[] = {
      {&k::kPresetOff, 1},  {&k::kColorMode, 1},   {&k::kDmColor, 2},
      {&k::kMediaIndex, 1}, {&k::kDmMediaType, 257}, {&k::kPreset7, 1},
      {&k::kFixedMarkA, 1}, {&k::kFixedMarkB, 2},  {&k::kPreset10, 0},
      {&k::kDmDitherType, 305}, {&k::kDitherClass, 3}, {&k::kDmPrintQuality, 360}};
  for (const auto &[field, value] : expected) EXPECT_EQ(buffer.Get(*field), value) << field->name;
  KrvdFixedPreset fixed{};
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_FIXED_PRESET, &fixed), 0);
  EXPECT_EQ(fixed.inForce, 1);
  EXPECT_EQ(fixed.mediaId, 257);
  ASSERT_EQ(buffer.SetRecord(KRVD_QUALITY_PRESET, KrvdQualityPreset{1, 1, 1, 2}), 0);
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_FIXED_PRESET, &fixed), 0);
  EXPECT_EQ(fixed.inForce, 0);
  EXPECT_EQ(fixed.mediaId, 1);
}

TEST(Write, AlternateLayoutSourceRows) {
  // The check reads the list of sourceIndex; a row the table lacks has no
  // papers, so the second layout cannot be chosen.
  DevModeBuffer buffer;
  buffer.Put(k::kSourceIndex, 1);
  std::vector<uint8_t> before = buffer.Snapshot();
  EXPECT_EQ(buffer.Set(KRVD_ALTERNATE_LAYOUT, 1), -2);
  EXPECT_EQ(buffer.ChangedSince(before), Fields{});
  // The write reads the row of dmDefaultSource: without one it fails before
  // writing anything.
  DevModeBuffer other;
  // sourceIndex still names row 0, so both values pass the check and the -7 comes from the write
  // alone.
  other.Put(k::kDmDefaultSource, 8);
  before = other.Snapshot();
  EXPECT_EQ(other.Set(KRVD_ALTERNATE_LAYOUT, 0), -7);
  EXPECT_EQ(other.Set(KRVD_ALTERNATE_LAYOUT, 1), -7);
  EXPECT_EQ(other.ChangedSince(before), Fields{});
}

TEST(Write, DitherTypeOutsideTheClassTableStoresAllOnes) {
  // No built-in preset row has such a type; the class lookup's -1 is kept in
  // 16 bits wherever it occurs.
  EXPECT_EQ(k::DecodeField(k::kDefaultDevMode.data() + k::kDitherClass.offset, k::kDitherClass), 3);
  DevModeBuffer buffer;
  buffer.Put(k::kDitherClass, -1);
  // The field is 16 bits wide and decodes without a sign, so the -1 comes back as 65535 and a
  // comparison with -1 would fail.
  EXPECT_EQ(buffer.Get(k::kDitherClass), 65535);
}

}  // namespace
