// hybrid_kernel_support.h: what every band kernel of the hybrid halftoner
// shares: the bit-plane packer, the matrix row, and the error-line reset.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_KERNEL_SUPPORT_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_KERNEL_SUPPORT_H_

#include <cstdint>

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace kohalf {

// Packs one bit per output pixel into kPlanes planes, most significant bit
// first, plane k at destination + k * planeStride. The first byte keeps the
// bits ahead of `bitOffset`; a partly filled last byte gets 0 after the last
// pixel; no byte beyond it is touched. Up to four accumulators are kept
// whatever kPlanes says, so kernels may set a bit of an unwritten plane.
template <int kPlanes>
struct PlanePacker {
  uint8_t *plane[4];
  uint32_t acc[4];
  uint32_t mask;

  void Start(const BandArgs &args) {
    mask = 0x80u >> args.bitOffset;
    const uint32_t keep = (0xFF00u >> args.bitOffset) & 0xFFu;
    // Only the written planes are addressed: single-plane kernels do not
    // read planeStride.
    for (int k = 0; k < 4; ++k) {
      plane[k] = k < kPlanes ? args.destination + static_cast<intptr_t>(k) * args.planeStride : nullptr;
      acc[k] = (k < kPlanes && args.bitOffset != 0) ? (plane[k][0] & keep) : 0;
    }
  }
  void Set(int k, bool bit) { acc[k] |= bit ? mask : 0u; }
  void Store() {
    for (int k = 0; k < kPlanes; ++k) plane[k][0] = static_cast<uint8_t>(acc[k]);
  }
  // After each pixel: one bit on; a full byte is stored and the planes move on.
  void Next() {
    mask >>= 1;
    if (mask == 0) {
      Store();
      for (int k = 0; k < kPlanes; ++k) {
        ++plane[k];
        acc[k] = 0;
      }
      mask = 0x80;
    }
  }
  // Stores the partly filled byte (or, with `force`, the byte that a
  // set-aside pixel was added to without moving the mask).
  void Finish(bool force) {
    if (mask != 0x80 || force) Store();
  }
};

// The threshold-matrix row of a band call and its column mask: the value of
// column x is row[x & columnMask]. Widths that are not powers of two are
// masked the same way (and the index stays below the width).
struct MatrixRow {
  const int16_t *row;
  uint32_t columnMask;
};

inline MatrixRow MatrixRowOf(const HybridHalftoner &h, uint32_t row) {
  const uint32_t y = row % static_cast<uint32_t>(h.matrixHeight);
  return {DitherMatrix(h) + y * static_cast<uint32_t>(h.matrixWidth),
          static_cast<uint32_t>(h.matrixWidth - 1)};
}

// Clears stale columns of the first `lineCount` error lines from the row and
// end of the previous accepted call, then records this call's row and end.
void HybridResetErrorLines(HybridHalftoner &h, int lineCount, const BandArgs &args);

// The kernel families: each gives the instance of its kernel that these
// params take, in `form` (the plain form where `form` is not built). An
// instance runs one accepted band call (the checks are made by the
// dispatcher) and returns 0.
HybridBandRun HybridSingleScreenRun(const HalftoneParams &params, Form form);
HybridBandRun HybridColorScreenRun(const HalftoneParams &params, Form form);
HybridBandRun HybridSingleDiffusionRun(const HalftoneParams &params, Form form);
HybridBandRun HybridColorTableRun(const HalftoneParams &params, Form form);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_KERNEL_SUPPORT_H_
