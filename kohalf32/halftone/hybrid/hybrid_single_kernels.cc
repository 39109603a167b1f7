// hybrid_single_kernels.cc: the single-plane kernels: plain threshold-matrix
// screening (methods 0 and 3) and error diffusion on one error line with the
// fine, standard or tall filter set (every other method).
#include <algorithm>
#include <climits>
#include <type_traits>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"

namespace kohalf {
namespace {

// Source pixels per output pixel: kDoubled (pixelRepeat 1) reads a byte for
// every even pixel only; kPaired (pixelRepeat -1) reads two bytes per pixel
// and combines them; kSingle reads one byte per pixel.
enum class SourceStep { kSingle, kDoubled, kPaired };

SourceStep SourceStepOf(const HalftoneParams &p) {
  if (p.pixelRepeat == 1) return SourceStep::kDoubled;
  if (p.pixelRepeat == -1) return SourceStep::kPaired;
  return SourceStep::kSingle;
}

// Screening: a dot where the matrix value lies below the level's threshold.
// `threshold` holds INT_MIN for a threshold of 0, which no value is below.
// Pixels up to the first byte boundary and after the last one go through the
// packer; between them eight pixels make one byte with fixed bit positions.
template <SourceStep kStep>
void ScreenRow(const BandArgs &args, const MatrixRow &matrix, const int32_t *threshold) {
  PlanePacker<1> out;
  out.Start(args);
  const uint8_t *src = args.source;
  const int16_t *row = matrix.row;
  const uint32_t columnMask = matrix.columnMask;
  int32_t p = 0;
  // Threshold of pixel i (read in order: the source advances as it goes).
  auto next = [&](uint32_t i) {
    if (kStep != SourceStep::kDoubled || (i & 1) == 0) {
      uint32_t c = *src++;
      if constexpr (kStep == SourceStep::kPaired) c = std::min<uint32_t>(c, *src++);
      p = threshold[c];
    }
    return p;
  };
  const uint32_t count = args.pixelCount;
  uint32_t i = 0;
  for (; i < count && out.mask != 0x80; ++i) {
    const int32_t t = next(i);
    out.Set(0, row[(args.startX + i) & columnMask] < t);
    out.Next();
  }
  // Here the mask is 0x80 and the accumulator empty (or no pixel is left).
  uint8_t *plane = out.plane[0];
  for (; i + 8 <= count; i += 8) {
    const uint32_t x = args.startX + i;
    uint32_t byte = 0;
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j) {
      const int32_t t = next(i + j);
      byte |= static_cast<uint32_t>(row[(x + j) & columnMask] < t) << (7 - j);
    }
    *plane++ = static_cast<uint8_t>(byte);
  }
  out.plane[0] = plane;
  for (; i < count; ++i) {
    const int32_t t = next(i);
    out.Set(0, row[(args.startX + i) & columnMask] < t);
    out.Next();
  }
  out.Finish(false);
}

// Diffusion of one plane. Variant bit: 1 for an even matrix value.
template <typename Set, SourceStep kStep>
void DiffuseRow(HybridHalftoner &h, const BandArgs &args, const MatrixRow &matrix) {
  const int16_t *curve = LevelCurve(h);
  const int16_t *diffusionThreshold = DiffusionThreshold(h);
  const int16_t *dotValue = DotValue(h);
  // The fine set needs the tier only after a dot (FN otherwise), and there
  // the four comparisons measured faster than the table.
  constexpr bool kTierTable = !std::is_same_v<Set, FineFilterSet>;
  TierTable tiers;
  if constexpr (kTierTable) BuildTierTable<Set, false>(tiers, h.filterLimit);
  int16_t *line = ErrorLine(h, 0) + kErrorLineSpare;
  PlanePacker<1> out;
  out.Start(args);
  const uint8_t *src = args.source;
  int32_t v = 0;
  int32_t carry = 0;
  for (uint32_t i = 0; i < args.pixelCount; ++i) {
    if (kStep != SourceStep::kDoubled || (i & 1) == 0) {
      uint32_t c = *src++;
      if constexpr (kStep == SourceStep::kPaired) c = std::max<uint32_t>(c, *src++);
      v = curve[c];
    }
    const uint32_t x = args.startX + i;
    int16_t *cell = line + x;
    bool dot = false;
    if (v == 0) {
      *cell = 0;
      carry = 0;
    } else {
      const int32_t t = matrix.row[x & matrix.columnMask];
      const int32_t b = (t & 1) == 0 ? 1 : 0;
      const int32_t a = v + (*cell >> 5);
      dot = a >= diffusionThreshold[v] + ThresholdModulation(t);
      const int32_t r = dot ? a - dotValue[v] : a;
      if constexpr (kTierTable) {
        Set::Apply(cell, r, carry, tiers.tier[b][v], dot, b);
      } else {
        DiffuseResidual<Set, false>(cell, r, carry, v, dot, b, h.filterLimit);
      }
    }
    out.Set(0, dot);
    out.Next();
  }
  out.Finish(false);
}

template <typename Set>
void DiffuseRowFor(HybridHalftoner &h, const BandArgs &args, const MatrixRow &matrix) {
  switch (SourceStepOf(h.params)) {
    case SourceStep::kDoubled: return DiffuseRow<Set, SourceStep::kDoubled>(h, args, matrix);
    case SourceStep::kPaired: return DiffuseRow<Set, SourceStep::kPaired>(h, args, matrix);
    case SourceStep::kSingle: return DiffuseRow<Set, SourceStep::kSingle>(h, args, matrix);
  }
}

}  // namespace

StatusCode HybridSingleScreenKernel(HybridHalftoner &h, const BandArgs &args) {
  h.lastRow = static_cast<int32_t>(args.row);
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  // Per-level thresholds of this call; method 0 reduces a level to on or
  // off at 128 first.
  const int16_t *dotThreshold = DotThreshold(h);
  int32_t threshold[256];
  for (int c = 0; c < 256; ++c) {
    const int32_t p = h.params.method == 3 ? dotThreshold[c] : dotThreshold[c > 128 ? 255 : 0];
    threshold[c] = p == 0 ? INT_MIN : p;
  }
  switch (SourceStepOf(h.params)) {
    case SourceStep::kDoubled: ScreenRow<SourceStep::kDoubled>(args, matrix, threshold); break;
    case SourceStep::kPaired: ScreenRow<SourceStep::kPaired>(args, matrix, threshold); break;
    case SourceStep::kSingle: ScreenRow<SourceStep::kSingle>(args, matrix, threshold); break;
  }
  return kStatusOk;
}

StatusCode HybridSingleDiffusionKernel(HybridHalftoner &h, const BandArgs &args) {
  HybridResetErrorLines(h, 1, args);
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  switch (h.kernel) {
    case HybridKernel::kSingleTall: DiffuseRowFor<TallFilterSet>(h, args, matrix); break;
    case HybridKernel::kSingleFine: DiffuseRowFor<FineFilterSet>(h, args, matrix); break;
    default: DiffuseRowFor<StandardFilterSet>(h, args, matrix); break;
  }
  return kStatusOk;
}

}  // namespace kohalf
