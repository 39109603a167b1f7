// hybrid_object.h: the HybridHalftoner object, its twenty memory slots and
// the accessors through which the resource steps and the kernels reach them.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_OBJECT_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_OBJECT_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/forms.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/band_args.h"

namespace kohalf {

struct HybridHalftoner;

// One table or buffer of the engine. A slot with a handle owns its block; a
// slot without one (carved) describes a stretch inside another slot's block
// and is never released by itself. An empty slot is all zero.
struct MemorySlot {
  int32_t size;
  void *data;
  MemHandle handle;
};

inline constexpr int kHybridSlotCount = 20;

// Slot assignments.
inline constexpr int kSlotLutTable = 0;       // lutTable (color) or levelCurve (single plane)
inline constexpr int kSlotErrorLine0 = 1;     // errorLine[0..3] in slots 1..4
inline constexpr int kSlotDitherMatrix = 5;   // ditherMatrix; its block also holds slot 6
inline constexpr int kSlotDotThreshold = 6;   // last 512 bytes of slot 5's block
inline constexpr int kSlotDotValue = 7;       // dotValue; its block also holds slots 8, 9
inline constexpr int kSlotDiffusionThreshold = 8;
inline constexpr int kSlotGridIndex = 9;

// Every error line keeps this many spare cells ahead of column 0 (and at
// least as many behind the last column), so that the widest filter (21
// cells left, 23 right) needs no bounds check.
inline constexpr int kErrorLineSpare = 30;

// The kernels of the band call; the choice depends on the params only and is
// made once, when the object becomes ready (HybridKernelChoice).
enum class HybridKernel : int32_t {
  kNone = 0,
  kColorScreenDiffusion,  // method 3, color, variant 0 or 2
  kColorScreen,           // method 3, color, other variant
  kTwoLevelColor,         // method 0, color
  kSingleScreen,          // method 0 or 3, single plane
  kTall,                  // color table kernels, by resolution class
  kFineAlternate,
  kFine,
  kStandardAlternate,
  kStandard,
  kSingleTall,            // single-plane diffusion kernels
  kSingleFine,
  kSingleStandard,
};

// One accepted band call (the checks made by the dispatcher) of a kernel,
// in one instance: filter set, source step, table mode and form fixed.
using HybridBandRun = StatusCode (*)(HybridHalftoner &h, const BandArgs &args);

// What the band call runs, made once from the params and the form.
struct HybridBandRoutine {
  HybridBandRun run;
  // Single-plane kernels refuse a band call's reserved pointer.
  bool singlePlane;
};

// The object: one zero-filled block, locked for its whole life. `params`
// stays the first field: the halftone front reads `method` from it.
struct HybridHalftoner {
  HalftoneParams params;
  int16_t resourceIds[16];  // still to fetch, ended by -1
  LutBlock lut;             // copy of the creation's block; grid replaced by step 2
  MemorySlot slots[kHybridSlotCount];
  int32_t errorLineCount;   // 0, 1 or 4
  int32_t lastRow;          // row of the previous accepted band call
  int32_t lastEnd;          // startX + pixelCount of that call
  int32_t resourceStep;     // Set resource calls received so far
  MemHandle selfHandle;
  int32_t matrixWidth, matrixHeight, matrixCells;
  int32_t filterLimit[4];   // descending tone limits of the diffusion filters
  // Lifecycle beyond the counted steps: band calls run only when `ready` is
  // set (step 3 succeeded and no step or the creation failed before);
  // `failed` remembers a refused creation or Set resource call for good.
  int32_t ready;
  int32_t failed;
  // Set with `ready`: the kernel and the routine the band call runs.
  HybridKernel kernel;
  HybridBandRoutine band;
};

// Grid-index entry: the lower node of a component value and that node's
// weight on a 0..255 scale (255: the value lies on the node).
struct GridIndexEntry {
  uint8_t index;
  uint8_t fraction;
};

inline uint8_t *LutTable(const HybridHalftoner &h) {
  return static_cast<uint8_t *>(h.slots[kSlotLutTable].data);
}
inline int16_t *LevelCurve(const HybridHalftoner &h) {
  return static_cast<int16_t *>(h.slots[kSlotLutTable].data);
}
// Cell of column x is ErrorLine(h, k)[kErrorLineSpare + x].
inline int16_t *ErrorLine(const HybridHalftoner &h, int k) {
  return static_cast<int16_t *>(h.slots[kSlotErrorLine0 + k].data);
}
inline int16_t *DitherMatrix(const HybridHalftoner &h) {
  return static_cast<int16_t *>(h.slots[kSlotDitherMatrix].data);
}
inline int16_t *DotThreshold(const HybridHalftoner &h) {
  return static_cast<int16_t *>(h.slots[kSlotDotThreshold].data);
}
inline int16_t *DotValue(const HybridHalftoner &h) {
  return static_cast<int16_t *>(h.slots[kSlotDotValue].data);
}
inline int16_t *DiffusionThreshold(const HybridHalftoner &h) {
  return static_cast<int16_t *>(h.slots[kSlotDiffusionThreshold].data);
}
inline GridIndexEntry *GridIndex(const HybridHalftoner &h) {
  return static_cast<GridIndexEntry *>(h.slots[kSlotGridIndex].data);
}

// Slot operations. Allocate: 0, or 257 (slot untouched but its handle left
// null) or 258 (block released, handle null). Carve: a stretch of another
// slot's block. ReleaseAll: first unlocks every slot with a handle and data
// (259 at the first failure, before anything is freed; data becomes null
// after each success), then frees every slot with a handle (260 when one
// fails, the pass going on); carved slots keep their data pointer.
[[nodiscard]] StatusCode HybridSlotAllocate(HybridHalftoner &h, int slot, uint32_t size,
                                            bool zeroFill);
void HybridSlotCarve(HybridHalftoner &h, int slot, void *data, int32_t size);
[[nodiscard]] StatusCode HybridSlotsReleaseAll(HybridHalftoner &h);

// The kernel that the band call runs for these params.
HybridKernel HybridKernelChoice(const HalftoneParams &params);

// The band routine of these params' kernel in `form` (the plain form where
// `form` is not built). The object stores HybridBandRoutineFor(params,
// BestForm())
// when it becomes ready; tests take each form that runs here.
HybridBandRoutine HybridBandRoutineFor(const HalftoneParams &params, Form form);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_OBJECT_H_
