// setting_range_test.cc: KRVD_GetRange for every setting with the built-in
// driver, with and without the arrays, and its refusals.
#include <array>
#include <cstring>

#include "gtest/gtest.h"
#include "kodrvapi.h"
#include "kodrvapi/testing_devmode.h"

namespace {

using kodrvapi_testing::DevModeBuffer;

TEST(Range, Copies) {
  DevModeBuffer buffer;
  int32_t largest = 0;
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_COPIES, &largest), 0);
  // The same 99 that the write check takes as its largest value; it is stored through a 32-bit
  // pointer.
  EXPECT_EQ(largest, 99);
}

TEST(Range, PaperWithAndWithoutTheArray) {
  DevModeBuffer buffer;
  // The zeroed record has a null paperCodes, so this first call gives the count without storing
  // codes.
  KrvdPaperRange range{};
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_PAPER, &range), 0);
  EXPECT_EQ(range.largestWidth, 2160);
  EXPECT_EQ(range.largestLength, 11000);
  EXPECT_EQ(range.smallestWidth, 890);
  EXPECT_EQ(range.smallestLength, 1270);
  EXPECT_EQ(range.count, 9);
  // One element more than the nine papers: the -5 left in the tenth shows that nothing is stored
  // past the count.
  std::array<int16_t, 10> codes;
  codes.fill(-5);
  range.paperCodes = codes.data();
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_PAPER, &range), 0);
  EXPECT_EQ(codes, (std::array<int16_t, 10>{9, 13, 260, 263, 264, 269, 1, 5, 256, -5}));
}

TEST(Range, PaperOfASourceNotInTheTableIsUnavailable) {
  DevModeBuffer buffer;
  buffer.Put(kodrvapi::kDmDefaultSource, 8);
  KrvdPaperRange range{};
  // After this -7 the record is half filled, so a caller has to go by the result and not by
  // extents that look valid.
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_PAPER, &range), -7);
  EXPECT_EQ(range.largestWidth, 2160) << "the extents were stored before the lookup";
  EXPECT_EQ(range.count, 0);
}

TEST(Range, SourceBinsFromTheDriver) {
  DevModeBuffer buffer;
  std::array<int16_t, 2> bins = {-5, -5};
  KrvdListRange range{0, 0, nullptr};
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_PAPER_SOURCE, &range), 0);
  EXPECT_EQ(range.count, 1);
  EXPECT_EQ(range.elementSize, 2);
  range.items = bins.data();
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_PAPER_SOURCE, &range), 0);
  EXPECT_EQ(bins, (std::array<int16_t, 2>{7, -5}));
}

TEST(Range, ColorAndQualityHaveTwoChoices) {
  DevModeBuffer buffer;
  for (const int32_t setting : {KRVD_COLOR, KRVD_QUALITY_PRESET}) {
    // The output is a 16-bit number, unlike the 32-bit one of copies; the -5 after it would be
    // overwritten by a wider store.
    std::array<int16_t, 2> out = {0, -5};
    EXPECT_EQ(KRVD_GetRange(buffer.context(), setting, out.data()), 0);
    EXPECT_EQ(out, (std::array<int16_t, 2>{2, -5})) << setting;
  }
}

TEST(Range, MediaInTableOrder) {
  DevModeBuffer buffer;
  std::array<int16_t, 7> ids;
  ids.fill(-5);
  KrvdListRange range{0, 0, ids.data()};
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_MEDIA, &range), 0);
  EXPECT_EQ(range.count, 6);
  EXPECT_EQ(range.elementSize, 2);
  // The order is that of the media table, not of the numbers, and the position is the media index:
  // 257 is at 1, 2 at 5.
  EXPECT_EQ(ids, (std::array<int16_t, 7>{1, 257, 260, 258, 259, 2, -5}));
}

TEST(Range, FixedPresetLeavesOutMediaTwoAndItsSpareBytes) {
  DevModeBuffer buffer;
  std::array<int16_t, 6> ids;
  ids.fill(-5);
  // 0x1234 is a marker for the unused member, which the call has to leave alone.
  KrvdFixedPresetRange range{0, 0, 0x1234, ids.data()};
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_FIXED_PRESET, &range), 0);
  EXPECT_EQ(range.count, 5);
  EXPECT_EQ(range.elementSize, 2);
  EXPECT_EQ(range.unused, 0x1234);
  EXPECT_EQ(ids, (std::array<int16_t, 6>{1, 257, 260, 258, 259, -5}));
}

TEST(Range, AlternateLayoutByPaper) {
  // 1 means the paper has a second layout and 0 that it has just the first. The negative entries
  // are result codes for papers the source does not list, and there the output keeps its -5.
  const std::pair<int16_t, int32_t> cases[] = {{9, 1}, {13, 1}, {256, 0}, {8, -2}, {0, -2}};
  for (const auto &[paper, expected] : cases) {
    DevModeBuffer buffer;
    buffer.Put(kodrvapi::kDmPaperSize, paper);
    int16_t out = -5;
    const int32_t result = KRVD_GetRange(buffer.context(), KRVD_ALTERNATE_LAYOUT, &out);
    if (expected < 0) {
      EXPECT_EQ(result, expected) << paper;
      EXPECT_EQ(out, -5) << paper;
    } else {
      EXPECT_EQ(result, 0) << paper;
      EXPECT_EQ(out, expected) << paper;
    }
  }
}

TEST(Range, AlternateLayoutWithASourceIndexWithoutARowFindsNoPaper) {
  DevModeBuffer buffer;
  buffer.Put(kodrvapi::kSourceIndex, 1);  // the source table has one row
  int16_t out = -5;
  EXPECT_EQ(KRVD_GetRange(buffer.context(), KRVD_ALTERNATE_LAYOUT, &out), -2);
  EXPECT_EQ(out, -5);
}

TEST(Range, RefusalsAndSettingsWithoutARange) {
  DevModeBuffer buffer;
  int32_t out = 0;
  for (const int32_t setting : {20, 100, 0, -1, 201}) {
    EXPECT_EQ(KRVD_GetRange(buffer.context(), setting, &out), -1) << setting;
  }
  // 20 and 100 give -1 above with good pointers but -2 here, so the null tests come before the
  // setting is judged.
  for (const int32_t setting : {10, 20, 30, 80, 100}) {
    EXPECT_EQ(KRVD_GetRange(nullptr, setting, &out), -2) << setting;
    EXPECT_EQ(KRVD_GetRange(buffer.context(), setting, nullptr), -2) << setting;
  }
}

}  // namespace
