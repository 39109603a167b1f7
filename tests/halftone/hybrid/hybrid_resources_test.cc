// hybrid_resources_test.cc: the three resource steps of the hybrid
// halftoner, their refusals, and the tables they build.
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"
#include "kohalf32/halftone/hybrid/hybrid_tables.h"

namespace {

using namespace hybrid_testing;
using kohalf::HybridHalftoner;

// Colour shape for the tests whose second step must read a grid definition and regrid the table.
// MakeParams({}) instead gives a single-plane object, whose second step copies the gray curve.
const ParamsShape kColor{.method = 1, .inputFormat = 1, .colorInput = 1};

TEST(HybridIdentifierList, FifteenIdentifiersAreAcceptedSixteenRefused) {
  TestLut lut(5, 4, InkNode);
  std::vector<int16_t> ids;
  // Identifiers 800 to 814 fill resourceIds[0] to [14] and leave the sixteenth entry at -1 as the
  // end mark, so one more identifier has no room.
  for (int16_t i = 0; i < 15; ++i) ids.push_back(static_cast<int16_t>(800 + i));
  {
    HybridEngine engine;
    ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
    int32_t next = 0;
    EXPECT_EQ(engine.Feed(IdList(ids), &next), 0);
    EXPECT_EQ(next, 800);
    EXPECT_EQ(engine.h->resourceIds[14], 814);
    EXPECT_EQ(engine.h->resourceIds[15], -1);
  }
  ids.push_back(815);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  // A refused step must leave the next identifier unwritten, so the variable starts at a value
  // that is not in the list.
  int32_t next = 12345;
  EXPECT_EQ(engine.Feed(IdList(ids), &next), 768);
  EXPECT_EQ(next, 12345);
  EXPECT_EQ(engine.h->slots[1].handle, nullptr);  // no error line allocated
}

TEST(HybridIdentifierList, ShortResourceIsRefusedWithoutReadingPastIt) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  Bytes unterminated = {0x10, 0x02, 0x11};  // one identifier, then half a word
  EXPECT_EQ(engine.Feed(unterminated), 768);
}

