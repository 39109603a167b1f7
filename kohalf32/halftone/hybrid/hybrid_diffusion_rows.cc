// hybrid_diffusion_rows.cc: the tables of the vector form of single-plane
// diffusion: the weight rows of each filter set (constant, made from the
// filter records at compile time), and per call the entry of every (variant
// bit, source byte) and of every matrix column.
#include "kohalf32/halftone/hybrid/hybrid_diffusion_rows.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "kohalf32/entry/forms.h"
#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"

namespace kohalf {
namespace {

// `used` false: the empty filter (and unused codes). (A flag, not a null
// test of `filter`: GCC does not fold that in constant expressions under the
// sanitizers.)
struct CodedFilter {
  const DiffusionFilter *filter;
  int32_t b;  // variant bit the code stands for
  bool used;
};
using CodeList = std::array<CodedFilter, kDiffusionCodeCount>;

inline constexpr CodeList kStandardCodes = {{{nullptr, 0, false},
                                             {&kFilterS1, 0, true},
                                             {&kFilterSN, 0, true},
                                             {&kFilterS2, 0, true},
                                             {&kFilterS2, 1, true},
                                             {&kFilterS3, 0, true},
                                             {&kFilterS4, 0, true},
                                             {&kFilterS4, 1, true},
                                             {&kFilterS5, 0, true},
                                             {&kFilterS5, 1, true}}};
inline constexpr CodeList kTallCodes = {{{nullptr, 0, false},
                                         {&kFilterT1, 0, true},
                                         {&kFilterT2, 0, true},
                                         {&kFilterTN, 0, true},
                                         {&kFilterT3, 0, true},
                                         {&kFilterS3, 0, true},
                                         {&kFilterS4, 0, true},
                                         {&kFilterS4, 1, true}}};
// F1 to F5 have no variant cells; code 8 must be F5 (kDiffusionFineHalfCode).
inline constexpr CodeList kFineCodes = {{{nullptr, 0, false},
                                         {&kFilterFN, 0, true},
                                         {&kFilterFN, 1, true},
                                         {&kFilterF1, 0, true},
                                         {&kFilterF2, 0, true},
                                         {&kFilterF3, 0, true},
                                         {&kFilterF4, 0, true},
                                         {nullptr, 0, false},
                                         {&kFilterF5, 0, true}}};

// The codes as Set::Apply chooses its filters.
int32_t CodeOf(DiffusionSet set, int32_t tier, bool dot, int32_t b) {
  switch (set) {
    case DiffusionSet::kStandard:
      if (tier == 1) return 1;
      if (!dot) return 2;
      return tier == 2 ? 3 + b : tier == 3 ? 5 : tier == 4 ? 6 + b : 8 + b;
    case DiffusionSet::kTall:
      if (tier <= 2) return tier;
      if (!dot) return 3;
      return tier == 3 ? 4 : tier == 4 ? 5 : 6 + b;
    case DiffusionSet::kFine:
      if (!dot) return 1 + b;
      return tier <= 4 ? 2 + tier : kDiffusionFineHalfCode;
  }
  return 0;
}

constexpr bool TapPresent(const FilterTap &t, int32_t b) {
  return t.when == kTapAlways || (t.when == kTapWhenB1 && b == 1) || (t.when == kTapWhenB0 && b == 0);
}

// Weight rows of r; half weights stay out (the fine set's tier-5 filter
// has them, handled through running sums). An offset outside the rows
// stops the compilation (out-of-bounds index in a constant expression).
constexpr DiffusionWeights MakeWeights(const CodeList &codes) {
  DiffusionWeights w{};
  for (int code = 0; code < kDiffusionCodeCount; ++code) {
    if (!codes[code].used) continue;
    const DiffusionFilter *f = codes[code].filter;
    const int32_t b = codes[code].b;
    for (int i = 0; i < f->tapCount; ++i) {
      const FilterTap &t = f->taps[i];
      if (!TapPresent(t, b) || t.weight == kHalfWeight) continue;
      if (t.offset == 1) {
        w.next[code] = t.weight;
      } else if (t.offset == 2) {
        w.second[code] = t.weight;
      } else if (t.offset >= 3) {
        w.forward[code][t.offset - 3] = t.weight;
      } else {
        w.backward[1 - t.offset][code] = w.backward[1 - t.offset][code + 16] = static_cast<uint8_t>(t.weight);
      }
    }
    const int8_t center = f->center[b];
    if (center != kHalfWeight) w.backward[1][code] = w.backward[1][code + 16] = static_cast<uint8_t>(center);
    if (f->carry != kHalfWeight) w.backward[0][code] = w.backward[0][code + 16] = static_cast<uint8_t>(f->carry);
  }
  return w;
}

// The vector form reads backward rows up to the set's reach only, forward
// rows up to offset 18, and takes half weights for the tier-5 fine filter
// alone, at offsets -21..-10 and 10..23, on its center and its carry.
constexpr bool ReachWithin(const DiffusionWeights &w, int32_t reach) {
  for (int d = reach + 2; d < 24; ++d) {
    for (int code = 0; code < 32; ++code) {
      if (w.backward[d][code] != 0) return false;
    }
  }
  return true;
}

constexpr bool HalvesAsRead(const CodeList &codes, bool fine) {
  for (int code = 0; code < kDiffusionCodeCount; ++code) {
    if (!codes[code].used) continue;
    const DiffusionFilter *f = codes[code].filter;
    const bool halfFilter = fine && code == kDiffusionFineHalfCode;
    int halves = 0;
    for (int i = 0; i < f->tapCount; ++i) {
      const FilterTap &t = f->taps[i];
      if (t.weight != kHalfWeight) continue;
      if (!halfFilter || t.when != kTapAlways) return false;
      if (!((t.offset >= -21 && t.offset <= -10) || (t.offset >= 10 && t.offset <= 23))) return false;
      ++halves;
    }
    const bool halfRest = f->center[0] == kHalfWeight && f->center[1] == kHalfWeight && f->carry == kHalfWeight;
    if (halfFilter ? (halves != 26 || !halfRest)
                   : (f->center[0] == kHalfWeight || f->center[1] == kHalfWeight || f->carry == kHalfWeight)) {
      return false;
    }
  }
  return true;
}

inline constexpr DiffusionWeights kStandardWeights = MakeWeights(kStandardCodes);
inline constexpr DiffusionWeights kTallWeights = MakeWeights(kTallCodes);
inline constexpr DiffusionWeights kFineWeights = MakeWeights(kFineCodes);
static_assert(ReachWithin(kStandardWeights, kDiffusionReachStandard));
static_assert(ReachWithin(kTallWeights, kDiffusionReachTall));
static_assert(ReachWithin(kFineWeights, kDiffusionReachFine));
static_assert(HalvesAsRead(kStandardCodes, false) && HalvesAsRead(kTallCodes, false) &&
              HalvesAsRead(kFineCodes, true));

// The filter fields of every (b, tier) (tier 0: a level of 0) and the
// limits of the set's tiers; the vector form makes the entries from them.
template <typename Set>
void PrepareEntries(DiffusionRowCall &call, const HybridHalftoner &h, const DiffusionWeights &w) {
  for (int32_t b = 0; b < 2; ++b) {
    for (int32_t tier = 0; tier < 8; ++tier) {
      const bool used = tier >= 1 && tier <= 5;
      const int32_t noDot = used ? CodeOf(call.set, tier, false, b) : 0;
      const int32_t withDot = used ? CodeOf(call.set, tier, true, b) : 0;
      const uint32_t record = DiffusionCodeRecord(static_cast<uint32_t>(noDot));
      call.filters[b][kFilterW1NoDot][tier] = static_cast<uint32_t>(w.next[noDot]) << 16;
      call.filters[b][kFilterW1Step][tier] = static_cast<uint32_t>(w.next[withDot] - w.next[noDot]) << 16;
      call.filters[b][kFilterCodeNoDot][tier] = record;
      call.filters[b][kFilterCodeFlip][tier] = record ^ DiffusionCodeRecord(static_cast<uint32_t>(withDot));
      call.filters[b][kFilterW1Dot][tier] = static_cast<uint32_t>(w.next[withDot]);
      const bool halfDot = call.set == DiffusionSet::kFine && withDot == kDiffusionFineHalfCode;
      call.filters[b][kFilterHalfDot][tier] = halfDot ? ~0u : 0u;
    }
  }
  constexpr bool kAdjust = Set::kAdjustment != BoundaryAdjustment::kNever;
  for (int k = 0; k < 3; ++k) call.limits[k] = h.filterLimit[k];
  for (int32_t b = 0; b < 2; ++b) call.l3[b] = kAdjust ? h.filterLimit[3] - b : h.filterLimit[3];
  call.curve = LevelCurve(h);
  call.diffusionThreshold = DiffusionThreshold(h);
  call.dotValue = DotValue(h);
}

}  // namespace

template <DiffusionSet kSet, DiffusionStep kStep>
void DiffuseRowVector(HybridHalftoner &h, const BandArgs &args, const MatrixRow &matrix) {
  if (args.pixelCount == 0) return;
  alignas(64) DiffusionTables tables;
  DiffusionRowCall call{};
  call.tables = &tables;
  call.set = kSet;
  call.step = kStep;
  if constexpr (kSet == DiffusionSet::kTall) {
    call.weights = &kTallWeights;
    PrepareEntries<TallFilterSet>(call, h, kTallWeights);
  } else if constexpr (kSet == DiffusionSet::kFine) {
    call.weights = &kFineWeights;
    PrepareEntries<FineFilterSet>(call, h, kFineWeights);
  } else {
    call.weights = &kStandardWeights;
    PrepareEntries<StandardFilterSet>(call, h, kStandardWeights);
  }
  std::memcpy(tables.forward, call.weights->forward, sizeof tables.forward);
  for (int code = 0; code < kDiffusionCodeCount; ++code) {
    tables.second[code][0] = static_cast<uint32_t>(call.weights->second[code]) << 16;
  }
  call.period = 1;
  while (call.period <= matrix.columnMask) call.period <<= 1;
  for (uint32_t k = 0; k < call.period + 16; ++k) {
    const int32_t t = matrix.row[k & matrix.columnMask];
    tables.columnEntries[k] = offsetof(DiffusionTables, entry) + ((t & 1) == 0 ? 256 * sizeof(uint32_t) : 0);
    tables.columnModulation[k] = ThresholdModulation(t);
  }
  call.line = ErrorLine(h, 0) + kErrorLineSpare;
  call.source = args.source;
  call.destination = args.destination;
  call.bitOffset = args.bitOffset;
  call.pixelCount = args.pixelCount;
  call.startX = args.startX;
  if constexpr (FormBuilt(Form::kAvx2)) {
    kDiffusionRowLoopsAvx2[static_cast<int>(kSet)][static_cast<int>(kStep)](call);
  }
}

#define KOHALF_DIFFUSION_ROW(set, step)                                                       \
  template void DiffuseRowVector<DiffusionSet::set, DiffusionStep::step>(HybridHalftoner &, \
                                                                          const BandArgs &,  \
                                                                          const MatrixRow &);
KOHALF_DIFFUSION_ROW(kStandard, kSingle)
KOHALF_DIFFUSION_ROW(kStandard, kDoubled)
KOHALF_DIFFUSION_ROW(kStandard, kPaired)
KOHALF_DIFFUSION_ROW(kFine, kSingle)
KOHALF_DIFFUSION_ROW(kFine, kDoubled)
KOHALF_DIFFUSION_ROW(kFine, kPaired)
KOHALF_DIFFUSION_ROW(kTall, kSingle)
KOHALF_DIFFUSION_ROW(kTall, kDoubled)
KOHALF_DIFFUSION_ROW(kTall, kPaired)
#undef KOHALF_DIFFUSION_ROW

}  // namespace kohalf
