// block_slots.h: a table of twenty owned blocks with their sizes, kept inside
// the object that owns them (the threshold-matrix halftoner).
#ifndef KOHALF32_ENTRY_BLOCK_SLOTS_H_
#define KOHALF32_ENTRY_BLOCK_SLOTS_H_

#include <cstdint>

#include "kohalf32.h"

namespace kohalf {

inline constexpr int kBlockSlotCount = 20;

// Slots are used in index order: a new block takes the lowest free slot. A
// null address marks a free slot; a zero-filled owner starts with an empty
// table.
struct BlockSlots {
  void *blocks[kBlockSlotCount];
  uint32_t blockSizes[kBlockSlotCount];
};

// A new block in the lowest free slot, or null. With no free slot nothing is
// allocated. When MemAlloc fails every recorded block is released (lowest
// slot first) and its slot freed; the sizes keep their old values.
void *BlockSlotsAlloc(BlockSlots &slots, uint32_t size, bool zeroFill);

// MemLock(handle); on failure every occupied slot is unlocked in index order
// and null returned.
void *BlockSlotsLock(BlockSlots &slots, MemHandle handle);

// Clears the owner's `blocksLocked` flag and returns MemUnlock(address).
int32_t BlockSlotsUnlock(uint8_t &blocksLocked, void *address);

// Unlocks every occupied slot in index order; 256 at the first failure.
[[nodiscard]] StatusCode BlockSlotsUnlockAll(BlockSlots &slots);

// Releases every occupied slot in index order, zeroing its address and size
// after each success; 256 at the first failure, which leaves that slot and
// the later ones recorded.
[[nodiscard]] StatusCode BlockSlotsFreeAll(BlockSlots &slots);

// Copies `count` bytes, the last byte first and the first byte last.
void CopyBytesBackward(void *destination, const void *source, uint32_t count);

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_BLOCK_SLOTS_H_
