// matrix_halftoner.cc: creation, resource sequence, band call and deletion
// of the threshold-matrix halftoning engine.
#include "kohalf32/halftone/matrix/matrix_halftoner.h"

#include <type_traits>

#include "kohalf32/color/lut_interp.h"
#include "kohalf32/entry/block_slots.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/matrix/matrix_color_prep.h"
#include "kohalf32/halftone/matrix/matrix_object.h"
#include "kohalf32/halftone/matrix/matrix_request_list.h"
#include "kohalf32/halftone/matrix/matrix_screen_table.h"

namespace kohalf {
namespace {

// Bytes per node of the copied color table: the four inks.
constexpr int32_t kInkChannels = 4;

struct ChannelLayout {
  int32_t offset[3];
  int32_t stride;
};

// Component offsets and pixel stride by inputFormat 0..4; any other value
// takes the last row (stride 0: every entry reads the first pixel).
constexpr ChannelLayout kChannelLayouts[6] = {
    {{0, 0, 0}, 1},  // 0: one level per pixel, no color preparation
    {{0, 1, 2}, 3},  // 1: 3-byte pixels
    {{2, 1, 0}, 3},  // 2: 3-byte pixels, components reversed
    {{1, 2, 3}, 4},  // 3: 4-byte pixels, byte 0 not read
    {{0, 1, 2}, 4},  // 4: four ink bytes, no color preparation
    {{0, 0, 0}, 0},  // any other
};

const ChannelLayout &LayoutFor(int32_t inputFormat) {
  return kChannelLayouts[(inputFormat >= 0 && inputFormat <= 4) ? inputFormat : 5];
}

// Releases a partly built object: its slots, its request list and its own
// block. Used only by failed creation.
void ReleaseUnfinished(MatrixHalftoner *halftoner) {
  (void)BlockSlotsUnlockAll(halftoner->blockSlots);
  (void)BlockSlotsFreeAll(halftoner->blockSlots);
  RequestListDestroy(halftoner->requests);
  MemHandle self = halftoner->selfHandle;
  (void)MemUnlock(halftoner);
  (void)MemFree(self);
}

// Forgets every buffer after the slots were released by a failed resource
// step, so that no later call reaches a released block.
void ForgetBuffers(MatrixHalftoner &h) {
  h.colorDitherMatrix = h.thresholdMatrix = h.coverageMatrix = MatrixPlane{nullptr, 0, 0};
  h.lutCopy = h.primaryPattern = h.coverageLimit = h.bandBuffer = h.gridIndex = nullptr;
  h.selection = nullptr;
  h.colorDitherHandle = h.thresholdHandle = h.coverageHandle = nullptr;
  h.bandBufferHandle = h.coverageLimitHandle = h.selectionHandle = nullptr;
  h.primaryPatternHandle = h.lutCopyHandle = h.gridIndexHandle = nullptr;
  h.kernel = nullptr;
  h.blocksLocked = 0;
  h.bandReady = 0;
  h.buffersReleased = 1;
}

// Makes the owned blocks of a recorded object (selection, request list,
// band buffer, lutCopy), copies the ink words and selector and registers
// the screen-table request; 0 or 256. On failure the caller releases it.
StatusCode BuildObject(MatrixHalftoner &h, LutBlock &lut) {
  void *block = BlockSlotsAlloc(h.blockSlots, sizeof(ScreenSelection), true);
  if (block == nullptr) return kStatusGeneralFailure;
  h.selectionHandle = block;
  h.selection = static_cast<ScreenSelection *>(BlockSlotsLock(h.blockSlots, block));
  if (h.selection == nullptr) return kStatusGeneralFailure;

  h.requests = RequestListCreate();
  if (h.requests == nullptr) return kStatusGeneralFailure;

  // Four bytes per entry of maxPixels (taken as unsigned), counted at full
  // width: a row whose buffer would not fit in a 32-bit size is refused
  // rather than made with a wrapped size. Every accepted row then keeps
  // the entry count of any call within it below 2^30.
  const uint32_t width = static_cast<uint32_t>(h.params.maxPixels);
  const uint64_t entries =
      h.params.pixelRepeat < 0 ? 2u * static_cast<uint64_t>(width) : MatrixSourceCount(h.params.pixelRepeat, width);
  const uint64_t bufferBytes = 4u * entries;
  if (bufferBytes > UINT32_MAX) return kStatusGeneralFailure;
  block = BlockSlotsAlloc(h.blockSlots, static_cast<uint32_t>(bufferBytes), true);
  if (block == nullptr) return kStatusGeneralFailure;
  h.bandBufferHandle = block;
  h.bandBuffer = static_cast<uint8_t *>(block);

  h.gridCount = static_cast<uint8_t>(lut.gridCount1);
  const uint32_t n = h.gridCount;
  const uint32_t tableBytes = n * n * n * kInkChannels;
  block = BlockSlotsAlloc(h.blockSlots, tableBytes, true);
  if (block == nullptr) return kStatusGeneralFailure;
  h.lutCopyHandle = block;
  h.lutCopy = static_cast<uint8_t *>(BlockSlotsLock(h.blockSlots, block));
  if (h.lutCopy == nullptr) return kStatusGeneralFailure;
  // The LutBlock keeps its old table address when the lock fails.
  auto *table = static_cast<uint8_t *>(MemLock(lut.gridTableHandle));
  if (table == nullptr) return kStatusGeneralFailure;
  lut.gridTable = table;
  CopyBytesBackward(h.lutCopy, table, tableBytes);

  h.inkLevel = static_cast<uint16_t>(lut.engineWords[0]);
  h.totalInk = static_cast<uint16_t>(lut.engineWords[2]);
  h.selector = lut.firstHalftoneResourceId;

  if (!RequestListAdd(*h.requests, kScreenTableId, &h, ScreenTableHandler)) {
    return kStatusGeneralFailure;
  }
  (void)BlockSlotsUnlock(h.blocksLocked, h.lutCopy);
  (void)MemUnlock(lut.gridTable);
  return kStatusOk;
}

// Locks every buffer that has a handle and refreshes its pointer; false at
// the first failure (BlockSlotsLock has then unlocked every block).
bool LockForBanding(MatrixHalftoner &h) {
  BlockSlots &slots = h.blockSlots;
  auto relock = [&slots](MemHandle handle, auto *&pointer) {
    if (handle == nullptr) return true;
    void *address = BlockSlotsLock(slots, handle);
    if (address == nullptr) return false;
    pointer = static_cast<std::remove_reference_t<decltype(pointer)>>(address);
    return true;
  };
  return relock(h.colorDitherHandle, h.colorDitherMatrix.data) &&
         relock(h.thresholdHandle, h.thresholdMatrix.data) &&
         relock(h.coverageHandle, h.coverageMatrix.data) &&
         relock(h.bandBufferHandle, h.bandBuffer) &&
         relock(h.coverageLimitHandle, h.coverageLimit) &&
         relock(h.selectionHandle, h.selection) &&
         relock(h.primaryPatternHandle, h.primaryPattern) &&
         relock(h.lutCopyHandle, h.lutCopy) && relock(h.gridIndexHandle, h.gridIndex);
}

// True when every matrix the object's band calls read has arrived: the
// threshold matrix always, the color-dither matrix with color preparation,
// the coverage matrix for kernel types 3 and 5.
bool HasBandMatrices(const MatrixHalftoner &h) {
  if (h.kernel == nullptr || h.selection == nullptr) return false;
  if (h.thresholdHandle == nullptr) return false;
  if (MatrixUsesColorPreparation(h.params) && h.colorDitherHandle == nullptr) return false;
  const int32_t type = h.selection->kernelType;
  if ((type == 3 || type == 5) && h.coverageHandle == nullptr) return false;
  return true;
}

}  // namespace

StatusCode MatrixHalftonerNew(const HalftoneParams *params, LutBlock *lut, void *,
                              int32_t *nextResourceId, void **halftoner) {
  if (params == nullptr || lut == nullptr || nextResourceId == nullptr || halftoner == nullptr) {
    return kStatusGeneralFailure;
  }
  // The copy into lutCopy takes four ink bytes per node; a table of other
  // width, or one without a grid to resample, cannot be used.
  if (lut->channelCount != kInkChannels || lut->gridTableHandle == nullptr) {
    return kStatusGeneralFailure;
  }
  // The kernels index a 25-point table; a table the regrid could not
  // replace is refused rather than misread.
  if (LutRegrid(*lut, kMatrixGridCount, kMatrixGridValues) != kStatusOk) {
    return kStatusGeneralFailure;
  }

  MemHandle handle = nullptr;
  void *address = nullptr;
  if (MemAllocLocked(sizeof(MatrixHalftoner), true, &handle, &address) != kStatusOk) {
    return kStatusGeneralFailure;
  }
  auto *h = static_cast<MatrixHalftoner *>(address);
  h->selfHandle = handle;
  h->params = *params;
  h->blocksLocked = 0;
  const ChannelLayout &layout = LayoutFor(params->inputFormat);
  for (int k = 0; k < 3; ++k) h->channelOffset[k] = layout.offset[k];
  h->pixelStride = layout.stride;

  if (BuildObject(*h, *lut) != kStatusOk) {
    ReleaseUnfinished(h);
    return kStatusGeneralFailure;
  }
  *halftoner = h;
  *nextResourceId = h->currentRequest = RequestListFirst(*h->requests);
  return kStatusOk;
}

StatusCode MatrixHalftonerSetResource(void *object, ByteReader data, int32_t *nextResourceId) {
  if (object == nullptr || nextResourceId == nullptr) return kStatusGeneralFailure;
  auto &h = *static_cast<MatrixHalftoner *>(object);
  // After a failed step every buffer is gone; nothing can be served.
  if (h.currentRequest == -1 || h.buffersReleased != 0) {
    *nextResourceId = -1;
    return kStatusNotNow;
  }
  const StatusCode status = RequestListDispatch(*h.requests, h.currentRequest, data);
  if (status != kStatusOk) {
    (void)BlockSlotsUnlockAll(h.blockSlots);
    (void)BlockSlotsFreeAll(h.blockSlots);
    ForgetBuffers(h);
    *nextResourceId = -1;
    return status;
  }
  *nextResourceId = h.currentRequest = RequestListNext(*h.requests);
  if (h.currentRequest == -1) h.bandReady = HasBandMatrices(h) ? 1 : 0;
  return kStatusOk;
}

StatusCode MatrixHalftonerBand(void *object, const BandArgs &args) {
  if (object == nullptr) return kStatusGeneralFailure;
  auto &h = *static_cast<MatrixHalftoner *>(object);
  // Not ready, released by a failed step, or missing a matrix its kernel
  // or color preparation reads: refused before any buffer is touched.
  if (h.bandReady == 0) return kStatusGeneralFailure;
  // A segment past the end of the row is refused before anything is
  // touched: bandBuffer holds the entries of maxPixels, and the entries,
  // source pixels and dots of a call all grow with pixelCount under every
  // pixelRepeat, so pixelCount within the row keeps each of them within
  // what the object was made for. The sum is taken at full width and
  // maxPixels as unsigned, as the hybrid engine does.
  const uint64_t end = static_cast<uint64_t>(args.startX) + args.pixelCount;
  if (end > static_cast<uint32_t>(h.params.maxPixels)) return kStatusGeneralFailure;
  if (h.blocksLocked == 0) {
    if (!LockForBanding(h)) return kStatusGeneralFailure;
    h.blocksLocked = 1;
  }
  if (!MatrixUsesColorPreparation(h.params)) {
    h.kernel(h, args.source, args);
  } else {
    MatrixPrepareColors(h, args);
    h.kernel(h, h.bandBuffer, args);
  }
  return kStatusOk;
}

StatusCode MatrixHalftonerDelete(void *object) {
  if (object == nullptr) return kStatusGeneralFailure;
  auto *h = static_cast<MatrixHalftoner *>(object);
  if (BlockSlotsUnlockAll(h->blockSlots) != kStatusOk) return kStatusGeneralFailure;
  if (BlockSlotsFreeAll(h->blockSlots) != kStatusOk) return kStatusGeneralFailure;
  RequestListDestroy(h->requests);
  h->requests = nullptr;
  MemHandle self = h->selfHandle;
  if (MemUnlock(h) != 0) return kStatusUnlockFailed;
  if (MemFree(self) != nullptr) return kStatusFreeFailed;
  return kStatusOk;
}

}  // namespace kohalf
