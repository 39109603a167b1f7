// hybrid_single_kernels.cc: the single-plane kernels: plain threshold-matrix
// screening (methods 0 and 3) and error diffusion on one error line with the
// fine, standard or tall filter set (every other method).
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

#include "kohalf32/halftone/hybrid/hybrid_diffusion_rows.h"
#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"
#include "kohalf32/halftone/hybrid/hybrid_single_kernels.h"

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

// Whether an instance of form kForm runs the AVX2 code (built only with it).
template <Form kForm>
constexpr bool kAvx2In = kForm == Form::kAvx2 && FormBuilt(Form::kAvx2);

// Without an early exit, so that the loop runs in vector lanes.
template <typename Threshold>
bool ThresholdsRise(const Threshold *threshold) {
  int32_t falls = 0;
  for (int c = 1; c < 256; ++c) falls |= threshold[c] < threshold[c - 1] ? 1 : 0;
  return falls == 0;
}

// The first level above m is the number of levels whose threshold is at
// most m: found by searches without branches (the columns' values jump
// about), eight columns side by side for the load latency; the columns past
// the period repeat the first ones.
void BuildColumnLevels(ColumnLevels &levels, const MatrixRow &matrix, const int32_t *threshold) {
  levels.period = 1;
  while (levels.period <= matrix.columnMask) levels.period <<= 1;
  const uint32_t period = levels.period;
  uint32_t blocked = 0;
  constexpr uint32_t kSide = 8;
  for (uint32_t j = 0; j < period; j += kSide) {
    int32_t m[kSide];
    uint32_t count[kSide] = {};
    for (uint32_t k = 0; k < kSide; ++k) m[k] = matrix.row[(j + k) & matrix.columnMask];
    for (uint32_t step = 128; step > 0; step >>= 1) {
      for (uint32_t k = 0; k < kSide; ++k) count[k] += threshold[count[k] + step - 1] <= m[k] ? step : 0;
    }
    for (uint32_t k = 0; k < kSide && j + k < period; ++k) {
      const uint32_t level = count[k] + (count[k] == 255 && threshold[255] <= m[k] ? 1 : 0);
      levels.level[j + k] = static_cast<uint8_t>(level < 256 ? level : 255);
      levels.allowed[j + k] = level < 256 ? 0xFF : 0;
      blocked |= level < 256 ? 0 : 1;
    }
  }
  for (uint32_t k = period; k < period + kColumnLevelsSpan; ++k) {
    levels.level[k] = levels.level[k - period];
    levels.allowed[k] = levels.allowed[k - period];
  }
  levels.everyColumnDots = blocked == 0;
}

// Sixteen pixels compared at once (plain vector types: SSE2 where the target
// has it, scalar code elsewhere), packed most significant bit first: with
// bytes b0..b7 of 0 or 1 in a word (b0 lowest), the top byte of
// word * 0x8040201008040201 is b0 b1 ... b7, since each b_i lands alone at
// bit 63 - i and no two partial products share a bit.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline void DotBytes16(const uint8_t *source, const uint8_t *level, const uint8_t *allowed,
                       uint8_t *out) {
  Bytes16 c, l, a;
  std::memcpy(&c, source, 16);
  std::memcpy(&l, level, 16);
  std::memcpy(&a, allowed, 16);
  const Bytes16 dots = reinterpret_cast<Bytes16>(c >= l) & a & 1;
  uint64_t half[2];
  std::memcpy(half, &dots, 16);
  out[0] = static_cast<uint8_t>((half[0] * 0x8040201008040201ull) >> 56);
  out[1] = static_cast<uint8_t>((half[1] * 0x8040201008040201ull) >> 56);
}

