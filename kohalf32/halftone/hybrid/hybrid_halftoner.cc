// hybrid_halftoner.cc: creation and deletion of the hybrid halftoner and the
// operations on its twenty memory slots.
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"

#include <cstring>

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace kohalf {

// The data pointer and size are recorded only once both allocation and lock have succeeded. The
// slot must own no block on entry, because its handle is overwritten without a release.
StatusCode HybridSlotAllocate(HybridHalftoner &h, int slot, uint32_t size, bool zeroFill) {
  MemorySlot &s = h.slots[slot];
  s.handle = MemAlloc(size, zeroFill);
  if (s.handle == nullptr) return kStatusNoMemory;
  void *locked = MemLock(s.handle);
  if (locked == nullptr) {
    (void)MemFree(s.handle);
    s.handle = nullptr;
    return kStatusLockFailed;
  }
  s.data = locked;
  s.size = static_cast<int32_t>(size);
  return kStatusOk;
}

// The null handle makes HybridSlotsReleaseAll pass over this slot, so the shared block is freed
// once, through the slot that owns it.
void HybridSlotCarve(HybridHalftoner &h, int slot, void *data, int32_t size) {
  MemorySlot &s = h.slots[slot];
  s.data = data;
  s.size = size;
  s.handle = nullptr;
}

// Slots unlocked before a failure have null data, so a repeated call skips them and resumes at the
// one that failed.
StatusCode HybridSlotsReleaseAll(HybridHalftoner &h) {
  for (MemorySlot &s : h.slots) {
    if (s.handle == nullptr || s.data == nullptr) continue;
    if (MemUnlock(s.data) != 0) return kStatusUnlockFailed;
    s.data = nullptr;
  }
  StatusCode result = kStatusOk;
  for (MemorySlot &s : h.slots) {
    if (s.handle == nullptr) continue;
    // MemFree returns null on success. The handle is cleared either way, so a later call does not
    // free it twice.
    if (MemFree(s.handle) != nullptr) result = kStatusFreeFailed;
    s.handle = nullptr;
  }
  return result;
}

StatusCode HybridHalftonerNew(const HalftoneParams *params, LutBlock *lut, void *reserved,
                              int32_t *nextResourceId, void **halftoner) {
  if (reserved != nullptr) return kStatusBadParameters515;
  if (params == nullptr) return kStatusBadParameters;
  if (lut == nullptr) return kStatusBadParameters514;
  if (nextResourceId == nullptr || halftoner == nullptr) return kStatusGeneralFailure;
  *nextResourceId = lut->firstHalftoneResourceId;

  // Zero fill leaves every slot empty, as HybridSlotsReleaseAll needs, and ready at 0.
  MemHandle handle = MemAlloc(sizeof(HybridHalftoner), true);
  if (handle == nullptr) return kStatusNoMemory;
  auto *h = static_cast<HybridHalftoner *>(MemLock(handle));
  if (h == nullptr) {
    (void)MemFree(handle);
    return kStatusLockFailed;
  }
  *halftoner = h;
  h->selfHandle = handle;
  std::memcpy(&h->params, params, sizeof(HalftoneParams));
  // A shallow copy: gridTable still points at the caller's table until the color table step
  // replaces it.
  std::memcpy(&h->lut, lut, sizeof(LutBlock));
  h->lastRow = 0;
  h->lastEnd = 0;
  h->resourceStep = 0;

  // Exactly one of the two being zero: the record contradicts itself. The
  // object stays allocated (the caller deletes it) but never becomes ready.
  if ((params->inputFormat == 0) != (params->colorInput == 0)) {
    // For example, inputFormat 0 with colorInput 3 ends here; the flag stops the third resource
    // step from setting ready.
    h->failed = 1;
    return kStatusBadParameters;
  }
  return kStatusOk;
}

StatusCode HybridHalftonerDelete(void *halftoner) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  auto *h = static_cast<HybridHalftoner *>(halftoner);
  const StatusCode released = HybridSlotsReleaseAll(*h);
  if (released != kStatusOk) return released;
  // Copied out first, since the object must not be read once its own block is unlocked.
  MemHandle self = h->selfHandle;
  if (MemUnlock(h) != 0) return kStatusUnlockFailed;
  if (MemFree(self) != nullptr) return kStatusFreeFailed;
  return kStatusOk;
}

}  // namespace kohalf
