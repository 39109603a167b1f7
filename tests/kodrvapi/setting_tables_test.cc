// setting_tables_test.cc: the lookups over the constant tables: layout
// choice and its flag, the two media lookup modes, dither classes, and the
// paper that a source change falls back to.
#include <array>

#include "gtest/gtest.h"
#include "kodrvapi/setting_tables.h"
#include "kodrvapi/settings.h"

namespace {

namespace k = kodrvapi;

TEST(SettingTables, LayoutLookupAndItsFlag) {
  const k::PaperList papers = k::PaperListOfRow(k::SourceRowOf(7));
  ASSERT_EQ(papers.size(), 9u);
  struct Case {
    int32_t paper;
    bool flagBefore;
    int32_t layout;
    bool flagAfter;
  };
  const Case cases[] = {
      {9, true, 0, true},     {9, false, 1, false},    {5, false, 15, false},
      {256, true, 26, true},  {256, false, 26, true},  // no second layout: the flag is set
      {8, false, -1, false},  {8, true, -1, true},
  };
  for (const Case &c : cases) {
    bool flag = c.flagBefore;
    EXPECT_EQ(k::LayoutLookup(c.paper, papers, &flag), c.layout) << c.paper;
    EXPECT_EQ(flag, c.flagAfter) << c.paper;
  }
  // Rows the source table does not have hold no papers.
  EXPECT_EQ(k::SourceRowOf(8), -1);
  EXPECT_TRUE(k::PaperListOfRow(1).empty());
  EXPECT_TRUE(k::PaperListOfRow(-1).empty());
}

TEST(SettingTables, MediaLookupModes) {
  const std::array<int32_t, 6> ids = {1, 257, 260, 258, 259, 2};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(k::MediaLookup(ids[i], k::kMediaAny), i);
    EXPECT_EQ(k::MediaLookup(ids[i], k::kMediaFixedPreset), ids[i] == 2 ? -1 : i);
    EXPECT_EQ(k::MediaLookup(ids[i], 2), -1) << "other modes find nothing";
    EXPECT_EQ(k::MediaOfIndex(i)->mediaId, ids[i]);
  }
  EXPECT_EQ(k::MediaLookup(3, k::kMediaAny), -1);
  EXPECT_EQ(k::MediaOfIndex(6), nullptr);
}

TEST(SettingTables, DitherClasses) {
  const std::pair<int32_t, int32_t> cases[] = {{1, 0},   {272, 1}, {275, 1}, {288, 2}, {291, 2},
                                               {304, 3}, {307, 3}, {0, -1},  {5, -1},  {276, -1}};
  for (const auto &[type, ditherClass] : cases) EXPECT_EQ(k::DitherClassOf(type), ditherClass) << type;
}

TEST(SettingTables, FallbackPaperIsTheFirstWithItsTableSize) {
  EXPECT_EQ(k::FallbackPaper(k::PaperListOfRow(0)).paperCode, 9);
  // Not reachable with the built-in tables: a list that starts with the user
  // size falls back to it at its starting size, 2100 by 2970.
  const k::PaperRecord userFirst[] = {{256, 26, -1, 0}, {9, 0, 1, 0}};
  const k::PaperChoice choice = k::FallbackPaper(userFirst);
  EXPECT_EQ(choice.paperCode, 256);
  EXPECT_EQ(choice.width, 2100);
  EXPECT_EQ(choice.length, 2970);
  EXPECT_EQ(k::FallbackPaper({}).paperCode, -1);
}

}  // namespace
