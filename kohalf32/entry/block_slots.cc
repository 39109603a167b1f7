// block_slots.cc: the twenty-slot block table.
#include "kohalf32/entry/block_slots.h"

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

// Releases every recorded block, lowest slot first, and frees its slot.
void ReleaseRecorded(BlockSlots &slots) {
  // Iterating by reference lets the null written below reach the table itself, so a released block
  // cannot be freed a second time.
  for (void *&block : slots.blocks) {
    if (block != nullptr) {
      (void)MemFree(block);
      block = nullptr;
    }
  }
}

}  // namespace

// After a failed allocation the handles returned by earlier calls are dead too, so the owner must
// drop its copies of them. A full table leaves them valid, although the result is null in both
// cases.
void *BlockSlotsAlloc(BlockSlots &slots, uint32_t size, bool zeroFill) {
  int slot = 0;
  while (slot < kBlockSlotCount && slots.blocks[slot] != nullptr) ++slot;
  if (slot == kBlockSlotCount) return nullptr;
  MemHandle block = MemAlloc(size, zeroFill);
  if (block == nullptr) {
    ReleaseRecorded(slots);
    return nullptr;
  }
  slots.blocks[slot] = block;
  slots.blockSizes[slot] = size;
  return block;
}

void *BlockSlotsLock(BlockSlots &slots, MemHandle handle) {
  void *address = MemLock(handle);
  // The blocks stay allocated and recorded here; only their locks are given up.
  if (address == nullptr) {
    for (void *block : slots.blocks) {
      if (block != nullptr) (void)MemUnlock(block);
    }
  }
  return address;
}

int32_t BlockSlotsUnlock(uint8_t &blocksLocked, void *address) {
  blocksLocked = 0;
  return MemUnlock(address);
}

StatusCode BlockSlotsUnlockAll(BlockSlots &slots) {
  for (void *block : slots.blocks) {
    if (block != nullptr && MemUnlock(block) != 0) return kStatusGeneralFailure;
  }
  return kStatusOk;
}

StatusCode BlockSlotsFreeAll(BlockSlots &slots) {
  for (int slot = 0; slot < kBlockSlotCount; ++slot) {
    if (slots.blocks[slot] == nullptr) continue;
    // MemFree returns null on success and the handle itself on failure, so a non-null result means
    // the block still exists.
    if (MemFree(slots.blocks[slot]) != nullptr) return kStatusGeneralFailure;
    slots.blocks[slot] = nullptr;
    slots.blockSizes[slot] = 0;
  }
  return kStatusOk;
}

// Going from the end keeps an overlapping copy intact when the destination is the higher address:
// moving 3 bytes up by one writes to[2] before from[2] is overwritten by to[1].
void CopyBytesBackward(void *destination, const void *source, uint32_t count) {
  auto *to = static_cast<uint8_t *>(destination);
  const auto *from = static_cast<const uint8_t *>(source);
  for (uint32_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
}

}  // namespace kohalf