TEST(HybridIdentifierList, ErrorLinesShareOneBlockOrTakeOneEach) {
  TestLut lut(5, 4, InkNode);
  struct Case {
    ParamsShape shape;
    int lines;
    // Tells whether the lines lie in one common block. It has no effect when lines is 0, because
    // the loop below then leaves before reading it.
    bool shared;
  };
  const Case cases[] = {
      {{.method = 1, .maxPixels = 1000}, 1, true},
      {{.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 4800}, 4, true},
      {{.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 8200}, 4, false},
      {{.method = 3, .variant = 2, .inputFormat = 1, .colorInput = 1, .maxPixels = 100}, 1, true},
      {{.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1}, 0, true},
      {{.method = 0, .maxPixels = 100}, 0, true},
  };
  for (const Case &c : cases) {
    HybridEngine engine;
    ASSERT_EQ(engine.Create(MakeParams(c.shape), &lut.block), 0);
    ASSERT_EQ(engine.Feed(StandardIdList()), 0);
    const HybridHalftoner &h = *engine.h;
    EXPECT_EQ(h.errorLineCount, c.lines);
    // Two bytes per pixel plus 120 bytes of margin, rounded up to a multiple of 4. For 4800 pixels
    // that is 9720 bytes a line, 38880 for four, which still share a block; 8200 pixels give 16520
    // a line, 66080 for four, and each line gets its own.
    const int32_t size = ((2 * c.shape.maxPixels + 119) & ~3) + 4;
    for (int k = 0; k < 4; ++k) {
      const kohalf::MemorySlot &s = h.slots[1 + k];
      // Slots 1 to 4 are reserved for error lines; those beyond the count must stay empty.
      if (k >= c.lines) {
        EXPECT_EQ(s.data, nullptr);
        continue;
      }
      EXPECT_NE(s.data, nullptr);
      // Lines inside a common block carry a data pointer but no handle. Slot 1 alone owns the
      // allocation, so the block has a single owner to release it.
      if (c.shared && k > 0) {
        EXPECT_EQ(s.handle, nullptr);
        EXPECT_EQ(static_cast<uint8_t *>(s.data), static_cast<uint8_t *>(h.slots[1].data) + k * size);
      } else {
        EXPECT_NE(s.handle, nullptr);
      }
      // The owning slot records the whole block, such as 4 * 9720 = 38880 bytes, while the slots
      // that point into it record one line each.
      EXPECT_EQ(s.size, c.shared && k == 0 ? c.lines * size : size);
      const auto *bytes = static_cast<const uint8_t *>(s.data);
      // Diffusion reads the error left by the row above, so the first row needs lines that start
      // at zero, margins included.
      for (int32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "line " << k;
    }
  }
}

TEST(HybridIdentifierList, RowWidthsThatCannotSizeALineAreRefused) {
  TestLut lut(5, 4, InkNode);
  struct Case {
    int32_t maxPixels;
    StatusCode expected;
  };
  // Negative: the lines would be sized negative. 2^30: a line past 2^31 bytes.
  for (const Case c : {Case{-5, 513}, Case{1 << 30, 257}}) {
    HybridEngine engine;
    ASSERT_EQ(engine.Create(MakeParams({.method = 1, .maxPixels = c.maxPixels}), &lut.block), 0);
    EXPECT_EQ(engine.Feed(StandardIdList()), c.expected) << c.maxPixels;
    // The width has to be checked before anything is stored in the slot, so neither refusal leaves
    // an error line behind.
    EXPECT_EQ(engine.h->slots[1].handle, nullptr);
  }
  // Without error lines the width sizes nothing and is not looked at.
  HybridEngine screening;
  ASSERT_EQ(screening.Create(MakeParams({.method = 3, .maxPixels = -5}), &lut.block), 0);
  EXPECT_EQ(screening.Feed(StandardIdList()), 0);
}

TEST(HybridColorTable, MatrixIdentifierFollowsTheResolutionPair) {
  TestLut lut(5, 4, InkNode);
  struct Case {
    int32_t x, y;
    int32_t expected;
  };
  // The wide matrix belongs to pairs whose x is twice their y, whatever the absolute size: 720 by
  // 360 and 1440 by 720 both ask for it, while equal pairs and 360 by 720 ask for the ordinary
  // one.
  for (const Case c : {Case{720, 360, kWideMatrixId}, Case{1440, 720, kWideMatrixId},
                       Case{720, 720, kMatrixId}, Case{360, 720, kMatrixId}}) {
    HybridEngine engine;
    ParamsShape shape = kColor;
    shape.resolutionX = c.x;
    shape.resolutionY = c.y;
    ASSERT_EQ(engine.Create(MakeParams(shape), &lut.block), 0);
    ASSERT_EQ(engine.Feed(StandardIdList()), 0);
    int32_t next = 0;
    EXPECT_EQ(engine.Feed(GridDefinition(), &next), 0);
    EXPECT_EQ(next, c.expected);
  }
}

TEST(HybridColorTable, MissingMatrixIdentifierIsRefusedInStepsTwoAndThree) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
  // The list names the grid but no matrix. Step one accepts it, because the gap matters only once
  // the second step has to announce the matrix identifier.
  ASSERT_EQ(engine.Feed(IdList({kGridId})), 0);
  EXPECT_EQ(engine.Feed(GridDefinition()), 768);
  EXPECT_NE(engine.h->slots[1].handle, nullptr);  // nothing released
  EXPECT_EQ(engine.Feed(PermutationMatrix(8)), 768);
  EXPECT_EQ(engine.h->slots[5].handle, nullptr);
}

TEST(HybridColorTable, SinglePlaneCopiesTheGrayCurveWithoutReadingTheResource) {
  TestLut lut(5, 4, InkNode);
  // The curve runs from 255 down to 128, so it differs from an identity curve and from a cleared
  // table, and the comparison below can only pass if it was really copied.
  for (int i = 0; i < 256; ++i) lut.block.grayToLastChannel[i] = static_cast<uint8_t>(255 - i / 2);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(Bytes{}), 0);
  // 256 entries of two bytes. The levels would fit in one, but the screening methods later store
  // dot thresholds here, and those exceed 255 for larger matrices.
  EXPECT_EQ(engine.h->slots[0].size, 512);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(kohalf::LevelCurve(*engine.h)[i], 255 - i / 2);
}

