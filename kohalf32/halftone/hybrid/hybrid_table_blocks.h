// hybrid_table_blocks.h: the color-table kernels' loop over whole blocks of
// 16 pixels, with each ink's filter applied as constant weight rows in
// 16-bit vector lanes.
//
// Every filter of a set, for each variant bit, becomes one row of weights
// over a fixed window of the error line: cells x0 + kFirst .. x0 + kFirst +
// 16 * kRegs - 1 for the whole block starting at column x0. Pixel j of the
// block adds row * r to that window with the row read kFirst - j lanes in,
// so every pixel loads and stores the same kRegs 32-byte stretches: a load
// always finds one earlier store of exactly its bytes to forward from.
// Lanes wrap like the cells, and w * r taken modulo 2^16 equals the low 16
// bits of the 32-bit product, so the rows leave exactly the cells the
// tap-by-tap filters leave. The half weight (r >> 1, fine set only) has a
// second row of ones applied to r >> 1.
//
// Cell x itself gets center * r from its row like any tap; the filter
// replaces it with carry + center * r instead, so the block keeps
// carry - (value before) per pixel and adds those 16 corrections when it is
// done (no cell left of x is read again in this row; sums commute).
//
// As in hybrid_table_pixel.h, the functions have internal linkage: this
// file is compiled for the baseline and, in hybrid_table_blocks_avx2.cc,
// with -mavx2.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_table_pixel.h"

