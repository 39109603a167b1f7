// matrix_screen_table_test.cc: screen-table parsing, kernel choice, matrix
// identifiers and the coverage-limit, grid-index and pattern tables.
#include <string>

#include "kohalf32/halftone/matrix/matrix_request_list.h"
#include "kohalf32/halftone/matrix/matrix_screen_table.h"
#include "matrix_test_support.h"

namespace {

using kohalf::ScreenSelection;
using matrix_testing::Bytes;
using matrix_testing::Engine;
using matrix_testing::kInkJob;
using matrix_testing::kRgbJob;
using matrix_testing::MakeParams;
using matrix_testing::NodeLut;
using matrix_testing::ScreenTable;

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The reader is bounded to exactly the given bytes, so a search or field that runs off the end
// ends in a status the cases can check, here 0 or 768.
StatusCode Parse(const Bytes &bytes, int32_t selector, ScreenSelection &selection) {
  return kohalf::ParseScreenTable(
      kohalf::ByteReader::Bounded(bytes.data(), static_cast<uint32_t>(bytes.size())), selector,
      selection);
}

TEST(ScreenTableParse, FindsTheLineForTheSelector) {
  // Each case must parse with selector 5, and the fields are read loosely. In "30A" the letter
  // counts as 'A' - '0' = 17, so 30 * 10 + 17 = 317. In "1-2" the digits give 12 and the minus,
  // wherever it stands, negates it. 65537 - 65536 leaves 1.
  const struct {
    const char *name;
    std::string text;
    int32_t kernelType;
    int16_t ids[3];
    int16_t offset;
  } cases[] = {
      {"plain", "H \r\n5 2 301 302 303 0 \r\nEND \r\n", 2, {301, 302, 303}, 0},
      {"heading skipped though it matches", "5 1 310 311 312 1 \r\n5 3 0 0 320 2 \r\nEND \r\n", 3,
       {0, 0, 320}, 2},
      {"other keys read only to their key",
       "H\r\n7 junk without end\r\n  \t6\tmore\r\n5 6 0 301 302 -3 \r\nEND \r\n", 6, {0, 301, 302},
       -3},
      {"tabs and runs of blanks", "H\r\n \t5\t\t10  301\t302 \t303\t-1\t\r\nEND \r\n", 10,
       {301, 302, 303}, -1},
      {"first matching line wins", "H\r\n5 1 0 0 301 0 \r\n5 2 0 0 302 0 \r\nEND \r\n", 1,
       {0, 0, 301}, 0},
      {"minus anywhere", "H\r\n5 2 0 0 303 1-2 \r\nEND \r\n", 2, {0, 0, 303}, -12},
      {"digits without checks", "H\r\n5 2 0 0 30A 0 \r\nEND \r\n", 2, {0, 0, 317}, 0},
      {"low 16 bits kept", "H\r\n5 2 0 0 303 65537 \r\nEND \r\n", 2, {0, 0, 303}, 1},
      {"key with leading zero", "H\r\n005 9 0 0 303 0 \r\nEND \r\n", 9, {0, 0, 303}, 0},
      {"fields after the sixth not read", "H\r\n5 2 0 0 303 4 x\r\n", 2, {0, 0, 303}, 4},
  };
  for (const auto &c : cases) {
    ScreenSelection selection{};
    // A refused case ends the test here, because the fields below mean something only after status
    // 0.
    ASSERT_EQ(Parse(Text(c.text), 5, selection), 0) << c.name;
    EXPECT_EQ(selection.kernelType, c.kernelType) << c.name;
    EXPECT_EQ(selection.coverageMatrixId, c.ids[0]) << c.name;
    EXPECT_EQ(selection.colorDitherMatrixId, c.ids[1]) << c.name;
    EXPECT_EQ(selection.thresholdMatrixId, c.ids[2]) << c.name;
    EXPECT_EQ(selection.ditherColumnOffset, c.offset) << c.name;
  }
}

// No line for the selector before "END", or none within the bytes of a
// sized call (no "END" either, or a field that runs to the end): 768.
TEST(ScreenTableParse, RefusesATableWithoutALineForTheSelector) {
  // The first two cases hold a matching line after the end mark, so a search that ran past "END"
  // would wrongly succeed; "ENDING" shows that only the first three letters count. In "heading
  // only" the sole matching line is the skipped heading. A carriage return does not end a field,
  // so a last 0 followed directly by "\r\n" runs to the end of the bytes.
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"END line", "H\r\n4 2 0 0 301 0 \r\nEND \r\n5 2 0 0 301 0 \r\n"},
      {"END prefix", "H\r\n4 2 0 0 301 0 \r\nENDING \r\n5 2 0 0 301 0 \r\n"},
      {"no END within the bytes", "H\r\n4 2 0 0 301 0 \r\n6 2 0 0 301 0 \r\n"},
      {"heading only", "5 2 0 0 301 0 \r\n"},
      {"no line end at all", "5 2 0 0 301 0 "},
      {"last field not ended by a blank", "H\r\n5 2 0 0 301 0\r\n"},
      {"line cut short", "H\r\n5 2 0 "},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    ScreenSelection selection{};
    EXPECT_EQ(Parse(Text(c.text), 5, selection), 768) << c.name;
  }
}

