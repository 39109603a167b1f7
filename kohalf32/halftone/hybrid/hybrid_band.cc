// hybrid_band.cc: the band call of the hybrid halftoner: its checks, the
// kernel choice table, the band routine made from it once, and the
// error-line reset shared by the diffusion kernels.
#include <cstring>

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"
#include "kohalf32/halftone/hybrid/hybrid_tables.h"

namespace kohalf {
namespace {

// The order matters: 720 by 1440 does not match.
bool IsFinePair(const HalftoneParams &p) { return p.resolutionX == 1440 && p.resolutionY == 720; }
bool IsAlternate(const HalftoneParams &p) { return p.inputFormat == 4 || p.pixelRepeat == -1; }

// Clears the half-open range [from, to), counted from the first real column behind the
// kErrorLineSpare entries. The guard also keeps the unsigned difference from wrapping when from
// exceeds to.
void ClearColumns(int16_t *line, uint32_t from, uint32_t to) {
  if (from < to) std::memset(line + kErrorLineSpare + from, 0, (to - from) * sizeof(int16_t));
}

}  // namespace

// The first matching row wins; the 1440 by 720 test here ignores `method`.
HybridKernel HybridKernelChoice(const HalftoneParams &p) {
  const bool color = p.colorInput != 0;
  if (p.method == 3) {
    if (!color) return HybridKernel::kSingleScreen;
    // Both results get their routine from HybridColorScreenRun, which receives the whole record.
    return (p.variant == 0 || p.variant == 2) ? HybridKernel::kColorScreenDiffusion
                                              : HybridKernel::kColorScreen;
  }
  if (p.method == 0) return color ? HybridKernel::kTwoLevelColor : HybridKernel::kSingleScreen;
  // Methods 3 and 0 have already returned, so any other method value is decided by resolution,
  // with the tall test ahead of the fine pair. Only the color branch consults IsAlternate.
  const bool tall = TwiceEquals(p.resolutionX, p.resolutionY);
  if (color) {
    if (tall) return HybridKernel::kTall;
    if (IsFinePair(p)) return IsAlternate(p) ? HybridKernel::kFineAlternate : HybridKernel::kFine;
    return IsAlternate(p) ? HybridKernel::kStandardAlternate : HybridKernel::kStandard;
  }
  if (tall) return HybridKernel::kSingleTall;
  if (IsFinePair(p)) return HybridKernel::kSingleFine;
  return HybridKernel::kSingleStandard;
}

// Compares this band with the previous one through lastRow and lastEnd, stores the new position,
// then zeroes the same column range in each of the lineCount error lines. A band that matches no
// case keeps its errors, as does one whose row number went down.
void HybridResetErrorLines(HybridHalftoner &h, int lineCount, const BandArgs &args) {
  // Old values must be read before they are overwritten below. A lastRow of -1 becomes the largest
  // unsigned value, so p + 1 wraps to 0 and row 0 counts as the next row.
  const uint32_t p = static_cast<uint32_t>(h.lastRow);
  uint32_t q = static_cast<uint32_t>(h.lastEnd);
  const uint32_t row = args.row;
  const uint32_t columns = static_cast<uint32_t>(h.params.maxPixels);
  h.lastRow = static_cast<int32_t>(row);
  h.lastEnd = static_cast<int32_t>(args.startX + args.pixelCount);
  // An end at the full width means no columns were left over, which the last case below recognizes
  // by q being 0.
  if (q == columns) q = 0;

  uint32_t from = 0, to = 0;
  // Rows were skipped, so the whole width is stale.
  if (p + 1 < row) {
    to = columns;
  } else if (row == p + 1 && row % 16 == 15 && args.startX > 0) {
    to = args.startX;
  } else if (row == p && row % 16 == 15 && q < args.startX) {
    // Same row, with a gap between the two bands: an end at 200 and a start at 300 clear columns
    // 200 to 299.
    from = q;
    to = args.startX;
  } else if (row == p + 1 && row % 16 == 0 && q != 0) {
    // With 1000 columns and row 15 ended at 600, row 16 clears 600 to 999.
    from = q;
    to = columns;
  }
  for (int k = 0; k < lineCount; ++k) ClearColumns(ErrorLine(h, k), from, to);
}

// Pairs the run routine with the singlePlane flag that HybridHalftonerBand later checks. Kernels
// sharing a case are told apart by the routine maker, from the record.
HybridBandRoutine HybridBandRoutineFor(const HalftoneParams &p, Form form) {
  switch (HybridKernelChoice(p)) {
    case HybridKernel::kSingleScreen:
      return {HybridSingleScreenRun(p, form), true};
    case HybridKernel::kColorScreenDiffusion:
    case HybridKernel::kColorScreen:
    case HybridKernel::kTwoLevelColor:
      return {HybridColorScreenRun(p, form), false};
    case HybridKernel::kSingleTall:
    case HybridKernel::kSingleFine:
    case HybridKernel::kSingleStandard:
      return {HybridSingleDiffusionRun(p, form), true};
    case HybridKernel::kTall:
    case HybridKernel::kFineAlternate:
    case HybridKernel::kFine:
    case HybridKernel::kStandardAlternate:
    case HybridKernel::kStandard:
      return {HybridColorTableRun(p, form), false};
    case HybridKernel::kNone:
      break;
  }
  // A null run makes HybridHalftonerBand answer kStatusNotNow.
  return {nullptr, false};
}

StatusCode HybridHalftonerBand(void *halftoner, const BandArgs &args) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  auto &h = *static_cast<HybridHalftoner *>(halftoner);
  // Not ready (resources missing, or a refused creation or Set resource
  // call): the tables the kernels read do not exist.
  if (h.ready == 0 || h.band.run == nullptr) return kStatusNotNow;
  // The sum is taken in 64 bits, since a startX near the 32-bit limit would otherwise wrap to a
  // small end and pass. An end equal to maxPixels is accepted.
  const uint64_t end = static_cast<uint64_t>(args.startX) + args.pixelCount;
  if (end > static_cast<uint32_t>(h.params.maxPixels)) return kStatusOutsideRow;
  if (args.reservedFlag != 0) return kStatusBandFlagRefused;
  // A bit position outside the byte has no meaning (and no defined shift).
  if (args.bitOffset < 0 || args.bitOffset > 7) return kStatusBandFlagRefused;
  // Color routines skip this test. Every refusal comes before run, so a refused band leaves the
  // halftoner's state untouched.
  if (h.band.singlePlane && args.reservedPointer != nullptr) return kStatusBandPointerRefused;
  return h.band.run(h, args);
}

}  // namespace kohalf
