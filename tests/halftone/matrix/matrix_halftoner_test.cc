// matrix_halftoner_test.cc: creation, resource sequence, matrix resources,
// failure rules and deletion of the matrix halftoner.
#include <cstring>

#include "kohalf32/entry/memory.h"
#include "kohalf32/halftone/matrix/matrix_request_list.h"
#include "matrix_test_support.h"
#include "testing/fault_injection.h"

namespace {

using kohalf::MatrixHalftoner;
using matrix_testing::Bytes;
using matrix_testing::CornerLut;
using matrix_testing::Engine;
using matrix_testing::kInkJob;
using matrix_testing::kRgbJob;
using matrix_testing::MakeParams;
using matrix_testing::MatrixResource;
using matrix_testing::NodeLut;
using matrix_testing::RampMatrix;
using matrix_testing::ScreenTable;

// Selector 5, kernel type 2, all three matrices, no column offset.
std::map<int32_t, Bytes> FullResources() {
  return {{300, ScreenTable({"5 2 301 302 303 0 "})},
          {301, RampMatrix()},
          {302, MatrixResource(4, 4, [](int r, int c) { return static_cast<uint8_t>(r * 64 + c * 16); })},
          {303, RampMatrix()}};
}

TEST(MatrixHalftonerNew, RefusesNullArguments) {
  auto lut = CornerLut();
  const HalftoneParams params = kRgbJob;
  int32_t next = 0;
  void *object = nullptr;
  const int before = MemLiveBlocks();
  EXPECT_EQ(kohalf::MatrixHalftonerNew(nullptr, &lut->lut, nullptr, &next, &object), 256);
  EXPECT_EQ(kohalf::MatrixHalftonerNew(&params, nullptr, nullptr, &next, &object), 256);
  EXPECT_EQ(kohalf::MatrixHalftonerNew(&params, &lut->lut, nullptr, nullptr, &object), 256);
  EXPECT_EQ(kohalf::MatrixHalftonerNew(&params, &lut->lut, nullptr, &next, nullptr), 256);
  EXPECT_EQ(MemLiveBlocks(), before);
  EXPECT_EQ(lut->lut.gridCount1, 2);  // not regridded
}

// A table of other than four channels would be misread by the four-byte
// node copy; a table without a grid cannot be resampled. Both are refused
// before the caller's block is changed.
TEST(MatrixHalftonerNew, RefusesTablesItCannotCopy) {
  for (int32_t channels : {1, 3, 5}) {
    auto lut = CornerLut(channels);
    Engine engine;
    EXPECT_EQ(engine.New(kRgbJob, lut->lut), 256) << channels;
    EXPECT_EQ(lut->lut.gridCount1, 2);
  }
  auto lut = CornerLut();
  (void)kohalf::MemFree(lut->lut.gridTableHandle);
  lut->lut.gridTableHandle = nullptr;
  lut->lut.gridTable = nullptr;
  Engine engine;
  EXPECT_EQ(engine.New(kRgbJob, lut->lut), 256);
}

TEST(MatrixHalftonerNew, RegridsTheCallersTableAndCopiesIt) {
  auto lut = CornerLut();
  lut->lut.engineWords[0] = 0x10000 + 200;  // low 16 bits kept
  lut->lut.engineWords[2] = 0x20000 + 300;
  lut->lut.firstHalftoneResourceId = 17;
  Engine engine;
  ASSERT_EQ(engine.New(kRgbJob, lut->lut), 0);
  EXPECT_EQ(engine.next, 300);
  const MatrixHalftoner &h = engine.Object();
  EXPECT_EQ(h.params.method, 2);
  EXPECT_EQ(h.currentRequest, 300);
  EXPECT_EQ(h.blocksLocked, 0);
  EXPECT_EQ(h.gridCount, 25);
  EXPECT_EQ(h.inkLevel, 200);
  EXPECT_EQ(h.totalInk, 300);
  EXPECT_EQ(h.selector, 17);
  ASSERT_EQ(lut->lut.gridCount1, 25);
  ASSERT_EQ(lut->lut.gridCount3, 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(lut->lut.axis2[i], kohalf::kMatrixGridValues[i]);
  EXPECT_EQ(std::memcmp(h.lutCopy, lut->lut.gridTable, 25 * 25 * 25 * 4), 0);
  // Corner (0, 0, 0) of the two-point table is full ink, node (24, 24, 24)
  // none; node (12, 12, 12) at level 128 is interpolated on the diagonal.
  EXPECT_EQ(h.lutCopy[0], 255);
  EXPECT_EQ(h.lutCopy[(25 * 25 * 25 - 1) * 4 + 3], 0);
  EXPECT_EQ(h.lutCopy[((12 * 25 + 12) * 25 + 12) * 4], 255 * 127 / 255);
}

TEST(MatrixHalftonerNew, FailedRegridFailsCreation) {
  auto lut = CornerLut();
  const int before = MemLiveBlocks();
  Engine engine;
  {
    kohalf_testing::FailAllocationAfter failure(0);  // the regrid's table
    EXPECT_EQ(engine.New(kRgbJob, lut->lut), 256);
  }
  EXPECT_EQ(engine.object, nullptr);
  EXPECT_EQ(lut->lut.gridCount1, 2);
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(MatrixHalftonerNew, ChannelLayoutFollowsInputFormat) {
  struct Case {
    int32_t inputFormat;
    int32_t offsets[3];
    int32_t stride;
  };
  const Case cases[] = {{0, {0, 0, 0}, 1}, {1, {0, 1, 2}, 3}, {2, {2, 1, 0}, 3},
                        {3, {1, 2, 3}, 4}, {4, {0, 1, 2}, 4}, {5, {0, 0, 0}, 0},
                        {-1, {0, 0, 0}, 0}};
  for (const Case &c : cases) {
    auto lut = CornerLut();
    Engine engine;
    ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = c.inputFormat, .colorInput = 1,
                                     .maxPixels = 4800}), lut->lut), 0);
    const MatrixHalftoner &h = engine.Object();
    EXPECT_EQ(h.pixelStride, c.stride) << c.inputFormat;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h.channelOffset[k], c.offsets[k]) << c.inputFormat;
  }
}

