// matrix_object.h: the MatrixHalftoner record, its screen selection and the
// source-count rules shared by creation, color preparation and the kernels.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_OBJECT_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_OBJECT_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/block_slots.h"
#include "kohalf32/halftone/band_args.h"

namespace kohalf {

struct MatrixHalftoner;
struct ResourceRequestList;

// Points per axis of the regridded color table and their input levels:
// round(k * 255 / 24), halves rounded up.
inline constexpr int32_t kMatrixGridCount = 25;
inline constexpr int32_t kMatrixGridValues[kMatrixGridCount] = {
    0,   11,  21,  32,  43,  53,  64,  74,  85,  96,  106, 117, 128,
    138, 149, 159, 170, 181, 191, 202, 213, 223, 234, 244, 255};

inline constexpr int32_t kScreenTableId = 300;
inline constexpr uint32_t kCoverageLimitBytes = 768;
inline constexpr uint32_t kGridIndexBytes = 512;
inline constexpr uint32_t kPrimaryPatternBytes = 32;

// What the screen line for the object's selector says; 0 = no such matrix.
struct ScreenSelection {
  int32_t kernelType;
  int16_t coverageMatrixId;
  int16_t colorDitherMatrixId;
  int16_t thresholdMatrixId;
  int16_t ditherColumnOffset;
};

// One threshold matrix: element (r, c) at data[r * width + c]. A null `data`
// means the matrix has not arrived; width and height are then 0.
struct MatrixPlane {
  const uint8_t *data;
  uint16_t width;
  uint16_t height;
};

// A kernel halftones `entries` (the caller's source or the band buffer)
// into the planes the band arguments name. The object is ready and every
// matrix the kernel reads is present.
using MatrixKernel = void (*)(const MatrixHalftoner &halftoner, const uint8_t *entries,
                              const BandArgs &args);

// One zero-filled block; `params` comes first so that the halftone front can
// read `method` from it. Every buffer is known by its handle and by the
// pointer its last lock gave; the pointers are valid while `blocksLocked`
// is 1 or while the step that locked the handle runs.
struct MatrixHalftoner {
  HalftoneParams params;
  MemHandle selfHandle;
  uint8_t blocksLocked;
  // 1 once a Set resource call has failed and released every buffer: the
  // handles and pointers below are then null and only Delete is useful.
  uint8_t buffersReleased;
  // 1 once the resource sequence is complete and every matrix that the
  // kernel and color preparation read has arrived; band calls need it.
  uint8_t bandReady;
  int32_t selector;
  int32_t channelOffset[3];
  int32_t pixelStride;
  MatrixPlane colorDitherMatrix;
  MatrixPlane thresholdMatrix;
  MatrixPlane coverageMatrix;
  uint8_t *lutCopy;
  uint8_t gridCount;
  uint8_t *primaryPattern;
  uint8_t *coverageLimit;
  uint8_t *bandBuffer;
  MatrixKernel kernel;
  uint16_t inkLevel;
  uint16_t totalInk;
  uint8_t *gridIndex;  // 256 pairs {cell, fraction}
  MemHandle colorDitherHandle;
  MemHandle thresholdHandle;
  MemHandle coverageHandle;
  MemHandle bandBufferHandle;
  MemHandle coverageLimitHandle;
  MemHandle selectionHandle;
  MemHandle primaryPatternHandle;
  MemHandle lutCopyHandle;
  MemHandle gridIndexHandle;
  BlockSlots blockSlots;
  int32_t currentRequest;
  ResourceRequestList *requests;
  ScreenSelection *selection;
};

// Source pixels that feed `dots` output dots for pixelRepeat r: n for r 0,
// n / (r + 1) for r > 0 (unsigned, truncating), 2n for r < 0.
inline uint32_t MatrixSourceCount(int32_t pixelRepeat, uint32_t dots) {
  if (pixelRepeat == 0) return dots;
  if (pixelRepeat > 0) return dots / (static_cast<uint32_t>(pixelRepeat) + 1u);
  return 2u * dots;
}

// Output dots per source entry: r + 1 taken as 16 bits for r >= 0, 1 for
// r < 0.
inline uint32_t MatrixDotsPerPixel(int32_t pixelRepeat) {
  if (pixelRepeat < 0) return 1;
  return static_cast<uint16_t>(static_cast<uint32_t>(pixelRepeat) + 1u);
}

// True when band calls run color preparation (inputFormat other than 0, 4).
inline bool MatrixUsesColorPreparation(const HalftoneParams &params) {
  return params.inputFormat != 0 && params.inputFormat != 4;
}

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_OBJECT_H_