// With colorInput 0 the kernel is forced to 9 whatever the line says. The two 0 identifiers
// request no matrix, so the next resource asked for is already 303, the threshold matrix.
TEST(ScreenTableHandler, SingleColorInputUsesTheGrayKernel) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = 0, .colorInput = 0,
                                   .maxPixels = 4800}), lut->lut), 0);
  // Field 2 would be refused (type 4) but is only consumed.
  ASSERT_EQ(engine.Feed(ScreenTable({"5 4 0 0 303 0 "})), 0);
  EXPECT_EQ(engine.Object().selection->kernelType, 9);
  EXPECT_EQ(engine.next, 303);
}

TEST(ScreenTableHandler, RefusesUnknownKernelTypes) {
  // The types lie in a gap (4), just above the highest one used (11) and below zero. A refusal
  // must also leave no further request and every block slot null.
  for (const char *line : {"5 4 0 0 303 0 ", "5 11 0 0 303 0 ", "5 -1 0 0 303 0 "}) {
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
    EXPECT_EQ(engine.Feed(ScreenTable({line})), 512) << line;
    EXPECT_EQ(engine.next, -1);
    for (void *block : engine.Object().blockSlots.blocks) EXPECT_EQ(block, nullptr);
  }
}

// An identifier outside 300..399 (other than 0) fails the table even when an
// earlier one was registered; those registered before it stay.
TEST(ScreenTableHandler, RefusesMatrixIdentifiersOutsideTheRange) {
  // Identifiers are checked in line order: coverage, color dither, threshold. 400 fails at once
  // and leaves only the table's own 300, while -301 fails third, after 301 and 302 have joined the
  // list, which makes 3.
  const struct {
    const char *line;
    int32_t registered;  // entries of the request list, 300 included
  } cases[] = {
      {"5 2 400 302 303 0 ", 1},
      {"5 2 301 299 303 0 ", 2},
      {"5 2 301 302 -301 0 ", 3},
      {"5 2 301 302 66036 0 ", 3},  // low 16 bits: 500
  };
  for (const auto &c : cases) {
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
    const StatusCode status = engine.Feed(ScreenTable({c.line}));
    EXPECT_EQ(engine.Object().requests->count, c.registered) << c.line;
    EXPECT_EQ(status, 256) << c.line;
    EXPECT_EQ(engine.next, -1);
  }
}

// The two coverage-curve divisors that the ink words can make 0: B itself,
// and 3B - P with P = 70C / 100.
TEST(ScreenTableHandler, RefusesInkWordsThatZeroACoverageDivisor) {
  // Each pair hits one divisor. 0x10000 has nothing in its low 16 bits and so counts as B 0. For
  // 70 and 300, P = 70 * 300 / 100 = 210 = 3 * 70; for 7 and 30, P = 21 = 3 * 7.
  const struct {
    int32_t inkLevel, totalInk;
  } cases[] = {{0, 300}, {0x10000, 300}, {70, 300}, {7, 30}};
  for (const auto &c : cases) {
    auto lut = NodeLut();
    lut->lut.engineWords[0] = c.inkLevel;
    lut->lut.engineWords[2] = c.totalInk;
    Engine engine;
    ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
    EXPECT_EQ(engine.Feed(ScreenTable({"5 2 0 0 303 0 "})), 256) << c.inkLevel;
    EXPECT_EQ(engine.next, -1);
  }
}

TEST(CoverageLimit, WorkedExampleBelow255) {
  // The index is C + M + Y - 2K, with negative sums taken as 0. Its largest value is 3 * 255 =
  // 765, so 768 entries cover every ink entry without an upper check.
  uint8_t table[768];
  ASSERT_TRUE(kohalf::BuildCoverageLimit(200, 300, table));
  // A level of 255 admits every coverage value, so these sums are not limited at all; 181 is the
  // first index where the limit bites.
  for (int i = 0; i <= 180; ++i) EXPECT_EQ(table[i], 255) << i;
  EXPECT_EQ(table[181], 254);
  EXPECT_EQ(table[200], 240);
  EXPECT_EQ(table[254], 200);
  EXPECT_EQ(table[255], 200);
  EXPECT_EQ(table[400], 191);
  EXPECT_EQ(table[600], 127);
  for (int i = 764; i < 768; ++i) EXPECT_EQ(table[i], 100) << i;
}

