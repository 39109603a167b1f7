// hybrid_object_test.cc: creation checks, slots, deletion and allocation
// failures of the hybrid halftoner.
#include <cstring>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"
#include "kohalf32/entry/memory.h"
#include "testing/fault_injection.h"

namespace {

using namespace hybrid_testing;
using kohalf::HybridHalftoner;

TEST(HybridNew, ChecksInOrderAndStoresTheFirstIdentifier) {
  TestLut lut(5, 4, InkNode);
  HalftoneParams params = MakeParams({});
  int dummy = 0;
  int32_t next = 0;
  void *object = nullptr;
  // The reserved argument is checked before the record, the record before the table.
  EXPECT_EQ(kohalf::HybridHalftonerNew(nullptr, nullptr, &dummy, &next, &object), 515);
  EXPECT_EQ(kohalf::HybridHalftonerNew(nullptr, &lut.block, nullptr, &next, &object), 513);
  EXPECT_EQ(kohalf::HybridHalftonerNew(&params, nullptr, nullptr, &next, &object), 514);
  EXPECT_EQ(object, nullptr);

  HybridEngine engine;
  ASSERT_EQ(engine.Create(params, &lut.block, &next), 0);
  EXPECT_EQ(next, kListId);
  EXPECT_EQ(std::memcmp(&engine.h->params, &params, sizeof params), 0);
  EXPECT_EQ(engine.h->lut.gridTable, lut.block.gridTable);
  EXPECT_EQ(engine.h->selfHandle, static_cast<void *>(engine.h));
  for (const kohalf::MemorySlot &s : engine.h->slots) EXPECT_EQ(s.handle, nullptr);
}

TEST(HybridNew, DisagreeingFormatsKeepTheObjectButNeverMakeItReady) {
  TestLut lut(5, 4, InkNode);
  for (const ParamsShape shape : {ParamsShape{.inputFormat = 4, .colorInput = 0},
                                ParamsShape{.inputFormat = 0, .colorInput = 1}}) {
    HybridEngine engine;
    const int before = MemLiveBlocks();
    EXPECT_EQ(engine.Create(MakeParams(shape), &lut.block), 513);
    ASSERT_NE(engine.h, nullptr);
    // Even a complete resource sequence leaves the band call refused.
    (void)engine.Feed(StandardIdList());
    (void)engine.Feed(GridDefinition());
    (void)engine.Feed(PermutationMatrix(8));
    uint8_t level = 10, out = 0;
    EXPECT_EQ(engine.Band(&level, &out, 0, 0, 1, 0, 0), 512);
    EXPECT_EQ(kohalf::HybridHalftonerDelete(engine.h), 0);
    engine.h = nullptr;
    EXPECT_EQ(MemLiveBlocks(), before);
  }
}

TEST(HybridNew, IdentifierIsStoredEvenWhenTheObjectCannotBeAllocated) {
  TestLut lut(5, 4, InkNode);
  HalftoneParams params = MakeParams({});
  int32_t next = 0;
  void *object = nullptr;
  {
    kohalf_testing::FailAllocationAfter failure(0);
    EXPECT_EQ(kohalf::HybridHalftonerNew(&params, &lut.block, nullptr, &next, &object), 257);
  }
  EXPECT_EQ(next, kListId);
  EXPECT_EQ(object, nullptr);
}

TEST(HybridDelete, StraightAfterNewReleasesOnlyTheObject) {
  TestLut lut(5, 4, InkNode);
  const int before = MemLiveBlocks();
  HybridEngine engine;
  ASSERT_EQ(engine.Create(MakeParams({}), &lut.block), 0);
  EXPECT_EQ(MemLiveBlocks(), before + 1);
  EXPECT_EQ(kohalf::HybridHalftonerDelete(engine.h), 0);
  engine.h = nullptr;
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(HybridSlots, ReleaseFreesOwnedBlocksAndKeepsCarvedPointers) {
  HybridHalftoner h{};
  const int before = MemLiveBlocks();
  ASSERT_EQ(kohalf::HybridSlotAllocate(h, 1, 64, true), 0);
  auto *block = static_cast<uint8_t *>(h.slots[1].data);
  kohalf::HybridSlotCarve(h, 2, block + 32, 32);
  ASSERT_EQ(kohalf::HybridSlotAllocate(h, 7, 16, false), 0);
  EXPECT_EQ(h.slots[1].size, 64);
  EXPECT_EQ(h.slots[2].handle, nullptr);
  EXPECT_EQ(MemLiveBlocks(), before + 2);
  EXPECT_EQ(kohalf::HybridSlotsReleaseAll(h), 0);
  EXPECT_EQ(MemLiveBlocks(), before);
  EXPECT_EQ(h.slots[1].handle, nullptr);
  EXPECT_EQ(h.slots[1].data, nullptr);
  EXPECT_EQ(h.slots[7].handle, nullptr);
  EXPECT_EQ(h.slots[2].data, block + 32);  // carved: never released, pointer kept
}

TEST(HybridSlots, FailedAllocationLeavesTheHandleNull) {
  HybridHalftoner h{};
  kohalf_testing::FailAllocationAfter failure(0);
  EXPECT_EQ(kohalf::HybridSlotAllocate(h, 5, 100, false), 257);
  EXPECT_EQ(h.slots[5].handle, nullptr);
  EXPECT_EQ(h.slots[5].data, nullptr);
}

// Every allocation of creation and the three resource steps fails once, for
// the layouts that allocate differently: each failure is reported as 257 by
// the call that met it and nothing is left after Delete.
TEST(HybridAllocationFailures, EveryAllocationFailsOnceWithoutLeaks) {
  struct Case {
    const char *name;
    ParamsShape shape;
    int expectedAllocations;
  };
  const Case cases[] = {
      // object, 1 error line, level curve, matrix block, level block
      {"single plane diffusion", {.method = 1}, 5},
      // object, matrix block, level block (no error line, level curve)
      {"single plane screening", {.method = 3}, 4},
      // object, one shared block of 4 lines, table, matrix, levels
      {"color shared lines", {.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 4800}, 5},
      // object, four separate lines, table, matrix, levels
      {"color separate lines", {.method = 1, .inputFormat = 1, .colorInput = 3, .maxPixels = 9000}, 8},
      // object, table of 8 nodes, matrix, levels (plain screening: no line)
      {"two level", {.method = 0, .variant = 1, .inputFormat = 1, .colorInput = 1}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestLut lut(9, 4, InkNode);
    const HalftoneParams params = MakeParams(c.shape);
    const int allocations = kohalf_testing::SweepAllocationFailures([&](int k) {
      HybridEngine engine;
      StatusCode status = engine.Create(params, &lut.block);
      if (status == 0) status = engine.Feed(StandardIdList());
      if (status == 0) status = engine.Feed(GridDefinition());
      if (status == 0) status = engine.Feed(PermutationMatrix(16));
      if (status == 0) return true;
      EXPECT_EQ(status, 257) << "allocation " << k;
      // A failed step has released every slot already; Delete frees the object.
      if (engine.h != nullptr) {
        for (const kohalf::MemorySlot &slot : engine.h->slots) EXPECT_EQ(slot.handle, nullptr);
      }
      return false;
    });
    EXPECT_EQ(allocations, c.expectedAllocations);
  }
}

}  // namespace