// The band buffer holds four bytes per source pixel of maxPixels dots.
TEST(MatrixHalftonerNew, BandBufferFollowsPixelRepeat) {
  const struct {
    int32_t pixelRepeat;
    uint32_t bytes;
  } cases[] = {{0, 4 * 100}, {1, 4 * 50}, {2, 4 * 33}, {-1, 8 * 100}, {-7, 8 * 100}};
  for (const auto &c : cases) {
    auto lut = CornerLut();
    Engine engine;
    ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = 3, .colorInput = 1,
                                     .pixelRepeat = c.pixelRepeat, .maxPixels = 100}), lut->lut), 0);
    const MatrixHalftoner &h = engine.Object();
    // Slots in creation order: selection, band buffer, lutCopy.
    EXPECT_EQ(h.blockSlots.blocks[1], h.bandBufferHandle);
    EXPECT_EQ(h.blockSlots.blockSizes[1], c.bytes) << c.pixelRepeat;
  }
  EXPECT_EQ(kohalf::MatrixDotsPerPixel(0), 1u);
  EXPECT_EQ(kohalf::MatrixDotsPerPixel(3), 4u);
  EXPECT_EQ(kohalf::MatrixDotsPerPixel(-1), 1u);
  EXPECT_EQ(kohalf::MatrixDotsPerPixel(65535), 0u);  // r + 1 taken as 16 bits
}

TEST(MatrixHalftonerSequence, AsksForTheNamedMatricesInOrderSkippingZeros) {
  const struct {
    const char *line;
    std::vector<int32_t> asked;
  } cases[] = {
      {"5 2 301 302 303 0 ", {301, 302, 303, -1}},
      {"5 2 0 399 301 0 ", {399, 301, -1}},
      {"5 2 310 0 0 0 ", {310, -1}},
      {"5 2 0 0 0 0 ", {-1}},  // finished by the first call
  };
  for (const auto &c : cases) {
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(kRgbJob, lut->lut), 0);
    ASSERT_EQ(engine.Feed(ScreenTable({c.line})), 0) << c.line;
    std::vector<int32_t> asked{engine.next};
    while (engine.next != -1) {
      ASSERT_EQ(engine.Feed(RampMatrix()), 0);
      asked.push_back(engine.next);
    }
    EXPECT_EQ(asked, c.asked) << c.line;
  }
}