// Bad contents in step two undo the whole object, including the error lines from step one. A
// missing matrix identifier, in the test above, is refused with the slots kept.
TEST(HybridColorTable, RefusalsReleaseEverySlot) {
  struct Case {
    const char *name;
    Bytes grid;
    bool dropTable;
    int channels;
    StatusCode expected;
  };
  Bytes unordered = GridDefinition();
  // The points start after a two-byte header, and they must rise strictly: repeating point 4 as
  // point 5 would leave an interval of width zero to divide by.
  unordered[2 + 5] = unordered[2 + 4];  // two equal points
  const Case cases[] = {
      {"no table", GridDefinition(), true, 4, 513},
      {"three channels", GridDefinition(), false, 3, 513},
      {"count 31", GridDefinition(31), false, 4, 514},
      {"points out of order", unordered, false, 4, 514},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestLut lut(5, c.channels, InkNode);
    if (c.dropTable) lut.block.gridTableHandle = nullptr;
    HybridEngine engine;
    ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
    ASSERT_EQ(engine.Feed(StandardIdList()), 0);
    EXPECT_EQ(engine.Feed(c.grid), c.expected);
    for (const kohalf::MemorySlot &s : engine.h->slots) EXPECT_EQ(s.handle, nullptr);
  }
}

TEST(HybridColorTable, ShortGridDefinitionIsRefused) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  Bytes grid = GridDefinition();
  // Twenty bytes hold the header and at most 18 of the 32 points. Running out of data gives 768,
  // whereas complete but unusable contents give 514.
  grid.resize(20);
  EXPECT_EQ(engine.Feed(grid), 768);
}

TEST(HybridColorTable, TwoLevelMethodMakesEightNodesWithoutReadingTheResource) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({.method = 0, .inputFormat = 1, .colorInput = 1}), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(Bytes{}), 0);
  const HybridHalftoner &h = *engine.h;
  EXPECT_EQ(h.lut.gridCount1, 2);
  EXPECT_EQ(h.lut.axis3[1], 255);
  // Two points on each of three axes make 8 nodes, and four channels a node make 32 bytes.
  EXPECT_EQ(h.slots[0].size, 32);
  // The object's copy of the table description must now point at its own small table. The null
  // handle keeps it from referring to the caller's grid any longer.
  EXPECT_EQ(h.lut.gridTable, kohalf::LutTable(h));
  EXPECT_EQ(h.lut.gridTableHandle, nullptr);
  for (int node = 0; node < 8; ++node) {
    // The node number is read as three bits with the first axis highest. Node 5 is binary 101, so
    // r = 255, g = 0, b = 255, and its channels are at bytes 20 to 23.
    const int r = node & 4 ? 255 : 0, g = node & 2 ? 255 : 0, b = node & 1 ? 255 : 0;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(kohalf::LutTable(h)[node * 4 + k], InkNode(r, g, b, k));
  }
}

TEST(HybridRegrid, OntoTheSourceGridReproducesEveryNode) {
  // The sum wraps at 256, so neighbouring nodes do not lie on a straight line. Any weight given to
  // a neighbour would change the result, which a linear table could hide.
  TestLut lut(32, 4, [](int r, int g, int b, int k) {
    return static_cast<uint8_t>((r * 7 + g * 13 + b * 29 + k * 61) & 0xFF);
  });
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(GridDefinition()), 0);
  EXPECT_EQ(std::vector<uint8_t>(kohalf::LutTable(*engine.h), kohalf::LutTable(*engine.h) + lut.grid.size()),
            lut.grid);
}

TEST(HybridRegrid, InterpolatesInsideTheChosenTetrahedron) {
  // Source grid 0, 128, 255; channel 0 = 9 * (9 i1 + 3 i2 + i3), so every
  // node differs. New node (8, 4, 20) lies at levels 66, 33, 165: fractions
  // 66, 33, 37, the row f1 >= f3 > f2, weights 62, 29, 4, 33 at nodes
  // (0,0,1), (1,0,1), (1,0,2), (1,1,2): (62*9 + 29*90 + 4*99 + 33*126 + 64) >> 7.
  auto index = [](int level) { return level == 0 ? 0 : level == 128 ? 1 : 2; };
  // The largest node value is 9 * (18 + 6 + 2) = 234, so none wraps in a byte and all 27 stay
  // distinct.
  TestLut lut(3, 4, [&](int r, int g, int b, int k) {
    return static_cast<uint8_t>(k == 0 ? 9 * (9 * index(r) + 3 * index(g) + index(b)) : 0);
  });
  // The worked fractions depend on the middle point being 128: the first interval is then 128
  // wide, and the third coordinate has 165 - 128 = 37 out of 127. The weights are the steps
  // between the sorted fractions: 128 - 66, 66 - 37, 37 - 33 and 33, which add up to 128.
  ASSERT_EQ(lut.block.axis1[1], 128);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(GridDefinition()), 0);
  EXPECT_EQ(kohalf::LutTable(*engine.h)[((8 * 32 + 4) * 32 + 20) * 4], 60);
}