namespace kohalf {

inline constexpr uint32_t kTableBlock = 16;  // pixels per block

// One call's state for the block loop; the plain loop continues from it.
struct TableBlockState {
  TableCall call;
  TableView view;
  DiffusedInk ink[3];           // inks 0, 1 and 3 (error lines 0, 1, 2)
  const uint8_t *codes[3];      // per ink: the row code of [b][dot][v]
  const uint8_t *source;        // the first pixel of the first block
  uint32_t startX;              // its column
  uint32_t blockCount;
  uint8_t *plane[4];            // the plane packer: next byte of each plane,
  uint32_t acc[4];              // the bits of that byte so far (at the top),
  uint32_t heldBits;            // and how many there are (0..7)
  int32_t planeCount;
};

// The block loop compiled with -mavx2 (hybrid_table_blocks_avx2.cc), for
// kStride 1 or 2 and the three sets.
template <typename Set, int kStride, bool kNoTable, bool kDoubled>
void TableBlocksAvx2(TableBlockState &s);

namespace {

// ---- Weight rows -----------------------------------------------------------

template <int kCodes, int kLanes>
struct FilterRows {
  int16_t weight[kCodes][kLanes];  // 32nds of r per lane; 0 on half lanes
  int16_t half[kCodes][kLanes];    // 1 on the lanes that take r >> 1
  int8_t carry2[kCodes];           // twice the carry weight, 1 for the half
  bool hasHalf[kCodes];
  bool outside;                    // a filter reaches beyond the window
};

// Rows of `filters` (code = filter * 2 + b) for a window of kRegs * 16 cells
// from offset kFirst of the block's first column.
template <int kFilters, int kFirst, int kRegs>
constexpr FilterRows<2 * kFilters, 16 * kRegs + 16> MakeRows(
    const DiffusionFilter *const (&filters)[kFilters]) {
  constexpr int kLanes = 16 * kRegs + 16;
  FilterRows<2 * kFilters, kLanes> rows{};
  for (int f = 0; f < kFilters; ++f) {
    const DiffusionFilter &d = *filters[f];
    for (int b = 0; b < 2; ++b) {
      const int code = 2 * f + b;
      // Lane of offset o: pixel j reads lanes 15 - j on, cell x0 + kFirst
      // being lane 15 - j, so offset o sits at lane o - kFirst + 15.
      auto put = [&](int offset, int weight) {
        // Every pixel of the block must see the offset inside its window.
        if (offset < kFirst || offset > kFirst + 16 * kRegs - 16) {
          rows.outside = true;
          return;
        }
        const int lane = offset - kFirst + 15;
        if (weight == kHalfWeight) {
          rows.half[code][lane] = static_cast<int16_t>(rows.half[code][lane] + 1);
          rows.hasHalf[code] = true;
        } else {
          rows.weight[code][lane] = static_cast<int16_t>(rows.weight[code][lane] + weight);
        }
      };
      for (int i = 0; i < d.tapCount; ++i) {
        const FilterTap t = d.taps[i];
        if ((t.when == kTapWhenB1 && b != 1) || (t.when == kTapWhenB0 && b != 0)) continue;
        put(t.offset, t.weight);
      }
      put(0, d.center[b]);
      rows.carry2[code] = static_cast<int8_t>(d.carry == kHalfWeight ? 1 : 2 * d.carry);
    }
  }
  return rows;
}

// Each set's filters in code order, the choice of Set::Apply as a filter
// index, and the window.
template <typename Set>
struct RowSet;

template <>
struct RowSet<FineFilterSet> {
  static constexpr int kFirst = -24, kRegs = 4;
  static constexpr const DiffusionFilter *kFilters[6] = {&kFilterFN, &kFilterF1, &kFilterF2,
                                                         &kFilterF3, &kFilterF4, &kFilterF5};
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(kFilters);
  static_assert(!kRows.outside);
  static constexpr bool kAnyHalf = true;
  static constexpr int Choose(int tier, bool dot) { return dot ? tier : 0; }
};

template <>
struct RowSet<StandardFilterSet> {
  static constexpr int kFirst = -16, kRegs = 3;
  static constexpr const DiffusionFilter *kFilters[6] = {&kFilterS1, &kFilterSN, &kFilterS2,
                                                         &kFilterS3, &kFilterS4, &kFilterS5};
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(kFilters);
  static_assert(!kRows.outside);
  static constexpr bool kAnyHalf = false;
  static constexpr int Choose(int tier, bool dot) { return tier == 1 ? 0 : !dot ? 1 : tier; }
};

template <>
struct RowSet<TallFilterSet> {
  static constexpr int kFirst = -16, kRegs = 3;
  static constexpr const DiffusionFilter *kFilters[6] = {&kFilterT1, &kFilterT2, &kFilterTN,
                                                         &kFilterT3, &kFilterS3, &kFilterS4};
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(kFilters);
  static_assert(!kRows.outside);
  static constexpr bool kAnyHalf = false;
  static constexpr int Choose(int tier, bool dot) {
    return tier == 1 ? 0 : tier == 2 ? 1 : !dot ? 2 : tier;
  }
};

// The row code of every (b, dot, level) for one tier table: [b][dot][v].
template <typename Set>
void BuildRowCodes(uint8_t codes[1024], const TierTable &tiers) {
  for (int b = 0; b < 2; ++b) {
    for (int dot = 0; dot < 2; ++dot) {
      for (int v = 0; v < 256; ++v) {
        codes[(b * 2 + dot) * 256 + v] =
            static_cast<uint8_t>(2 * RowSet<Set>::Choose(tiers.tier[b][v], dot != 0) + b);
      }
    }
  }
}

// ---- The block loop --------------------------------------------------------

typedef uint16_t Lanes16 __attribute__((vector_size(32)));

// The threshold modulation of hybrid_filters.h as a plain array (its
// std::array accessor is an out-of-line function in unoptimized builds,
// shared between files).
struct ModulationTable {
  int8_t value[256];
};
constexpr ModulationTable MakeBlockModulation() {
  ModulationTable m{};
  for (int i = 0; i < 256; ++i) m.value[i] = kModulation[static_cast<std::size_t>(i)];
  return m;
}
constexpr ModulationTable kBlockModulation = MakeBlockModulation();

// cells[0 .. 16 * kRegs) += weights[same] * r, in 16-bit lanes.
template <int kRegs>
[[gnu::always_inline]] inline void AddRows(int16_t *cells, const int16_t *weights, uint16_t r) {
#pragma GCC unroll 4
  for (int q = 0; q < kRegs; ++q) {
    Lanes16 c, w;
    __builtin_memcpy(&c, cells + 16 * q, sizeof c);
    __builtin_memcpy(&w, weights + 16 * q, sizeof w);
    c += w * r;
    __builtin_memcpy(cells + 16 * q, &c, sizeof c);
  }
}

// One ink inside the block loop, held in locals so that the compiler need
// not reload it after every store to the error lines.
struct BlockInkState {
  int16_t *base;         // the ink's cell of the block's first column
  const uint8_t *codes;  // the row codes of [b][dot][v]
  int32_t carry;
  uint32_t window;
};

// Pixel j of the block with amount v; returns the dot decision.
// `weights` is lane 15 - j of the first row; thresholdOffset is the
// modulation with the ink's sign.
template <typename Rows>
[[gnu::always_inline]] inline uint32_t BlockInk(BlockInkState &ink, const uint8_t *codes,
                                               const TableView &t, int32_t v, uint32_t j,
                                               const int16_t *weights, const int16_t *halves,
                                               int32_t thresholdOffset, int16_t *corrections) {
  ink.window = (ink.window >> 1) | (v != 0 ? 16u : 0u);
  const int32_t before = ink.base[j];
  if (ink.window == 0) {  // idle ink: the cell becomes 0, the carry waits
    corrections[j] = static_cast<int16_t>(-before);
    return 0;
  }
  const int32_t a = v + (before >> 5);
  // Branch-free: the decision follows the error and is not predictable.
  const uint32_t dot = a >= t.diffusionThreshold[v] + thresholdOffset ? 1u : 0u;
  const int32_t r = a - (t.dotValue[v] & -static_cast<int32_t>(dot));
  const uint32_t code = codes[256 * dot + static_cast<uint32_t>(v)];
  corrections[j] = static_cast<int16_t>(ink.carry - before);
  ink.carry = (Rows::kRows.carry2[code] * r) >> 1;
  constexpr int kLanes = 16 * Rows::kRegs + 16;
  int16_t *window = ink.base + Rows::kFirst;
  AddRows<Rows::kRegs>(window, weights + code * kLanes, static_cast<uint16_t>(r));
  if constexpr (Rows::kAnyHalf) {
    if (Rows::kRows.hasHalf[code]) {
      AddRows<Rows::kRegs>(window, halves + code * kLanes, static_cast<uint16_t>(r >> 1));
    }
  }
  return dot;
}

// Appends 16 bits (first pixel highest) to each written plane.
inline void EmitBlockBits(TableBlockState &s, const uint32_t bits[4]) {
  for (int k = 0; k < s.planeCount; ++k) {
    const uint32_t run = (s.acc[k] << 16) | (bits[k] << (8 - s.heldBits));
    s.plane[k][0] = static_cast<uint8_t>(run >> 16);
    s.plane[k][1] = static_cast<uint8_t>(run >> 8);
    s.plane[k] += 2;
    s.acc[k] = run & 0xFFu;
  }
}

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
inline void TableBlocks(TableBlockState &s) {
  using Rows = RowSet<Set>;
  TableCall call = s.call;
  const TableView t = s.view;
  BlockInkState ink[3];
  for (int k = 0; k < 3; ++k) ink[k] = {s.ink[k].line + s.startX, s.codes[k], s.ink[k].carry, s.ink[k].window};
  const uint8_t *source = s.source;
  uint32_t x0 = s.startX;
  for (uint32_t block = 0; block < s.blockCount; ++block) {
    // First the amounts and matrix values of the block's pixels (their
    // smoothing chain is independent of the errors), then the inks.
    uint32_t amounts[kTableBlock];
    int32_t matrixValue[kTableBlock];
    uint32_t blank = 0;
    for (uint32_t j = 0; j < kTableBlock; ++j) {
      const uint8_t *px = source + 4 * (kDoubled ? j >> 1 : j);
      const int32_t e = call.matrixRow[(x0 + j) & call.columnMask];
      matrixValue[j] = e;
      if (BlankPixel(px)) {
        blank |= 1u << j;
        amounts[j] = 0;
        continue;
      }
      amounts[j] = kNoTable ? SourceAmounts(px) : TableAmounts<kStride>(call, t, px, e);
    }
    int16_t corrections[3][kTableBlock];
    uint32_t bits[4] = {0, 0, 0, 0};
    for (uint32_t j = 0; j < kTableBlock; ++j) {
      for (uint32_t &planeBits : bits) planeBits <<= 1;
      if ((blank >> j) & 1u) {  // all three cells 0, the carries dropped
        for (int k = 0; k < 3; ++k) {
          corrections[k][j] = static_cast<int16_t>(-ink[k].base[j]);
          ink[k].carry = 0;
        }
        continue;
      }
      const int32_t e = matrixValue[j];
      const int32_t modulation = kBlockModulation.value[e & 0xFE];
      const uint32_t b = static_cast<uint32_t>(e & 1);
      const uint32_t q = amounts[j];
      const int32_t v[4] = {static_cast<int32_t>(q & 0xFF), static_cast<int32_t>((q >> 8) & 0xFF),
                            static_cast<int32_t>((q >> 16) & 0xFF), static_cast<int32_t>(q >> 24)};
      bits[2] |= t.dotThreshold[v[2]] > e ? 1u : 0u;
      const int16_t *weights = &Rows::kRows.weight[0][15 - j];
      const int16_t *halves = &Rows::kRows.half[0][15 - j];
      bits[0] |= BlockInk<Rows>(ink[0], ink[0].codes + 512 * b, t, v[0], j, weights, halves,
                                modulation, corrections[0]);
      bits[1] |= BlockInk<Rows>(ink[1], ink[1].codes + 512 * b, t, v[1], j, weights, halves,
                                -modulation, corrections[1]);
      bits[3] |= BlockInk<Rows>(ink[2], ink[2].codes + 512 * b, t, v[3], j, weights, halves,
                                modulation, corrections[2]);
    }
    for (int k = 0; k < 3; ++k) {
      Lanes16 c, d;
      __builtin_memcpy(&c, ink[k].base, sizeof c);
      __builtin_memcpy(&d, corrections[k], sizeof d);
      c += d;
      __builtin_memcpy(ink[k].base, &c, sizeof c);
      ink[k].base += kTableBlock;
    }
    EmitBlockBits(s, bits);
    source += 4 * (kDoubled ? kTableBlock / 2 : kTableBlock);
    x0 += kTableBlock;
  }
  s.call = call;
  for (int k = 0; k < 3; ++k) {
    s.ink[k].carry = ink[k].carry;
    s.ink[k].window = ink[k].window;
  }
}

}  // namespace
}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_