// 300 named as a matrix hands the matrix bytes to the screen-table handler,
// the first registered for that identifier; they hold no screen line.
TEST(MatrixHalftonerSequence, ScreenTableIdentifierAsAMatrix) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 0 0 300 0 "})), 0);
  EXPECT_EQ(engine.next, 300);
  EXPECT_EQ(engine.Feed(RampMatrix()), 768);
  EXPECT_EQ(engine.next, -1);
}

TEST(MatrixHalftonerSequence, AllZeroIdentifiersFinishAtOnceButCannotBand) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 0 0 0 0 "})), 0);
  EXPECT_EQ(engine.next, -1);
  uint8_t source[16] = {};
  uint8_t planes[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  EXPECT_EQ(engine.Band(source, planes, 1, 0, 4, 0, 0), 256);
  for (uint8_t byte : planes) EXPECT_EQ(byte, 0xA5);
}

TEST(MatrixHalftonerSequence, MatrixSizeByte255MeansTwoHundredFiftySix) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 0 0 303 0 "})), 0);
  const Bytes matrix = MatrixResource(255, 2, [](int r, int c) { return static_cast<uint8_t>(r + c); });
  ASSERT_EQ(matrix.size(), 2u + 512u);
  ASSERT_EQ(engine.Feed(matrix), 0);
  EXPECT_EQ(engine.next, -1);
  const MatrixHalftoner &h = engine.Object();
  EXPECT_EQ(h.thresholdMatrix.width, 256);
  EXPECT_EQ(h.thresholdMatrix.height, 2);
  EXPECT_EQ(std::memcmp(h.thresholdMatrix.data, matrix.data() + 2, 512), 0);
}

// A size byte 0 is refused on arrival (no band could index such a matrix);
// a sized resource shorter than its size bytes say is refused with 768.
TEST(MatrixHalftonerSequence, RefusesEmptyAndShortMatrices) {
  const struct {
    Bytes matrix;
    StatusCode status;
  } cases[] = {
      {Bytes{0, 4}, 256},
      {Bytes{4, 0}, 256},
      {Bytes{4}, 768},
      {Bytes{2, 2, 1, 2, 3}, 768},
      {Bytes{255, 1, 7}, 768},
  };
  for (const auto &c : cases) {
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
    ASSERT_EQ(engine.Feed(ScreenTable({"5 2 0 0 303 0 "})), 0);
    EXPECT_EQ(engine.Feed(c.matrix), c.status);
    EXPECT_EQ(engine.next, -1);
  }
}

TEST(MatrixHalftonerSequence, UnboundedCallTrustsTheMatrix) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 0 0 303 0 "})), 0);
  const Bytes matrix = RampMatrix();
  ASSERT_EQ(kohalf::MatrixHalftonerSetResource(
                engine.object, kohalf::ByteReader::Unbounded(matrix.data()), &engine.next),
            0);
  EXPECT_EQ(engine.next, -1);
}

