// memory_test.cc: movable memory, the block table and the status codes.
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32/entry/block_slots.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"
#include "testing/fault_injection.h"

namespace kohalf {
namespace {

using kohalf_testing::FailAllocationAfter;

// Checks movable memory blocks, the table that records up to twenty of them, the status codes and
// a backward byte copy. A block's handle is also its address, so locking returns the same pointer.
// Failure paths are reached by arming a fault just before the call that should meet it. Leaks are
// found by comparing the live block count with its value at the start, so blocks held elsewhere do
// not matter.
TEST(Memory, BlockIsItsHandleLockedForItsWholeLife) {
  const int before = MemLiveBlocks();
  MemHandle block = MemAlloc(64, true);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemLiveBlocks(), before + 1);
  EXPECT_EQ(MemLock(block), block);
  EXPECT_EQ(MemLock(block), block);
  EXPECT_EQ(MemUnlock(block), 0);
  EXPECT_EQ(MemUnlock(block), 0);
  // The bytes are read after both unlocks because the block stays addressable until it is freed.
  // The true passed to MemAlloc asked for zeroed memory.
  const auto *bytes = static_cast<const uint8_t *>(block);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(MemFree(block), nullptr);
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(Memory, NullHandlesFailLockAndUnlockButFreeIsANoOp) {
  EXPECT_EQ(MemLock(nullptr), nullptr);
  // Unlock reports success with 0 and failure with a nonzero value, while MemFree reports success
  // with a null handle.
  EXPECT_NE(MemUnlock(nullptr), 0);
  EXPECT_EQ(MemFree(nullptr), nullptr);
}

TEST(Memory, FailAfterCountsSuccessesAndFailsOnce) {
  const int before = MemLiveBlocks();
  std::vector<MemHandle> blocks;
  {
    // Two allocations succeed, the third fails and the fourth succeeds again, because the fault is
    // used up by one failure.
    FailAllocationAfter failure(2);
    blocks.push_back(MemAlloc(8, false));
    blocks.push_back(MemAlloc(8, false));
    EXPECT_EQ(MemAlloc(8, false), nullptr);
    blocks.push_back(MemAlloc(8, false));
  }
  for (MemHandle b : blocks) {
    EXPECT_NE(b, nullptr);
    (void)MemFree(b);
  }
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(Memory, AllocLockedReportsEachFailure) {
  MemHandle handle = nullptr;
  void *address = nullptr;
  {
    FailAllocationAfter failure(0);
    EXPECT_EQ(MemAllocLocked(16, false, &handle, &address), kStatusNoMemory);
  }
  const int before = MemLiveBlocks();
  // Here the allocation itself succeeds and the lock fails, so the function must free the block it
  // has just obtained.
  MemFailNext(MemFault::kLock);
  EXPECT_EQ(MemAllocLocked(16, false, &handle, &address), kStatusLockFailed);
  EXPECT_EQ(MemLiveBlocks(), before) << "a block that cannot be locked is released";
  ASSERT_EQ(MemAllocLocked(16, false, &handle, &address), kStatusOk);
  EXPECT_EQ(handle, address);
  (void)MemFree(handle);
}

TEST(StatusCodes, EveryCodeFitsInASigned16BitWord) {
  // The codes are listed by hand, so a new one is covered only once it is added here.
  for (StatusCode code : {kStatusOk, kStatusGeneralFailure, kStatusNoMemory, kStatusLockFailed,
                          kStatusUnlockFailed, kStatusFreeFailed, kStatusNotNow,
                          kStatusBadParameters, kStatusBadParameters514, kStatusBadParameters515,
                          kStatusOutsideRow, kStatusBandFlagRefused, kStatusBandPointerRefused,
                          kStatusNoUsableEntry}) {
    // A code above 32767 would change in the cast: 40000 would become -25536.
    EXPECT_EQ(static_cast<int16_t>(code), code);
    EXPECT_STRNE(KohalfStatusMeaning(code), "unknown status");
  }
}

class BlockSlotsTest : public ::testing::Test {
 protected:
  // Runs after each test in the fixture, so a test must leave every slot either null or holding a
  // live block.
  void TearDown() override { EXPECT_EQ(BlockSlotsFreeAll(slots_), kStatusOk); }
  BlockSlots slots_{};
};

TEST_F(BlockSlotsTest, TwentyBlocksFillTheSlotsInOrderAndTheNextAllocatesNothing) {
  const int before = MemLiveBlocks();
  for (uint32_t i = 0; i < 20; ++i) {
    // The sizes run from 10 to 29, all different, so a size recorded in the wrong slot would show.
    void *block = BlockSlotsAlloc(slots_, 10 + i, i % 2 == 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(slots_.blocks[i], block);
    EXPECT_EQ(slots_.blockSizes[i], 10 + i);
  }
  EXPECT_EQ(BlockSlotsAlloc(slots_, 4, false), nullptr);
  // The count is still twenty above the start, so the refused call did not allocate a block and
  // then drop it.
  EXPECT_EQ(MemLiveBlocks(), before + 20);
  // A freed slot is the next one taken.
  (void)MemFree(slots_.blocks[5]);
  // MemFree knows nothing of the table, so the slot must be cleared by hand. Otherwise it would
  // still count as taken and be freed again at teardown.
  slots_.blocks[5] = nullptr;
  EXPECT_EQ(BlockSlotsAlloc(slots_, 4, false), slots_.blocks[5]);
}

TEST_F(BlockSlotsTest, AFailedAllocationReleasesEveryRecordedBlock) {
  const int before = MemLiveBlocks();
  for (int i = 0; i < 3; ++i) ASSERT_NE(BlockSlotsAlloc(slots_, 32, false), nullptr);
  {
    FailAllocationAfter failure(0);
    EXPECT_EQ(BlockSlotsAlloc(slots_, 32, false), nullptr);
  }
  EXPECT_EQ(MemLiveBlocks(), before);
  for (void *block : slots_.blocks) EXPECT_EQ(block, nullptr);
  // A null pointer marks a slot as empty, not its size, so a stale size may remain here.
  // BlockSlotsFreeAll clears both.
  EXPECT_EQ(slots_.blockSizes[2], 32u) << "sizes keep their old values";
}

TEST_F(BlockSlotsTest, FreeAllEmptiesTheTable) {
  for (int i = 0; i < 4; ++i) ASSERT_NE(BlockSlotsAlloc(slots_, 8, false), nullptr);
  ASSERT_EQ(BlockSlotsFreeAll(slots_), kStatusOk);
  for (int i = 0; i < kBlockSlotCount; ++i) {
    EXPECT_EQ(slots_.blocks[i], nullptr);
    EXPECT_EQ(slots_.blockSizes[i], 0u);
  }
}

TEST_F(BlockSlotsTest, FreeAllStopsAtTheFirstFailureKeepingThatSlotAndTheLaterOnes) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(BlockSlotsAlloc(slots_, 8, false), nullptr);
  void *second = slots_.blocks[1];
  void *third = slots_.blocks[2];
  // The second argument is the number of frees that succeed before the failing one.
  MemFailNext(MemFault::kFree, 1);  // slot 0 is released, slot 1 fails
  EXPECT_EQ(BlockSlotsFreeAll(slots_), kStatusGeneralFailure);
  EXPECT_EQ(slots_.blocks[0], nullptr);
  EXPECT_EQ(slots_.blockSizes[0], 0u);
  // The failed block keeps its pointer and size, so it is not lost: the fault is used up by then,
  // and teardown frees slots 1 and 2.
  EXPECT_EQ(slots_.blocks[1], second);
  EXPECT_EQ(slots_.blockSizes[1], 8u);
  EXPECT_EQ(slots_.blocks[2], third);
}

TEST_F(BlockSlotsTest, LockAndUnlock) {
  void *block = BlockSlotsAlloc(slots_, 8, false);
  EXPECT_EQ(BlockSlotsLock(slots_, block), block);
  MemFailNext(MemFault::kLock);
  EXPECT_EQ(BlockSlotsLock(slots_, block), nullptr);
  // The count of locked blocks belongs to the caller and is passed by reference; a successful
  // unlock lowers it from 1 to 0.
  uint8_t blocksLocked = 1;
  EXPECT_EQ(BlockSlotsUnlock(blocksLocked, block), 0);
  EXPECT_EQ(blocksLocked, 0);
  EXPECT_EQ(BlockSlotsUnlockAll(slots_), kStatusOk);
  MemFailNext(MemFault::kUnlock);
  EXPECT_EQ(BlockSlotsUnlockAll(slots_), kStatusGeneralFailure);
}

TEST(CopyBytesBackward, CopiesLastByteFirstSoAnOverlapToTheRightIsSafe) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source and destination share four bytes. Copying from the front would overwrite bytes 2 and 3
  // before they were read and give 1, 2, 1, 2, 1, 2, 1, 2.
  CopyBytesBackward(bytes + 2, bytes, 6);
  const uint8_t expected[8] = {1, 2, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  // A count of zero writes nothing, so the earlier result must still stand.
  CopyBytesBackward(bytes, bytes + 4, 0);
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

}  // namespace
}  // namespace kohalf
