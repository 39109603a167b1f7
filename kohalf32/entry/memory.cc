// memory.cc: movable memory over the C heap, with the test-only fault
// injection counter of KOHALF_FAULT_INJECTION builds.
#include "kohalf32/entry/memory.h"

#include <cstdlib>

#include "kohalf32/entry/status.h"

#if defined(KOHALF_FAULT_INJECTION)
#include <atomic>
#endif

namespace kohalf {
namespace {

#if defined(KOHALF_FAULT_INJECTION)
// The module's only mutable globals, present in fault-injection builds
// only: the countdown to the next forced failure (-1: none) and the number
// of live blocks.
std::atomic<int32_t> failCountdown{-1};
std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> lockCountdown{-1};
std::atomic<int32_t> unlockCountdown{-1};
std::atomic<int32_t> freeCountdown{-1};
// Blocks kept by a forced MemFree failure, for MemReleaseFailedFrees.
constexpr int kKeptCapacity = 64;
std::atomic<void *> keptBlocks[kKeptCapacity];

// Counts one call down; true when it is the call the countdown asked to
// fail (the countdown then rests at -1).
bool ForcedFailure(std::atomic<int32_t> &countdown) {
  int32_t current = countdown.load();
  while (current >= 0) {
    if (countdown.compare_exchange_weak(current, current - 1)) return current == 0;
  }
  return false;
}
#endif

}  // namespace

MemHandle MemAlloc(uint32_t size, bool zeroFill) {
#if defined(KOHALF_FAULT_INJECTION)
  if (ForcedFailure(failCountdown)) return nullptr;
#endif
  const size_t bytes = size == 0 ? 1 : size;
  void *block = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
#if defined(KOHALF_FAULT_INJECTION)
  if (block != nullptr) liveBlocks.fetch_add(1);
#endif
  return block;
}

void *MemLock(MemHandle handle) {
#if defined(KOHALF_FAULT_INJECTION)
  if (handle != nullptr && ForcedFailure(lockCountdown)) return nullptr;
#endif
  return handle;
}

int32_t MemUnlock(void *address) {
#if defined(KOHALF_FAULT_INJECTION)
  if (address != nullptr && ForcedFailure(unlockCountdown)) return 1;
#endif
  return address == nullptr ? 1 : 0;
}

MemHandle MemFree(MemHandle handle) {
  if (handle == nullptr) return nullptr;
#if defined(KOHALF_FAULT_INJECTION)
  if (ForcedFailure(freeCountdown)) {
    for (auto &slot : keptBlocks) {
      void *expected = nullptr;
      if (slot.compare_exchange_strong(expected, handle)) break;
    }
    return handle;
  }
  for (auto &slot : keptBlocks) {
    void *expected = handle;
    if (slot.compare_exchange_strong(expected, nullptr)) break;
  }
#endif
  std::free(handle);
#if defined(KOHALF_FAULT_INJECTION)
  liveBlocks.fetch_sub(1);
#endif
  return nullptr;
}

StatusCode MemAllocLocked(uint32_t size, bool zeroFill, MemHandle *handle, void **address) {
  MemHandle block = MemAlloc(size, zeroFill);
  if (block == nullptr) return kStatusNoMemory;
  void *locked = MemLock(block);
  if (locked == nullptr) {
    (void)MemFree(block);
    return kStatusLockFailed;
  }
  *handle = block;
  *address = locked;
  return kStatusOk;
}

#if defined(KOHALF_FAULT_INJECTION)
void MemFailNext(MemFault fault, int32_t skip) {
  switch (fault) {
    case MemFault::kLock: lockCountdown.store(skip); break;
    case MemFault::kUnlock: unlockCountdown.store(skip); break;
    case MemFault::kFree: freeCountdown.store(skip); break;
  }
}

int32_t MemReleaseFailedFrees() {
  int32_t released = 0;
  for (auto &slot : keptBlocks) {
    if (void *block = slot.exchange(nullptr)) {
      std::free(block);
      liveBlocks.fetch_sub(1);
      ++released;
    }
  }
  return released;
}
#endif

}  // namespace kohalf

#if defined(KOHALF_FAULT_INJECTION)
extern "C" {
KOHALF32_EXPORT void MemFailAfter(int32_t count) {
  kohalf::failCountdown.store(count < 0 ? -1 : count);
}
KOHALF32_EXPORT int32_t MemLiveBlocks(void) { return kohalf::liveBlocks.load(); }
}
#endif