TEST(MatrixHalftonerSequence, SetResourceAfterTheLastKeepsTheObjectUsable) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Sequence(FullResources()), 0);
  engine.next = 7;
  EXPECT_EQ(engine.Feed(RampMatrix()), 512);
  EXPECT_EQ(engine.next, -1);
  const uint8_t source[4] = {0, 0, 0, 255};  // K 255: black wherever t <= 255
  uint8_t planes[4] = {};
  ASSERT_EQ(engine.Band(source, planes, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(planes[3], 0x80);
}

// A failed step releases every buffer and answers -1; after it band calls
// and further Set resource calls touch nothing, and Delete still works.
TEST(MatrixHalftonerSequence, FailedStepReleasesEverything) {
  auto lut = NodeLut();
  const int before = MemLiveBlocks();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 301 302 303 0 "})), 0);
  ASSERT_EQ(engine.Feed(RampMatrix()), 0);
  EXPECT_EQ(engine.Feed(Bytes{0, 0}), 256);
  EXPECT_EQ(engine.next, -1);
  const MatrixHalftoner &h = engine.Object();
  EXPECT_EQ(h.currentRequest, 302);  // left as it was
  for (void *block : h.blockSlots.blocks) EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemLiveBlocks(), before + 2);  // the object and its request list

  uint8_t source[4] = {};
  uint8_t planes[4] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(engine.Band(source, planes, 1, 0, 1, 0, 0), 256);
  EXPECT_EQ(planes[0], 0x11);
  EXPECT_EQ(engine.Feed(RampMatrix()), 512);
  EXPECT_EQ(engine.next, -1);
  EXPECT_EQ(engine.Delete(), 0);
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(MatrixHalftonerBand, RefusedBeforeTheSequenceCompletes) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  uint8_t source[4] = {};
  uint8_t planes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(engine.Band(source, planes, 1, 3, 1, 0, 0), 256);
  ASSERT_EQ(engine.Feed(ScreenTable({"5 2 301 302 303 0 "})), 0);
  EXPECT_EQ(engine.Band(source, planes, 1, 3, 1, 0, 0), 256);
  EXPECT_EQ(planes[0], 0x5A);
  EXPECT_EQ(kohalf::MatrixHalftonerBand(nullptr, kohalf::BandArgs{}), 256);
}

// Band calls need the threshold matrix always, the color-dither matrix with
// color preparation and the coverage matrix for kernel types 3 and 5; a
// missing one (not named, or named twice so that one never arrives) fails
// the call, which writes nothing.
TEST(MatrixHalftonerBand, RefusedWhenAMatrixItReadsIsMissing) {
  const struct {
    int32_t inputFormat;
    const char *line;
  } cases[] = {
      {4, "5 2 301 302 0 0 "},    // no threshold matrix
      {3, "5 2 0 0 303 0 "},      // color preparation without dither matrix
      {4, "5 3 0 302 303 0 "},    // coverage kernel without coverage matrix
      {4, "5 5 0 0 303 0 "},      // light coverage kernel likewise
      {3, "5 2 0 303 303 0 "},    // the threshold handler never runs
  };
  for (const auto &c : cases) {
    auto lut = NodeLut();
    Engine engine;
    ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = c.inputFormat, .colorInput = 1,
                                     .maxPixels = 4800}), lut->lut), 0);
    ASSERT_EQ(engine.Feed(ScreenTable({c.line})), 0);
    while (engine.next != -1) ASSERT_EQ(engine.Feed(RampMatrix()), 0);
    uint8_t source[8] = {};
    uint8_t planes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(engine.Band(source, planes, 1, 0, 2, 0, 0), 256) << c.line;
    for (uint8_t byte : planes) EXPECT_EQ(byte, 0x5A) << c.line;
  }
}

