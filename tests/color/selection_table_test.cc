// selection_table_test.cc: the selection table parser and matcher.
#include "kohalf32/color/selection_table.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "kohalf32/entry/memory.h"
#include "testing/fault_injection.h"

namespace kohalf {
namespace {

using kohalf_testing::Bytes;
using kohalf_testing::CrLf;
using kohalf_testing::SelectionText;

std::unique_ptr<SelectionTable> Parse(const std::vector<uint8_t> &text) {
  auto table = std::make_unique<SelectionTable>();
  *table = SelectionTable{};
  SelectionTableParse(ByteReader::Bounded(text.data(), static_cast<uint32_t>(text.size())),
                      table.get());
  return table;
}

// Keys of method 3 ("Screen"), code 5 ("A"), 720 x 720, mode 0, number 1.
constexpr SelectionKeys kKeys{3, 0, 5, 1, 720, 720};

struct MatchResult {
  StatusCode status;
  int32_t matched, id, halftoneId;
};

MatchResult Match(const std::string &text, const SelectionKeys &keys = kKeys) {
  const std::vector<uint8_t> bytes = Bytes(text);
  MatchResult r{0, -7, -7, -7};
  r.status = SelectionTableMatch(ByteReader::Bounded(bytes.data(), static_cast<uint32_t>(bytes.size())),
                                 keys, &r.matched, &r.id, &r.halftoneId);
  return r;
}

TEST(SelectionTable, ParsesRowsAndResolvesNames) {
  const auto t = Parse(Bytes(SelectionText({"1000 300 Screen A 720 360 Photo 7 extra columns",
                                            "1001\t0\tMatrix B  1440 720 Gray", "1002"})));
  ASSERT_EQ(t->rowCount, 3);
  const SelectionRow &a = t->rows[0];
  EXPECT_EQ(a.id, 1000);
  EXPECT_EQ(a.halftoneId, 300);
  EXPECT_EQ(a.method, 3);
  EXPECT_EQ(a.code, 5);
  EXPECT_EQ(a.resolutionX, 720);
  EXPECT_EQ(a.resolutionY, 360);
  EXPECT_EQ(a.mode, 1);
  EXPECT_EQ(a.number, 7);
  const SelectionRow &b = t->rows[1];
  EXPECT_EQ(b.halftoneId, -1);  // 0 is stored as -1
  EXPECT_EQ(b.method, 2);
  EXPECT_EQ(b.code, 6);
  EXPECT_EQ(b.mode, 4);
  EXPECT_EQ(b.number, 0);       // missing column
  const SelectionRow &c = t->rows[2];
  EXPECT_EQ(c.halftoneId, -1);
  EXPECT_EQ(c.method, 0);
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(t->methodCount, 4);
  EXPECT_EQ(t->modeCount, 5);
}

TEST(SelectionTable, CodeListBaseAndThePRule) {
  struct Case { const char *codeLine, *name; int32_t code; } cases[] = {
      {"5 X Y", "X", 5}, {"5 X Y", "Y", 6}, {"Px Y", "Px", 0}, {"Px Y", "Y", 1},
      {"-3 X", "X", -3}, {"5 X Y", "Z", 0}, {"5 X Y", "5", 0}};
  for (const Case &c : cases) {
    const std::string text = CrLf({"/", "heading", std::string("1 2 M ") + c.name + " 0 0 N 0",
                                   "/", "M", c.codeLine, "N"});
    const auto t = Parse(Bytes(text));
    ASSERT_EQ(t->rowCount, 1);
    EXPECT_EQ(t->rows[0].code, c.code) << c.codeLine << " / " << c.name;
  }
}

TEST(SelectionTable, NumbersReadDigitByDigit) {
  struct Case { const char *token; int32_t value; } cases[] = {
      {"1-2", -12}, {"-12", -12}, {"12-", -12}, {"720", 720}, {"A", 17}, {"1A", 27},
      {"4294967297", 1}};  // wraps at 32 bits
  for (const Case &c : cases) {
    const std::string text = std::string("x") + c.token;
    const std::vector<uint8_t> bytes = Bytes(text);
    EXPECT_EQ(SelectionNumber(ByteReader::Unbounded(bytes.data()),
                              SelectionName{1, static_cast<uint32_t>(text.size() - 1)}),
              c.value)
        << c.token;
  }
}

TEST(SelectionTable, HeadingBlankLinesAndLineEnds) {
  // Bytes before the first '/' are ignored, the '/' line and one heading line
  // skipped; blank lines are skipped after the heading, rows and list lines;
  // bare LF and CR end lines too.
  const std::string text =
      "junk 999 999 Screen A 720 720 Normal 1\r\n/ title\nid ht ...\r\n\r\n\r\n"
      "500 301 Screen A 720 720 Normal 1\n\n\r\n"
      "/\r\n\r\nNone Diffuse Matrix Screen\r\r\n5 A\n\nNormal\r\n";
  const MatchResult r = Match(text);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.matched, 500);
  EXPECT_EQ(r.halftoneId, 301);
}

TEST(SelectionTable, LastMatchingRowWins) {
  const MatchResult r = Match(SelectionText({"100 300 Screen A 720 720 Normal 1",
                                             "200 0 Screen A 720 720 Normal 1",
                                             "300 302 Screen A 720 360 Normal 1"}));
  EXPECT_EQ(r.matched, 200);
  EXPECT_EQ(r.id, 200);
  EXPECT_EQ(r.halftoneId, -1);
}

TEST(SelectionTable, EveryKeyMustMatch) {
  const std::string text = SelectionText({"100 300 Screen A 720 360 Photo 7"});
  const SelectionKeys good{3, 1, 5, 7, 720, 360};
  EXPECT_EQ(Match(text, good).matched, 100);
  const SelectionKeys bad[] = {{2, 1, 5, 7, 720, 360}, {3, 0, 5, 7, 720, 360},
                               {3, 1, 6, 7, 720, 360}, {3, 1, 5, 8, 720, 360},
                               {3, 1, 5, 7, 360, 360}, {3, 1, 5, 7, 720, 720}};
  for (const SelectionKeys &k : bad) {
    const MatchResult r = Match(text, k);
    EXPECT_EQ(r.matched, 0);
    EXPECT_EQ(r.id, -7);  // untouched without a match
    EXPECT_EQ(r.halftoneId, -7);
  }
}

TEST(SelectionTable, UnlistedMethodNeverMatchesACreatedObject) {
  // The row's method index is 0, which no object's method is (0 becomes 3).
  const auto t = Parse(Bytes(SelectionText({"100 300 Halftone A 720 720 Normal 1"})));
  EXPECT_EQ(t->rows[0].method, 0);
  EXPECT_EQ(Match(SelectionText({"100 300 Halftone A 720 720 Normal 1"})).matched, 0);
}

TEST(SelectionTable, TextBeyondTheLimits) {
  // 150 rows: the first hundred are kept, the lists after them still read.
  std::string rows;
  for (int r = 0; r < 150; ++r) rows += std::to_string(1000 + r) + " 300 Screen A 720 720 Normal 1\r\n";
  std::string text = "/\r\nh\r\n" + rows + "/\r\nNone Diffuse Matrix Screen\r\n5 A\r\nNormal\r\n";
  auto t = Parse(Bytes(text));
  EXPECT_EQ(t->rowCount, 100);
  EXPECT_EQ(Match(text).matched, 1099);

  // Thirteen method names: the thirteenth is not listed. Long names and
  // tokens are compared whole.
  const std::string longName(300, 'L');
  text = CrLf({"/", "h", "1 1 M12 " + longName + " 0 0 N 0", "2 1 VeryLongMethodName A 0 0 N 0",
               "/", "M0 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11 M12 VeryLongMethodName",
               "7 A " + longName + "x " + longName, "N"});
  t = Parse(Bytes(text));
  EXPECT_EQ(t->methodCount, 12);
  EXPECT_EQ(t->rows[0].method, 0);
  EXPECT_EQ(t->rows[0].code, 9);
  EXPECT_EQ(t->rows[1].method, 0);

  // Forty codes: the first 32 are kept.
  std::string codes = "0";
  for (int k = 0; k < 40; ++k) codes += " C" + std::to_string(k);
  text = CrLf({"/", "h", "1 1 M C31 0 0 N 0", "2 1 M C32 0 0 N 0", "/", "M", codes, "N"});
  t = Parse(Bytes(text));
  EXPECT_EQ(t->codeCount, 32);
  EXPECT_EQ(t->rows[0].code, 31);
  EXPECT_EQ(t->rows[1].code, 0);
}

TEST(SelectionTable, TextEndsAtNulOr1AOrItsSize) {
  std::string text = SelectionText({"100 300 Screen A 720 720 Normal 1"});
  EXPECT_EQ(Match(text).matched, 100);
  // Without the '/' line the rows are read but no list: names resolve to 0.
  for (char end : {'\0', '\x1a'}) {
    std::string cut = text.substr(0, text.find("/ end")) + end + "/\r\nx\r\n";
    const auto t = Parse(Bytes(cut));
    EXPECT_EQ(t->rowCount, 1);
    EXPECT_EQ(t->methodCount, 0);
    EXPECT_EQ(Match(cut).matched, 0);
  }
  EXPECT_EQ(Match("no slash at all\r\n").matched, 0);
  EXPECT_EQ(Match("").matched, 0);
}

TEST(SelectionTable, EveryTruncationStaysInBounds) {
  // Each prefix in a block of exactly its size: under the address sanitizer
  // any read past the end fails the test.
  const std::string text = SelectionText({"100 300 Screen A 720 720 Normal 1",
                                          "200 301 Screen A 720 720 Normal 1"});
  for (size_t size = 0; size <= text.size(); ++size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(block.get(), text.data(), size);
    int32_t matched = -1, id = 0, halftoneId = 0;
    ASSERT_EQ(SelectionTableMatch(ByteReader::Bounded(block.get(), static_cast<uint32_t>(size)),
                                  kKeys, &matched, &id, &halftoneId),
              0);
    // A match needs the rows and the method and code lists up to "A" (an
    // unlisted mode reads as 0, which "Normal" is).
    if (size < text.find("5 A B") + 3) {
      EXPECT_EQ(matched, 0) << size;
    } else {
      EXPECT_EQ(matched, 200) << size;
    }
  }
}

TEST(SelectionTable, WorkMemoryFailure) {
  const std::string text = SelectionText({"100 300 Screen A 720 720 Normal 1"});
  {
    kohalf_testing::FailAllocationAfter failure(0);
    const MatchResult r = Match(text);
    EXPECT_EQ(r.status, 257);
    EXPECT_EQ(r.id, -7);
    EXPECT_EQ(r.matched, -7);
  }
  MemFailNext(MemFault::kLock);
  EXPECT_EQ(Match(text).status, 258);
}

}  // namespace
}  // namespace kohalf