TEST(HybridRegrid, LinearTableStaysLinear) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams(kColor), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(GridDefinition()), 0);
  const uint8_t *table = kohalf::LutTable(*engine.h);
  // After step two the object's axis holds the 32 new points, so the expected ink is taken from
  // these levels and not from the five source points.
  const uint8_t *p = engine.h->lut.axis1;
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b)
      for (int c = 0; c < 32; ++c) {
        const uint8_t *node = table + ((a * 32 + b) * 32 + c) * 4;
        // Interpolating a linear table should give the line itself; the tolerance of 1 covers
        // rounding of the fractions and of the final shift.
        ASSERT_NEAR(node[0], 255 - p[a], 1);
        ASSERT_NEAR(node[1], 255 - p[b], 1);
        ASSERT_NEAR(node[2], 255 - p[c], 1);
      }
}

// Runs all three resource steps and exposes the tables of the third. The table member is declared
// before the engine so that it is destroyed after it, since the engine is created with a pointer
// to its block.
struct LevelTableSetup {
  TestLut lut{5, 4, InkNode};
  HybridEngine engine;
  StatusCode Run(const ParamsShape &shape, int32_t tone0, int32_t tone1, const Bytes &matrix) {
    lut.block.toneWords[0] = tone0;
    lut.block.toneWords[1] = tone1;
    return engine.Setup(MakeParams(shape), &lut.block, matrix);
  }
  const int16_t *DotValue() const { return kohalf::DotValue(*engine.h); }
  const int16_t *DotThreshold() const { return kohalf::DotThreshold(*engine.h); }
  const int16_t *DiffusionThreshold() const { return kohalf::DiffusionThreshold(*engine.h); }
};

TEST(HybridLevelTables, KnownValuesForA64By64Matrix) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run({.method = 1}, 250, 100, PermutationMatrix(64)), 0);
  // The ends of the dot value curve follow from the tone words: 255 * 250 / 100 = 637 at level 0,
  // and 255 * 100 / 100 = 255 at level 255.
  EXPECT_EQ(s.DotValue()[0], 637);
  EXPECT_EQ(s.DotValue()[128], 349);
  EXPECT_EQ(s.DotValue()[255], 255);
  EXPECT_EQ(s.DotThreshold()[1], 6);
  EXPECT_EQ(s.DotThreshold()[128], 1496);
  EXPECT_EQ(s.DotThreshold()[254], 4064);
  // Full ink needs a dot in each of the 64 * 64 = 4096 cells, so the threshold equals the cell
  // count.
  EXPECT_EQ(s.DotThreshold()[255], 4096);
  EXPECT_EQ(s.DiffusionThreshold()[0], 128);
  EXPECT_EQ(s.DiffusionThreshold()[1], 51);
  EXPECT_EQ(s.DiffusionThreshold()[10], 89);
  EXPECT_EQ(s.DiffusionThreshold()[128], 143);
  EXPECT_EQ(s.DiffusionThreshold()[254], 214);
  EXPECT_EQ(s.DiffusionThreshold()[255], 128);

  LevelTableSetup heavy;
  ASSERT_EQ(heavy.Run({.method = 1}, 500, 100, PermutationMatrix(64)), 0);
  // Doubling tone word 0 raises the value of a light dot to 255 * 500 / 100 = 1275. Each dot then
  // counts for more, and level 128 needs 1028 dots instead of 1496.
  EXPECT_EQ(heavy.DotValue()[0], 1275);
  EXPECT_EQ(heavy.DotThreshold()[128], 1028);
}