// Screening: a dot where the matrix value lies below the level's threshold.
// `threshold` holds INT_MIN for a threshold of 0, which no value is below
// (INT16_MIN in the AVX2 form, whose thresholds are 16-bit).
// Pixels up to the first byte boundary and after the last one go through the
// packer; between them eight pixels make one byte with fixed bit positions,
// or, one byte per level and rising thresholds, sixteen pixels two bytes by
// the column levels (32 pixels four bytes in the AVX2 form).
// `rising` (the AVX2 form: found with its thresholds) says whether they
// never fall; the plain form finds it here when it needs to know.
template <SourceStep kStep, Form kForm, typename Threshold>
void ScreenRow(const BandArgs &args, const MatrixRow &matrix, const Threshold *threshold, bool rising) {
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
  if (kStep == SourceStep::kSingle && std::endian::native == std::endian::little && count - i >= 64 &&
      (kAvx2In<kForm> ? rising : ThresholdsRise(threshold))) {
    ColumnLevels levels;
    if constexpr (kAvx2In<kForm>) {
      BuildColumnLevelsAvx2(levels, matrix.row, matrix.columnMask, threshold);
    } else {
      BuildColumnLevels(levels, matrix, threshold);
    }
    if constexpr (kAvx2In<kForm>) {
      const uint32_t run = (count - i) & ~31u;
      ScreenLevelsAvx2(levels, src, args.startX + i, run, plane);
      i += run;
      src += run;
      plane += run / 8;
    }
    for (; i + 16 <= count; i += 16, src += 16, plane += 2) {
      const uint32_t at = (args.startX + i) & (levels.period - 1);
      DotBytes16(src, levels.level + at, levels.allowed + at, plane);
    }
  }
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

// Screening, method 3 by the level thresholds, method 0 by a level reduced
// to on or off at 128 first.
template <bool kMethod3, SourceStep kStep, Form kForm>
StatusCode SingleScreen(HybridHalftoner &h, const BandArgs &args) {
  h.lastRow = static_cast<int32_t>(args.row);
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  const int16_t *dotThreshold = DotThreshold(h);
  if constexpr (kAvx2In<kForm>) {
    int16_t threshold[256];
    const bool rising = ScreenThresholdsAvx2(dotThreshold, kMethod3, threshold);
    ScreenRow<kStep, kForm>(args, matrix, threshold, rising);
  } else {
    int32_t threshold[256];
    for (int c = 0; c < 256; ++c) {
      const int32_t p = kMethod3 ? dotThreshold[c] : dotThreshold[c > 128 ? 255 : 0];
      threshold[c] = p == 0 ? INT_MIN : p;
    }
    ScreenRow<kStep, kForm>(args, matrix, threshold, false);
  }
  return kStatusOk;
}

// Only single source bytes take the column levels: the AVX2 form of the
// other steps is the plain one.
template <bool kMethod3, Form kForm>
HybridBandRun SingleScreenFor(SourceStep step) {
  switch (step) {
    case SourceStep::kDoubled: return SingleScreen<kMethod3, SourceStep::kDoubled, Form::kPlain>;
    case SourceStep::kPaired: return SingleScreen<kMethod3, SourceStep::kPaired, Form::kPlain>;
    case SourceStep::kSingle: break;
  }
  return SingleScreen<kMethod3, SourceStep::kSingle, kForm>;
}

template <Form kForm>
HybridBandRun SingleScreenInForm(const HalftoneParams &p) {
  return p.method == 3 ? SingleScreenFor<true, kForm>(SourceStepOf(p)) : SingleScreenFor<false, kForm>(SourceStepOf(p));
}

template <typename Set>
constexpr DiffusionSet kSetOf = DiffusionSet::kStandard;
template <>
constexpr DiffusionSet kSetOf<FineFilterSet> = DiffusionSet::kFine;
template <>
constexpr DiffusionSet kSetOf<TallFilterSet> = DiffusionSet::kTall;

constexpr DiffusionStep DiffusionStepOf(SourceStep step) {
  return step == SourceStep::kDoubled ? DiffusionStep::kDoubled
         : step == SourceStep::kPaired ? DiffusionStep::kPaired
                                       : DiffusionStep::kSingle;
}

// The vector form makes 512 entries per call before its first pixel, so
// short segments keep the plain form.
inline constexpr uint32_t kDiffusionVectorMinPixels = 256;

template <typename Set, SourceStep kStep, Form kForm>
StatusCode SingleDiffusion(HybridHalftoner &h, const BandArgs &args) {
  HybridResetErrorLines(h, 1, args);
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  if constexpr (kAvx2In<kForm>) {
    if (args.pixelCount >= kDiffusionVectorMinPixels) {
      DiffuseRowVector<kSetOf<Set>, DiffusionStepOf(kStep)>(h, args, matrix);
      return kStatusOk;
    }
  }
  DiffuseRow<Set, kStep>(h, args, matrix);
  return kStatusOk;
}

template <typename Set, Form kForm>
HybridBandRun SingleDiffusionFor(SourceStep step) {
  switch (step) {
    case SourceStep::kDoubled: return SingleDiffusion<Set, SourceStep::kDoubled, kForm>;
    case SourceStep::kPaired: return SingleDiffusion<Set, SourceStep::kPaired, kForm>;
    case SourceStep::kSingle: break;
  }
  return SingleDiffusion<Set, SourceStep::kSingle, kForm>;
}

template <Form kForm>
HybridBandRun SingleDiffusionInForm(const HalftoneParams &p) {
  const SourceStep step = SourceStepOf(p);
  switch (HybridKernelChoice(p)) {
    case HybridKernel::kSingleTall: return SingleDiffusionFor<TallFilterSet, kForm>(step);
    case HybridKernel::kSingleFine: return SingleDiffusionFor<FineFilterSet, kForm>(step);
    default: return SingleDiffusionFor<StandardFilterSet, kForm>(step);
  }
}

}  // namespace

HybridBandRun HybridSingleScreenRun(const HalftoneParams &p, Form form) {
  if constexpr (FormBuilt(Form::kAvx2)) {
    if (form == Form::kAvx2) return SingleScreenInForm<Form::kAvx2>(p);
  }
  return SingleScreenInForm<Form::kPlain>(p);
}

HybridBandRun HybridSingleDiffusionRun(const HalftoneParams &p, Form form) {
  if constexpr (FormBuilt(Form::kAvx2)) {
    if (form == Form::kAvx2) return SingleDiffusionInForm<Form::kAvx2>(p);
  }
  return SingleDiffusionInForm<Form::kPlain>(p);
}

}  // namespace kohalf
