// hybrid_filters.h: the three diffusion filter sets (fine, standard, tall),
// the tier rule that picks a filter inside a set, the application of a
// filter to an error line, and the threshold modulation.
//
// Error cells are signed 16-bit amounts in 1/32 of a level and wrap; every
// weight is in 32nds of the residual r, except the half weight, which is
// r >> 1 (arithmetic: rounds toward minus infinity), not 16 * r / 32. The
// filters are constant tables applied by fully unrolled code; no offset
// leaves the 30 spare cells either side of a line.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_FILTERS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_FILTERS_H_

#include <array>
#include <cstdint>
#include <initializer_list>

namespace kohalf {

inline constexpr int8_t kHalfWeight = -1;  // the weight r >> 1
enum : int8_t { kTapAlways = 0, kTapWhenB1 = 1, kTapWhenB0 = 2 };

struct FilterTap {
  int8_t offset;  // column relative to x, never 0
  int8_t weight;  // 32nds of r, or kHalfWeight
  int8_t when;    // kTapAlways, or present only for one value of the variant bit
};

// A run of taps with the same weight over columns from..to (inclusive).
struct FilterRun {
  int8_t from, to, weight, when;
};

struct DiffusionFilter {
  int8_t center[2];  // weight of cell x for variant bit 0 and 1
  int8_t carry;      // weight handed to the next application
  int8_t tapCount;
  std::array<FilterTap, 48> taps;
};

constexpr DiffusionFilter MakeFilter(std::initializer_list<FilterRun> runs, int8_t centerB0,
                                     int8_t centerB1, int8_t carry) {
  DiffusionFilter f{{centerB0, centerB1}, carry, 0, {}};
  for (const FilterRun &run : runs) {
    for (int o = run.from; o <= run.to; ++o) {
      f.taps[f.tapCount++] = {static_cast<int8_t>(o), run.weight, run.when};
    }
  }
  return f;
}

// Applies filter F at the cell `c` (column x) with residual r and the ink's
// carry: taps are added, cell x is replaced by carry + center share, and the
// carry becomes the carry share.
template <const DiffusionFilter &F>
inline void ApplyFilter(int16_t *c, int32_t r, int32_t &carry, int32_t b) {
  const int32_t half = r >> 1;
#pragma GCC unroll 64
  for (int i = 0; i < F.tapCount; ++i) {
    const FilterTap t = F.taps[i];
    if (t.when == kTapWhenB1 && b != 1) continue;
    if (t.when == kTapWhenB0 && b != 0) continue;
    const int32_t add = t.weight == kHalfWeight ? half : t.weight * r;
    c[t.offset] = static_cast<int16_t>(c[t.offset] + add);
  }
  const int32_t center = b != 0 ? F.center[1] : F.center[0];
  c[0] = static_cast<int16_t>(carry + (center == kHalfWeight ? half : center * r));
  carry = F.carry == kHalfWeight ? half : F.carry * r;
}

// ---- Fine set (1440 by 720) ------------------------------------------------
//                                   taps (from, to, weight[, when])        center  carry
inline constexpr DiffusionFilter kFilterFN = MakeFilter(
    {{-3, -1, 4, kTapWhenB1}, {1, 1, 8, kTapWhenB1}, {2, 2, 4, kTapWhenB1},
     {-2, -2, 4, kTapWhenB0}, {-1, -1, 8, kTapWhenB0}, {1, 3, 4, kTapWhenB0}},   8, 8, 0);
inline constexpr DiffusionFilter kFilterF1 = MakeFilter(
    {{-4, -3, 2, 0}, {-2, -1, 4, 0}, {1, 2, 4, 0}, {3, 4, 2, 0}},                 4, 4, 4);
inline constexpr DiffusionFilter kFilterF2 = MakeFilter(
    {{-7, -6, 1, 0}, {-5, -4, 2, 0}, {-3, -1, 3, 0},
     {1, 3, 3, 0}, {4, 5, 2, 0}, {6, 7, 1, 0}},                                   2, 2, 0);
inline constexpr DiffusionFilter kFilterF3 = MakeFilter(
    {{-10, -6, 1, 0}, {-5, -1, 2, 0}, {1, 5, 2, 0}, {6, 10, 1, 0}},               2, 2, 0);
inline constexpr DiffusionFilter kFilterF4 = MakeFilter(
    {{-14, -2, 1, 0}, {-1, -1, 2, 0}, {1, 1, 2, 0}, {2, 14, 1, 0}},               1, 1, 1);
inline constexpr DiffusionFilter kFilterF5 = MakeFilter(
    {{-21, -10, kHalfWeight, 0}, {-9, -1, 1, 0}, {1, 9, 1, 0},
     {10, 23, kHalfWeight, 0}},                                  kHalfWeight, kHalfWeight, kHalfWeight);

// ---- Standard set (equal and wide classes) ---------------------------------
inline constexpr DiffusionFilter kFilterS1 = MakeFilter(
    {{-2, -1, 4, 0}, {1, 1, 8, 0}, {2, 2, 4, 0}},                                 8, 8, 4);
inline constexpr DiffusionFilter kFilterSN = MakeFilter(
    {{-2, -2, 4, 0}, {-1, -1, 8, 0}, {1, 1, 8, 0}, {2, 2, 4, 0}},                 8, 8, 0);
inline constexpr DiffusionFilter kFilterS2 = MakeFilter(
    {{-4, -2, 2, 0}, {-1, -1, 4, 0}, {1, 2, 4, 0}, {3, 4, 2, 0},
     {5, 5, 2, kTapWhenB1}},                                                      6, 4, 4);
inline constexpr DiffusionFilter kFilterS3 = MakeFilter(
    {{-7, -6, 1, 0}, {-5, -2, 2, 0}, {-1, -1, 3, 0}, {1, 3, 3, 0}, {4, 7, 1, 0}}, 3, 3, 3);
inline constexpr DiffusionFilter kFilterS4 = MakeFilter(
    {{-10, -5, 1, 0}, {-4, -1, 2, 0}, {1, 4, 2, 0}, {5, 9, 1, 0},
     {10, 10, 1, kTapWhenB1}, {11, 11, 1, kTapWhenB0}},                           2, 2, 2);
inline constexpr DiffusionFilter kFilterS5 = MakeFilter(
    {{-15, -15, 1, kTapWhenB1}, {-14, -14, 1, kTapWhenB0}, {-13, -1, 1, 0},
     {1, 14, 1, 0}},                                                              1, 1, 1);

// ---- Tall set (Y twice X) --------------------------------------------------
inline constexpr DiffusionFilter kFilterT1 = MakeFilter(
    {{-1, -1, 8, 0}, {1, 2, 4, 0}},                                               8, 8, 8);
inline constexpr DiffusionFilter kFilterT2 = MakeFilter(
    {{-2, -1, 4, 0}, {1, 2, 4, 0}},                                               12, 12, 4);
inline constexpr DiffusionFilter kFilterTN = MakeFilter(
    {{-2, -1, 4, 0}, {1, 2, 4, 0}},                                               16, 16, 0);
inline constexpr DiffusionFilter kFilterT3 = MakeFilter(
    {{-4, -2, 2, 0}, {-1, -1, 4, 0}, {1, 4, 2, 0}},                               8, 8, 6);
// T4 and T5 take the cells, center and carry of S3 and S4.

// Tier of level v for the limits L0 > L1 > L2 > L3' (l3 is L3 or L3 - b):
// 1 above L0, 2 above L1, 3 above L2, 4 above L3', 5 otherwise.
inline int32_t FilterTier(int32_t v, const int32_t *limits, int32_t l3) {
  return 1 + (v <= limits[0]) + (v <= limits[1]) + (v <= limits[2]) + (v <= l3);
}

// Each set picks its filter from the tier and the dot decision. The boundary
// adjustment L3' = L3 - b: never in the fine set, always in the tall set, in
// the standard set unless the caller asks for the plain limit.
enum class BoundaryAdjustment { kNever, kAlways, kUnlessPlain };
struct FineFilterSet {
  static constexpr BoundaryAdjustment kAdjustment = BoundaryAdjustment::kNever;
  static void Apply(int16_t *c, int32_t r, int32_t &carry, int32_t tier, bool dot, int32_t b) {
    if (!dot) return ApplyFilter<kFilterFN>(c, r, carry, b);
    switch (tier) {
      case 1: return ApplyFilter<kFilterF1>(c, r, carry, b);
      case 2: return ApplyFilter<kFilterF2>(c, r, carry, b);
      case 3: return ApplyFilter<kFilterF3>(c, r, carry, b);
      case 4: return ApplyFilter<kFilterF4>(c, r, carry, b);
      default: return ApplyFilter<kFilterF5>(c, r, carry, b);
    }
  }
};

struct StandardFilterSet {
  static constexpr BoundaryAdjustment kAdjustment = BoundaryAdjustment::kUnlessPlain;
  static void Apply(int16_t *c, int32_t r, int32_t &carry, int32_t tier, bool dot, int32_t b) {
    if (tier == 1) return ApplyFilter<kFilterS1>(c, r, carry, b);
    if (!dot) return ApplyFilter<kFilterSN>(c, r, carry, b);
    switch (tier) {
      case 2: return ApplyFilter<kFilterS2>(c, r, carry, b);
      case 3: return ApplyFilter<kFilterS3>(c, r, carry, b);
      case 4: return ApplyFilter<kFilterS4>(c, r, carry, b);
      default: return ApplyFilter<kFilterS5>(c, r, carry, b);
    }
  }
};

struct TallFilterSet {
  static constexpr BoundaryAdjustment kAdjustment = BoundaryAdjustment::kAlways;
  static void Apply(int16_t *c, int32_t r, int32_t &carry, int32_t tier, bool dot, int32_t b) {
    switch (tier) {
      case 1: return ApplyFilter<kFilterT1>(c, r, carry, b);
      case 2: return ApplyFilter<kFilterT2>(c, r, carry, b);
      case 3: return dot ? ApplyFilter<kFilterT3>(c, r, carry, b)
                         : ApplyFilter<kFilterTN>(c, r, carry, b);
      case 4: return dot ? ApplyFilter<kFilterS3>(c, r, carry, b)
                         : ApplyFilter<kFilterTN>(c, r, carry, b);
      default: return dot ? ApplyFilter<kFilterS4>(c, r, carry, b)
                          : ApplyFilter<kFilterTN>(c, r, carry, b);
    }
  }
};

// Selects the filter of Set for level v and applies it; kPlainLimit asks the
// standard set for the unadjusted tier-4 limit.
template <typename Set, bool kPlainLimit>
inline void DiffuseResidual(int16_t *c, int32_t r, int32_t &carry, int32_t v, bool dot,
                            int32_t b, const int32_t *limits) {
  constexpr bool kAdjust = Set::kAdjustment == BoundaryAdjustment::kAlways ||
                           (Set::kAdjustment == BoundaryAdjustment::kUnlessPlain && !kPlainLimit);
  const int32_t l3 = kAdjust ? limits[3] - b : limits[3];
  Set::Apply(c, r, carry, FilterTier(v, limits, l3), dot, b);
}

// The tier of every level for both variant bits under one call's limits and
// Set's boundary adjustment (kPlainLimit as in DiffuseResidual): one look-up
// per pixel in place of four comparisons. Built once per call.
struct TierTable {
  uint8_t tier[2][256];  // [b][v]
};

template <typename Set, bool kPlainLimit>
void BuildTierTable(TierTable &table, const int32_t *limits) {
  constexpr bool kAdjust = Set::kAdjustment == BoundaryAdjustment::kAlways ||
                           (Set::kAdjustment == BoundaryAdjustment::kUnlessPlain && !kPlainLimit);
  for (int32_t b = 0; b < 2; ++b) {
    const int32_t l3 = kAdjust ? limits[3] - b : limits[3];
    for (int32_t v = 0; v < 256; ++v) {
      table.tier[b][v] = static_cast<uint8_t>(FilterTier(v, limits, l3));
    }
  }
}

// Threshold modulation by the even part of a matrix value: 0..7 +24,
// 8..128 +20, 129..247 -20, 248..255 -24 (only even entries are read).
constexpr std::array<int8_t, 256> MakeModulation() {
  std::array<int8_t, 256> m{};
  for (int i = 0; i < 256; ++i) m[i] = i < 8 ? 24 : i <= 128 ? 20 : i < 248 ? -20 : -24;
  return m;
}
inline constexpr std::array<int8_t, 256> kModulation = MakeModulation();

inline int32_t ThresholdModulation(int32_t matrixValue) { return kModulation[matrixValue & 0xFE]; }

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_FILTERS_H_