TEST(HybridLevelTables, FlatFieldsGetTheirThresholdInDotsPerTile) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run({.method = 3, .maxPixels = 64}, 250, 100, PermutationMatrix(64)), 0);
  std::vector<uint8_t> row(64);
  // The buffer is not cleared, neither here nor between rows, so the count is right only if each
  // call writes all 64 bits, zeros included.
  uint8_t out[8];
  for (int v = 0; v < 256; ++v) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(v));
    int dots = 0;
    for (uint32_t y = 0; y < 64; ++y) {
      ASSERT_EQ(s.engine.Band(row.data(), out, 0, 0, 64, 0, y), 0);
      dots += CountBits(out, 8);
    }
    // The permutation matrix holds each value from 0 to 4095 once. A threshold of T therefore
    // selects exactly T cells, and the dots over one full tile give the threshold back.
    ASSERT_EQ(dots, s.DotThreshold()[v]) << "level " << v;
  }
  EXPECT_EQ(s.DotThreshold()[255], 4096);  // full ink covers the tile
}

TEST(HybridLevelTables, ToneCurveIsFoldedIntoTheScreeningThresholds) {
  LevelTableSetup plain, folded;
  ASSERT_EQ(plain.Run({.method = 3}, 250, 100, PermutationMatrix(32)), 0);
  for (int i = 0; i < 256; ++i) folded.lut.block.grayToLastChannel[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(folded.Run({.method = 3}, 250, 100, PermutationMatrix(32)), 0);
  for (int j = 0; j < 256; ++j) {
    // With the curve 255 - j, entry j takes the threshold of level 255 - j: entry 0 gets that of
    // full ink. Screening then needs one lookup per pixel instead of two.
    ASSERT_EQ(folded.DotThreshold()[j], plain.DotThreshold()[255 - j]);
    ASSERT_EQ(kohalf::LevelCurve(*folded.engine.h)[j], plain.DotThreshold()[255 - j]);
  }
  // Diffusion methods keep the curve as levels.
  LevelTableSetup diffusion;
  for (int i = 0; i < 256; ++i) diffusion.lut.block.grayToLastChannel[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(diffusion.Run({.method = 1}, 250, 100, PermutationMatrix(32)), 0);
  EXPECT_EQ(kohalf::LevelCurve(*diffusion.engine.h)[0], 255);
  // Diffusion needs the level itself for its error sums, so the curve is applied separately and
  // the thresholds stay unfolded.
  EXPECT_EQ(diffusion.DotThreshold()[0], plain.DotThreshold()[0]);
}

TEST(HybridLevelTables, LargeMatrixWithFullInkSaturatesInsteadOfWrapping) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run({.method = 1}, 250, 100, RandomMatrix(255, 255, 3)), 0);
  // 255 * 255 cells is more than a signed 16-bit threshold can hold, so the top entries must stop
  // at 32767.
  EXPECT_EQ(s.engine.h->matrixCells, 65025);
  EXPECT_EQ(s.DotThreshold()[255], 32767);  // 65025 would wrap to -511
  EXPECT_EQ(s.DotThreshold()[254], 32767);
  EXPECT_GT(s.DotThreshold()[100], 0);
}

TEST(HybridLevelTables, ColorInputThreeDoublesTheDotValueRoom) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run({.method = 1, .inputFormat = 1, .colorInput = 3}, 250, 100, PermutationMatrix(16)), 0);
  const HybridHalftoner &h = *s.engine.h;
  // Dot values get 512 entries of two bytes instead of 256, which is 1024 bytes; two tables of 512
  // bytes follow at offsets 1024 and 1536 in the same block.
  EXPECT_EQ(h.slots[7].size, 2048);
  EXPECT_EQ(static_cast<uint8_t *>(h.slots[8].data), static_cast<uint8_t *>(h.slots[7].data) + 1024);
  EXPECT_EQ(static_cast<uint8_t *>(h.slots[9].data), static_cast<uint8_t *>(h.slots[7].data) + 1536);
  // Only the first 256 entries are computed; the added half must be cleared, not left as
  // allocated.
  for (int i = 256; i < 512; ++i) ASSERT_EQ(kohalf::DotValue(h)[i], 0);
  EXPECT_EQ(static_cast<uint8_t *>(h.slots[6].data),
            static_cast<uint8_t *>(h.slots[5].data) + h.slots[5].size - 512);
}

