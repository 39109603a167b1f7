// matrix_resources.cc: matrix resources: two size bytes, then the
// thresholds row by row.
#include "kohalf32/halftone/matrix/matrix_resources.h"

#include "kohalf32/entry/block_slots.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/matrix/matrix_object.h"

namespace kohalf {
namespace {

// A size byte: 1..254 as it stands, 255 meaning 256, 0 kept as 0.
uint32_t MatrixSize(uint8_t code) { return code == 255 ? 256u : code; }

// Checks the resource, copies its thresholds into a slot block, then records the block. Every
// failure returns before `handle` and `plane` are assigned.
StatusCode LoadMatrix(MatrixHalftoner &halftoner, ByteReader data, MatrixPlane &plane,
                      MemHandle &handle) {
  if (!data.Has(0, 2)) return kStatusNoUsableEntry;
  const uint32_t width = MatrixSize(data.U8(0));
  const uint32_t height = MatrixSize(data.U8(1));
  if (width == 0 || height == 0) return kStatusGeneralFailure;
  // The product needs more than 16 bits: size bytes 255 and 255 give 256 * 256 = 65536.
  const uint32_t bytes = width * height;
  // Must precede the copy, which reads `bytes` bytes from offset 2; size bytes 4 and 255 need 2 +
  // 1024 bytes.
  if (!data.Has(2, bytes)) return kStatusNoUsableEntry;

  void *block = BlockSlotsAlloc(halftoner.blockSlots, bytes, true);
  if (block == nullptr) return kStatusGeneralFailure;
  void *address = BlockSlotsLock(halftoner.blockSlots, block);
  if (address == nullptr) return kStatusGeneralFailure;
  CopyBytesBackward(address, data.At(2), bytes);
  handle = block;
  // 16-bit fields because a size of 256 would not fit a byte.
  plane = {static_cast<const uint8_t *>(address), static_cast<uint16_t>(width),
           static_cast<uint16_t>(height)};
  (void)BlockSlotsUnlock(halftoner.blocksLocked, address);
  return kStatusOk;
}

}  // namespace

// ScreenTableHandler registers this; the identifier goes unused because RequestListDispatch has
// already matched it.
StatusCode CoverageMatrixHandler(MatrixHalftoner &halftoner, int32_t, ByteReader data) {
  return LoadMatrix(halftoner, data, halftoner.coverageMatrix, halftoner.coverageHandle);
}

// An identifier of 0 in the screen line registers no request for this matrix.
StatusCode ColorDitherMatrixHandler(MatrixHalftoner &halftoner, int32_t, ByteReader data) {
  return LoadMatrix(halftoner, data, halftoner.colorDitherMatrix, halftoner.colorDitherHandle);
}

// Registered after the other two, so RequestListNext reaches it last.
StatusCode ThresholdMatrixHandler(MatrixHalftoner &halftoner, int32_t, ByteReader data) {
  return LoadMatrix(halftoner, data, halftoner.thresholdMatrix, halftoner.thresholdHandle);
}

}  // namespace kohalf