TEST(MatrixHalftonerBand, LocksOnceAndReportsALockFailure) {
  auto lut = NodeLut();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  ASSERT_EQ(engine.Sequence(FullResources()), 0);
  const uint8_t source[4] = {0, 0, 0, 255};
  uint8_t planes[4] = {};
  kohalf::MemFailNext(kohalf::MemFault::kLock, 2);  // the third buffer
  EXPECT_EQ(engine.Band(source, planes, 1, 0, 1, 0, 0), 256);
  EXPECT_EQ(engine.Object().blocksLocked, 0);
  EXPECT_EQ(planes[3], 0);
  ASSERT_EQ(engine.Band(source, planes, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(engine.Object().blocksLocked, 1);
  EXPECT_EQ(planes[3], 0x80);
  // Locked once: a later call does not lock again, so a lock fault armed
  // now stays pending.
  kohalf::MemFailNext(kohalf::MemFault::kLock, 0);
  planes[3] = 0;
  ASSERT_EQ(engine.Band(source, planes, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(planes[3], 0x80);
  EXPECT_EQ(kohalf::MemLock(planes), nullptr);  // consumes the pending fault
}

TEST(MatrixHalftonerDelete, NullAndSlotFailures) {
  EXPECT_EQ(kohalf::MatrixHalftonerDelete(nullptr), 256);
  auto lut = NodeLut();
  const int before = MemLiveBlocks();
  Engine engine;
  ASSERT_EQ(engine.New(kInkJob, lut->lut), 0);
  kohalf::MemFailNext(kohalf::MemFault::kFree, 1);  // the second slot
  EXPECT_EQ(kohalf::MatrixHalftonerDelete(engine.object), 256);
  EXPECT_EQ(engine.Delete(), 0);  // the rest is released by a second call
  EXPECT_EQ(MemLiveBlocks(), before);
}

// Every allocation of a whole object life failing once: creation and the
// Set resource calls answer 256, nothing is left behind.
TEST(MatrixHalftonerMemory, EveryAllocationFailingOnce) {
  auto lut = NodeLut();
  const std::map<int32_t, Bytes> resources = FullResources();
  const int allocations = kohalf_testing::SweepAllocationFailures([&](int) {
    Engine engine;
    const StatusCode created = engine.New(kRgbJob, lut->lut);
    if (created != 0) {
      EXPECT_EQ(created, 256);
      EXPECT_EQ(engine.object, nullptr);
      return false;
    }
    const StatusCode fed = engine.Sequence(resources);
    if (fed != 0) {
      EXPECT_EQ(fed, 256);
      EXPECT_EQ(engine.next, -1);
      EXPECT_EQ(engine.Delete(), 0);
      return false;
    }
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t planes[4] = {};
    EXPECT_EQ(engine.Band(source, planes, 1, 0, 2, 0, 0), 0);
    EXPECT_EQ(engine.Delete(), 0);
    return true;
  });
  // Regrid, object, selection, request list, band buffer, lutCopy,
  // coverageLimit, gridIndex, primaryPattern and three matrices.
  EXPECT_EQ(allocations, 12);
}

// Every lock of a whole object life failing once: creation and the Set
// resource calls answer 256, a band call 256 (and the next one works),
// nothing is left behind.
TEST(MatrixHalftonerMemory, EveryLockFailingOnce) {
  auto lut = NodeLut();
  const std::map<int32_t, Bytes> resources = FullResources();
  const int before = MemLiveBlocks();
  bool finished = false;
  for (int k = 0; k < 100 && !finished; ++k) {
    Engine engine;
    kohalf::MemFailNext(kohalf::MemFault::kLock, k);
    const StatusCode created = engine.New(kRgbJob, lut->lut);
    if (created != 0) {
      EXPECT_EQ(created, 256) << k;
    } else if (const StatusCode fed = engine.Sequence(resources); fed != 0) {
      EXPECT_EQ(fed, 256) << k;
      EXPECT_EQ(engine.next, -1);
    } else {
      const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      uint8_t planes[4] = {};
      const StatusCode banded = engine.Band(source, planes, 1, 0, 2, 0, 0);
      if (banded != 0) {
        EXPECT_EQ(banded, 256) << k;
        EXPECT_EQ(engine.Band(source, planes, 1, 0, 2, 0, 0), 0) << k;
      } else {
        finished = true;  // the armed fault was never reached
      }
    }
    kohalf::MemFailNext(kohalf::MemFault::kLock, -1);
    EXPECT_EQ(engine.Delete(), 0) << k;
    EXPECT_EQ(MemLiveBlocks(), before) << k;
    EXPECT_EQ(lut->lut.gridTable, lut->lut.gridTableHandle) << k;
  }
  EXPECT_TRUE(finished);
}

// The public entry points reach the engine for method 2.
TEST(MatrixHalftonerEntry, DrivenThroughTheHalftoneEntryPoints) {
  auto lut = NodeLut();
  HalftoneParams params = kInkJob;
  int32_t next = 0;
  void *object = nullptr;
  ASSERT_EQ(HalftoneNewThk(&params, nullptr, &lut->lut, nullptr, &next, &object), 0);
  const std::map<int32_t, Bytes> resources = FullResources();
  while (next != -1) {
    const Bytes &bytes = resources.at(next);
    ASSERT_EQ(HalftoneSetResourceSizedThk(object, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                          &next),
              0);
  }
  const uint8_t source[4] = {0, 0, 0, 255};
  uint8_t planes[4] = {};
  ASSERT_EQ(HalftoneThk(object, source, planes, 1, 0, 1, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(planes[3], 0x80);
  EXPECT_EQ(HalftoneDeleteThk(object), 0);
}

}  // namespace