TEST(HybridLevelTables, GridIndexPlacesEveryComponent) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run(kColor, 250, 100, PermutationMatrix(16)), 0);
  const kohalf::GridIndexEntry *g = kohalf::GridIndex(*s.engine.h);
  const uint8_t *p = s.engine.h->lut.axis1;
  EXPECT_EQ(p[1], 8);
  EXPECT_EQ(g[0].index, 0);
  EXPECT_EQ(g[0].fraction, 255);
  EXPECT_EQ(g[1].index, 0);
  // The fraction is the weight of the lower point, scaled to 255. Value 1 lies between points 0
  // and 8, so it gets 7 * 255 / 8 = 223, and a value exactly on a point gets 255.
  EXPECT_EQ(g[1].fraction, (8 - 1) * 255 / 8);
  EXPECT_EQ(g[8].index, 1);
  EXPECT_EQ(g[8].fraction, 255);
  EXPECT_EQ(g[255].index, 31);
  EXPECT_EQ(g[255].fraction, 255);
  // Below 255 the index stays under 31, so index + 1 is still a point of the axis. Only 255 itself
  // reaches 31, with its full weight there.
  for (int v = 0; v < 255; ++v) ASSERT_LT(g[v].index, 31) << v;
}

TEST(HybridLevelTables, GridIndexWalkStaysInsideTheAxis) {
  // Single-plane objects build the index from the table's own axis, which is
  // not checked: 32 points ending below 255, or a first point above 0, leave
  // the values the walk cannot place at zero instead of reading past the axis.
  LevelTableSetup s;
  // The axis covers 5 to 36 only. Value 5 is its first point and 36 its last, while 0 to 4 and 37
  // to 255 have no interval to fall into.
  for (int i = 0; i < 32; ++i) s.lut.block.axis1[i] = static_cast<uint8_t>(5 + i);
  ASSERT_EQ(s.Run({.method = 1}, 250, 100, PermutationMatrix(8)), 0);
  const kohalf::GridIndexEntry *g = kohalf::GridIndex(*s.engine.h);
  EXPECT_EQ(g[0].index, 0);
  EXPECT_EQ(g[0].fraction, 0);
  EXPECT_EQ(g[5].fraction, 255);
  EXPECT_EQ(g[36].index, 31);
  EXPECT_EQ(g[37].fraction, 0);
  EXPECT_EQ(g[255].fraction, 0);
}

TEST(HybridFilterLimits, ByResolutionClassAndToneWord) {
  struct Case {
    int32_t x, y, method, tone;
    int32_t limits[4];
  };
  const Case cases[] = {
      {720, 720, 1, 250, {32, 9, 4, 2}},     {720, 720, 3, 500, {55, 22, 8, 3}},
      {1440, 720, 1, 350, {35, 18, 6, 3}},   {1440, 720, 3, 250, {56, 22, 11, 4}},
      {1440, 720, 5, 500, {60, 32, 14, 7}},  {720, 360, 1, 350, {59, 27, 12, 5}},
      {360, 720, 1, 500, {63, 39, 14, 3}},   {360, 720, 0, 250, {40, 23, 6, 1}},
  };
  // The resolution classes are finer here than for the matrix choice: 1440 by 720 and 720 by 360
  // share the wide matrix, yet with method 1 and tone word 350 their first limits are 35 and 59.
  for (const Case &c : cases) {
    LevelTableSetup s;
    ASSERT_EQ(s.Run({.method = c.method, .resolutionX = c.x, .resolutionY = c.y}, c.tone, 100,
                    PermutationMatrix(8)), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.engine.h->filterLimit[k], c.limits[k]) << c.x << "x" << c.y;
  }
}

