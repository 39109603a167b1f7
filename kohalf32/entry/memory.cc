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

// True when this allocation is the one MemFailAfter asked to fail.
bool ForcedFailure() {
  int32_t current = failCountdown.load();
  while (current >= 0) {
    if (failCountdown.compare_exchange_weak(current, current - 1)) return current == 0;
  }
  return false;
}
#endif

}  // namespace

MemHandle MemAlloc(uint32_t size, bool zeroFill) {
#if defined(KOHALF_FAULT_INJECTION)
  if (ForcedFailure()) return nullptr;
#endif
  const size_t bytes = size == 0 ? 1 : size;
  void *block = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
#if defined(KOHALF_FAULT_INJECTION)
  if (block != nullptr) liveBlocks.fetch_add(1);
#endif
  return block;
}

void *MemLock(MemHandle handle) { return handle; }

int32_t MemUnlock(void *address) { return address == nullptr ? 1 : 0; }

MemHandle MemFree(MemHandle handle) {
  if (handle == nullptr) return nullptr;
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

}  // namespace kohalf

#if defined(KOHALF_FAULT_INJECTION)
extern "C" {
KOHALF32_EXPORT void MemFailAfter(int32_t count) {
  kohalf::failCountdown.store(count < 0 ? -1 : count);
}
KOHALF32_EXPORT int32_t MemLiveBlocks(void) { return kohalf::liveBlocks.load(); }
}
#endif
