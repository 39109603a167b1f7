// memory.h: movable memory blocks, the module's only source of memory.
//
// A block is allocated and locked at once, so its address is fixed from
// allocation to release and its MemHandle is that address. Locking and
// unlocking are kept as operations (callers check them and report 258 and
// 259), but with this memory source they fail only for a null handle.
#ifndef KOHALF32_ENTRY_MEMORY_H_
#define KOHALF32_ENTRY_MEMORY_H_

#include <cstdint>

#include "kohalf32.h"

namespace kohalf {

// A new block of `size` bytes (zero-filled when `zeroFill`), or null when the
// memory cannot be had. A size of 0 still yields a distinct block.
MemHandle MemAlloc(uint32_t size, bool zeroFill);

// The address of the block; null only for a null handle.
void *MemLock(MemHandle handle);

// 0 on success; non-zero (failure) only for a null address.
int32_t MemUnlock(void *address);

// Releases the block; null on success. A null handle is a no-op that
// succeeds. The handle is invalid afterwards.
MemHandle MemFree(MemHandle handle);

// Allocates and locks a block as the entry points' discipline asks:
// kStatusNoMemory when MemAlloc fails, kStatusLockFailed (block released)
// when MemLock fails. On success *handle and *address name the block.
[[nodiscard]] StatusCode MemAllocLocked(uint32_t size, bool zeroFill, MemHandle *handle,
                                        void **address);

#if defined(KOHALF_FAULT_INJECTION)
// Test-only controls of fault-injection builds: after `skip` more
// successful calls, the next MemLock of a valid handle returns null, the
// next MemUnlock of a valid address fails, or the next MemFree of a valid
// handle fails and keeps the block. Each arms one failure.
enum class MemFault { kLock, kUnlock, kFree };
void MemFailNext(MemFault fault, int32_t skip = 0);
// Releases the blocks whose MemFree was made to fail and that no object
// still names (a failed release of a temporary buffer), so leak checkers
// stay quiet; returns how many.
int32_t MemReleaseFailedFrees();
#endif

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_MEMORY_H_