TEST(HybridMatrixStep, RefusalsAndWhatTheyLeave) {
  struct Case {
    const char *name;
    ParamsShape shape;
    int32_t tone0, tone1;
    Bytes matrix;
    StatusCode expected;
    // Matrix size and length are checked before the allocation, resolution and tone words after
    // it, so the refusals differ in what they leave in the slots.
    bool tablesBuilt;  // slots 5..9 allocated (and kept) by the refused call
  };
  Bytes truncated = PermutationMatrix(8);
  // An 8 by 8 matrix needs 128 bytes for its two-byte elements alone, so 40 bytes end inside the
  // elements.
  truncated.resize(40);
  const Case cases[] = {
      {"no resolution class", {.resolutionX = 720, .resolutionY = 500}, 250, 100, PermutationMatrix(8), 513, true},
      {"unknown tone word", {}, 300, 100, PermutationMatrix(8), 768, true},
      {"tone word 1 of 0", {}, 250, 0, PermutationMatrix(8), 768, true},
      {"tone word 1 too large", {}, 250, 12851, PermutationMatrix(8), 768, true},
      {"width 0", {}, 250, 100, MatrixResource(0, 8, {}), 768, false},
      {"height 0", {}, 250, 100, MatrixResource(8, 0, {}), 768, false},
      {"truncated", {}, 250, 100, truncated, 768, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LevelTableSetup s;
    EXPECT_EQ(s.Run(c.shape, c.tone0, c.tone1, c.matrix), c.expected);
    const HybridHalftoner &h = *s.engine.h;
    EXPECT_NE(h.slots[0].handle, nullptr);  // earlier steps are kept
    EXPECT_EQ(h.slots[5].handle != nullptr, c.tablesBuilt);
    EXPECT_EQ(h.slots[7].handle != nullptr, c.tablesBuilt);
    uint8_t level = 0, out = 0;
    // Kept slots do not make the object usable: band calls return 512 until the third step has
    // succeeded.
    EXPECT_EQ(s.engine.Band(&level, &out, 0, 0, 1, 0, 0), 512);
  }
  LevelTableSetup largest;
  EXPECT_EQ(largest.Run({}, 250, 12850, PermutationMatrix(8)), 0);
  // 12850 is the last tone word that fits: 255 * 12850 / 100 = 32767, while 12851 would give
  // 32770, too large for 16 bits.
  EXPECT_EQ(largest.DotValue()[255], 32767);
}

TEST(HybridMatrixStep, ElementSizeByteBelowTwoStillHoldsTheMatrix) {
  // With the size byte taken as it stands, a 0 or 1 would have the copy run
  // over dotThreshold and past the block (the address sanitizer build sees it).
  for (uint8_t elementBytes : {0, 1}) {
    Bytes matrix = PermutationMatrix(16);
    matrix[2] = elementBytes;
    LevelTableSetup s;
    ASSERT_EQ(s.Run({}, 250, 100, matrix), 0);
    // The room is two bytes for each of the 256 cells, whatever the size byte says, plus 512 bytes
    // for the dot thresholds placed behind the matrix.
    EXPECT_EQ(s.engine.h->slots[5].size, 2 * 256 + 512);
    // The last cell is the one lost first if the room were short. Its value is 262912 % 256 = 0.
    EXPECT_EQ(kohalf::DitherMatrix(*s.engine.h)[255], (255 * 1031 + 7) % 256);
    EXPECT_EQ(s.DotThreshold()[255], 256);
  }
}

TEST(HybridMatrixStep, FourthCallChangesNothingButTheStep) {
  LevelTableSetup s;
  ASSERT_EQ(s.Run({}, 250, 100, PermutationMatrix(8)), 0);
  int32_t next = 99;
  EXPECT_EQ(s.engine.Feed(PermutationMatrix(8), &next), 768);
  EXPECT_EQ(next, 99);
  // The step counter moves on even though the call is refused; readiness is kept apart from it, so
  // the finished tables remain in use.
  EXPECT_EQ(s.engine.h->resourceStep, 4);
  uint8_t level = 200, out = 0;
  EXPECT_EQ(s.engine.Band(&level, &out, 0, 0, 1, 0, 0), 0);  // still ready
}

TEST(HybridMatrixStep, LastStepAsksForNothingMore) {
  TestLut lut(5, 4, InkNode);
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  ASSERT_EQ(engine.Feed(StandardIdList()), 0);
  ASSERT_EQ(engine.Feed(GridDefinition()), 0);
  int32_t next = 0;
  // Negative elements must survive the copy as signed 16-bit values, and a matrix need not be
  // square.
  EXPECT_EQ(engine.Feed(MatrixResource(2, 1, {-5, 7}), &next), 0);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(engine.h->matrixWidth, 2);
  EXPECT_EQ(engine.h->matrixCells, 2);
  EXPECT_EQ(kohalf::DitherMatrix(*engine.h)[0], -5);
  EXPECT_EQ(kohalf::DitherMatrix(*engine.h)[1], 7);
}

}  // namespace