// B = 300, C = 600: P = 420 (255 once capped), H = 170, M = 255, O = 223.
TEST(CoverageLimit, InkLevelFrom255On) {
  uint8_t table[768];
  ASSERT_TRUE(kohalf::BuildCoverageLimit(300, 600, table));
  // Levels are stored in bytes, so an ink level of 300 must show up as 255 here and not wrap to
  // 44.
  EXPECT_EQ(table[254], 255);
  EXPECT_EQ(table[255], 255);
  EXPECT_EQ(table[400], 241);
  EXPECT_EQ(table[600], 223);
  EXPECT_EQ(table[767], 193);
  // B is a divisor of the curve, so 0 has to be reported by the return value before any division.
  EXPECT_FALSE(kohalf::BuildCoverageLimit(0, 600, table));
}

TEST(GridIndex, CellsAndFractions) {
  // Two bytes for each of the 256 values: the cell at 2v and the fraction at 2v + 1.
  uint8_t index[512];
  kohalf::BuildGridIndex(index);
  // Node n sits at 255n / 24 rounded, so nodes 0, 1 and 2 are at 0, 11 and 21. The fraction is the
  // distance from the lower node times 255 over the cell width: v 10 gives 10 * 255 / 11 = 231, v
  // 12 gives 1 * 255 / 10 = 25. Value 255 is node 24 itself with no cell above it, so code that
  // rounds up from there must clamp.
  const struct {
    int v, cell, fraction;
  } cases[] = {{0, 0, 0}, {10, 0, 231}, {11, 1, 0}, {12, 1, 25}, {128, 12, 0},
               {244, 23, 0}, {254, 23, 231}, {255, 24, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(index[2 * c.v], c.cell) << c.v;
    EXPECT_EQ(index[2 * c.v + 1], c.fraction) << c.v;
  }
}

TEST(PrimaryPattern, FromInkLevelAndHalfTheTotal) {
  uint8_t pattern[32];
  // Only the low byte of each word counts: 0x1C8 keeps 0xC8. The total is cut to a byte before
  // halving, 300 to 44 to 22; halving first would give 150.
  kohalf::BuildPrimaryPattern(0x1C8, 300, pattern);  // L = 0xC8 = 200, S = 44 >> 1
  const uint8_t l = 200, s = 22;
  // Four runs of eight, one per ink in the order C, M, Y, K, indexed by primary with bit 0 cyan,
  // bit 1 magenta and bit 2 yellow. Single inks get l, pairs get s in both inks, and index 7
  // prints black alone: index 3 is s in cyan and in magenta.
  const uint8_t expected[32] = {0, l, 0, s, 0, s, 0, 0, 0, 0, l, s, 0, 0, s, 0,
                                0, 0, 0, 0, l, s, s, 0, 0, 0, 0, 0, 0, 0, 0, l};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(pattern[i], expected[i]) << i;
}

// Sized calls read nothing at or past the resource's size, whatever its
// bytes: mutated screen tables and matrices (exactly sized, so that the
// address sanitizer sees any overread) end in a documented status.
TEST(ScreenTableHandler, SizedCallsStayInsideMutatedResources) {
  const Bytes table = ScreenTable({"4 1 0 0 301 0 ", "5 2 301 302 303 -1 "});
  uint32_t state = 99;
  // A fixed seed makes every run produce the same mutations, so a failing round can be repeated.
  // The result lies in 0..range - 1, and range must not be 0.
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (int round = 0; round < 200; ++round) {
    // The + 1 lets the cut keep the whole table as well as nothing.
    Bytes text(table.begin(), table.begin() + next(static_cast<uint32_t>(table.size()) + 1));
    // Up to three bytes are overwritten. An empty text is skipped because it has no position to
    // pick and would make the range 0.
    for (int flips = next(4); flips > 0 && !text.empty(); --flips) {
      // These are characters the parser reacts to: blanks, line ends, the sign, digits and the
      // letters of "END". The - 1 below leaves out the terminating zero.
      const char alphabet[] = " \t\r\n-05END3";
      text[next(static_cast<uint32_t>(text.size()))] =
          static_cast<uint8_t>(alphabet[next(sizeof alphabet - 1)]);
    }
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(kRgbJob, lut->lut), 0);
    StatusCode status = engine.Feed(text);
    while (status == 0 && engine.next != -1) {
      // Width and height are random and the length, 2 to 601 bytes, is drawn independently, so the
      // header often promises more data than the resource holds.
      Bytes matrix{static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256))};
      matrix.resize(2 + next(600), 17);
      status = engine.Feed(matrix);
    }
    EXPECT_TRUE(status == 0 || status == 256 || status == 512 || status == 768) << status;
    // Whether the sequence completed or was refused, no request may remain open.
    EXPECT_EQ(engine.next, -1);
  }
}

}  // namespace
