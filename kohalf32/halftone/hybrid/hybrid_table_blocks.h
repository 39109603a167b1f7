// hybrid_table_blocks.h: the color-table kernels' loop over whole blocks of
// 16 pixels, with each ink's filter applied as constant weight rows in
// 16-bit vector lanes.
//
// Every filter of a set, for each variant bit, becomes one row of weights
// over a fixed window of each error line: cells x0 + kFirst .. x0 + kFirst
// + 16 * kRegs - 1 for the whole block starting at column x0, held in kRegs
// vector registers. Pixel j of the block adds row * r to the window with
// the row read from lane 15 - j, so the same registers serve the 16 pixels
// and the loop over them, unrolled, reads every cell at a constant lane.
// Lanes wrap like the cells, and w * r taken modulo 2^16 equals the low 16
// bits of the 32-bit product, so the rows leave exactly the cells the
// tap-by-tap filters leave. The half weight (r >> 1, fine set only) has a
// second row of ones applied to r >> 1.
//
// Cell x itself gets center * r from its row like any tap; the filter
// replaces it with carry + center * r instead, so the block keeps
// carry - (value before) per pixel and adds those 16 corrections when it is
// done (no cell left of x is read again in this row; sums commute). The
// window then stores its first register and moves on by 16 cells.
//
// Two files include this header: hybrid_table_kernels.cc (plain flags), for
// the state and the per-call tables it builds before handing over, and
// hybrid_table_blocks_avx2.cc (-mavx2), the only one that runs the block
// loop. As in hybrid_table_pixel.h the functions have internal linkage, so
// neither file's copy can stand in for the other's.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_table_pixel.h"

namespace kohalf {

inline constexpr uint32_t kTableBlock = 16;  // pixels per block

// What the block loop looks up for a diffused ink, per call: the diffusion
// threshold of each level, and at level * 4 + b * 2 + dot what r takes off
// a (dotValue on a dot, else 0) and, for each tier table (0: the adjusted
// one of inks 0 and 3, 1: ink 1's), the weight row of the filter (at lane
// 15, see RowSet) and its carry weight (twice the weight in a set with half
// weights, where 1 is the half and marks the one filter with half weights).
struct TableInkTables {
  const int16_t *row[2][1024];
  int16_t carryWeight[2][1024];
  int16_t subtrahend[1024];
  int16_t threshold[256];
};

// The grid index of every component value c for the block loop, per call:
// entry[k][c] = (index * 256 + 255 - fraction) << 20 k for component k + 1.
// Adding the three entries and (limit + 1) in each 20-bit field carries
// into bit 8 of the field exactly when fraction <= limit, so bits 8.. of
// field k are component k's dithered node.
struct NodeTables {
  uint64_t entry[3][256];
};

// One call's state for the block loop; the plain loop continues from it.
struct TableBlockState {
  TableCall call;
  TableView view;
  DiffusedInk ink[3];           // inks 0, 1 and 3 (error lines 0, 1, 2)
  const TableInkTables *tables;
  const NodeTables *nodes;
  const uint8_t *source;        // the first pixel of the first block
  uint32_t startX;              // its column
  uint32_t blockCount;
  uint8_t *plane[4];            // the plane packer: next byte of each plane,
  uint32_t acc[4];              // the bits of that byte so far (at the top),
  uint32_t heldBits;            // and how many there are (0..7)
  int32_t planeCount;
};

// The block loop's instances in the AVX2 form (hybrid_table_blocks_avx2.cc),
// at TableBlockLoopIndex. Reached through pointers, not as templates: a
// template instance would be a weak symbol the linker could hand to plain
// code.
using TableBlockLoop = void (*)(TableBlockState &s);
inline constexpr int kTableBlockLoopCount = 24;
extern const TableBlockLoop kTableBlockLoopsAvx2[kTableBlockLoopCount];

namespace {

// The instance of the block loop as one number: the set (0 fine, 1
// standard, 2 tall), the grid-index stride, the no-table mode and doubled
// pixels.
template <typename Set>
constexpr int kSetIndex = 0;
template <>
constexpr int kSetIndex<StandardFilterSet> = 1;
template <>
constexpr int kSetIndex<TallFilterSet> = 2;

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
constexpr int TableBlockLoopIndex() {
  return kSetIndex<Set> * 8 + (kStride == 2 ? 4 : 0) + (kNoTable ? 2 : 0) + (kDoubled ? 1 : 0);
}

// ---- Weight rows -----------------------------------------------------------

template <int kCodes, int kLanes>
struct FilterRows {
  int16_t weight[kCodes][kLanes];  // 32nds of r per lane; 0 on half lanes
  int16_t half[kCodes][kLanes];    // 1 on the lanes that take r >> 1
  int8_t carry2[kCodes];           // twice the carry weight, 1 for the half
  bool hasHalf[kCodes];
  bool outside;                    // a filter reaches beyond the window
  bool halfApart;                  // half weights without the half carry, or back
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
      // The block loop knows the filter with half weights by its carry.
      if (rows.hasHalf[code] != (rows.carry2[code] == 1)) rows.halfApart = true;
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
  // The filters in code order (only their weights reach the rows).
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(
      {&kFilterFN, &kFilterF1, &kFilterF2, &kFilterF3, &kFilterF4, &kFilterF5});
  static_assert(!kRows.outside && !kRows.halfApart);
  static constexpr bool kAnyHalf = true;

  static constexpr int Choose(int tier, bool dot) { return dot ? tier : 0; }
};

template <>
struct RowSet<StandardFilterSet> {
  static constexpr int kFirst = -16, kRegs = 3;
  // The filters in code order (only their weights reach the rows).
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(
      {&kFilterS1, &kFilterSN, &kFilterS2, &kFilterS3, &kFilterS4, &kFilterS5});
  static_assert(!kRows.outside && !kRows.halfApart);
  static constexpr bool kAnyHalf = false;
  static constexpr int Choose(int tier, bool dot) { return tier == 1 ? 0 : !dot ? 1 : tier; }
};

template <>
struct RowSet<TallFilterSet> {
  static constexpr int kFirst = -16, kRegs = 3;
  // The filters in code order (only their weights reach the rows).
  static constexpr auto kRows = MakeRows<6, kFirst, kRegs>(
      {&kFilterT1, &kFilterT2, &kFilterTN, &kFilterT3, &kFilterS3, &kFilterS4});
  static_assert(!kRows.outside && !kRows.halfApart);
  static constexpr bool kAnyHalf = false;
  static constexpr int Choose(int tier, bool dot) {
    return tier == 1 ? 0 : tier == 2 ? 1 : !dot ? 2 : tier;
  }
};

// The look-ups of one call: `adjusted` for inks 0 and 3, `plain` for ink 1.
template <typename Set>
void BuildInkTables(TableInkTables &tables, const TableView &t, const TierTable &adjusted,
                    const TierTable &plain) {
  using Rows = RowSet<Set>;
  for (int v = 0; v < 256; ++v) {
    tables.threshold[v] = t.diffusionThreshold[v];
    for (int slot = 0; slot < 4; ++slot) {
      const int b = slot >> 1;
      const bool dot = (slot & 1) != 0;
      const int index = v * 4 + slot;
      tables.subtrahend[index] = dot ? t.dotValue[v] : int16_t{0};
      for (int k = 0; k < 2; ++k) {
        const TierTable &tiers = k == 0 ? adjusted : plain;
        const int code = 2 * Rows::Choose(tiers.tier[b][v], dot) + b;
        const int32_t carry = Rows::kAnyHalf ? Rows::kRows.carry2[code] : Rows::kRows.carry2[code] / 2;
        tables.row[k][index] = &Rows::kRows.weight[code][15];
        tables.carryWeight[k][index] = static_cast<int16_t>(carry);
      }
    }
  }
}

template <int kStride>
void BuildNodeTables(NodeTables &nodes, const TableView &t) {
  for (int k = 0; k < 3; ++k) {
    for (uint32_t c = 0; c < 256; ++c) {
      const uint64_t field = t.nodeIndex[c * kStride] * 256u + 255u - t.nodeFraction[c * kStride];
      nodes.entry[k][c] = field << (20 * k);
    }
  }
}

// ---- The block loop --------------------------------------------------------
//
// Inside a block each ink's window lives in kRegs vector registers; the loop
// over the 16 pixels is unrolled so that every lane it reads or writes is a
// constant. At the end of a block the first register (no later pixel reaches
// it) is stored and the window moves on by one register.

typedef uint16_t Words16 __attribute__((vector_size(32)));
typedef uint16_t Words8 __attribute__((vector_size(16)));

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

// Each member is its own variable (no arrays), so that the compiler keeps
// the whole window in registers.
template <typename Rows>
struct InkWindow {
  Words16 reg0, reg1, reg2, reg3;  // cells x0 + kFirst + 16 q + lane (reg3: fine set only)
  Words8 correctionLow, correctionHigh;  // cells x0 + lane and x0 + 8 + lane
  int32_t carry;
};

template <int kQ, typename Window>
[[gnu::always_inline]] inline Words16 &Reg(Window &w) {
  if constexpr (kQ == 0) return w.reg0;
  if constexpr (kQ == 1) return w.reg1;
  if constexpr (kQ == 2) return w.reg2;
  if constexpr (kQ == 3) return w.reg3;
}
template <int kQ, typename Window>
[[gnu::always_inline]] inline const Words16 &Reg(const Window &w) {
  if constexpr (kQ == 0) return w.reg0;
  if constexpr (kQ == 1) return w.reg1;
  if constexpr (kQ == 2) return w.reg2;
  if constexpr (kQ == 3) return w.reg3;
}

template <typename Rows, uint32_t J>
[[gnu::always_inline]] inline int32_t CellBefore(const InkWindow<Rows> &w) {
  constexpr int kLane = static_cast<int>(J) - Rows::kFirst;
  return static_cast<int16_t>(Reg<kLane / 16>(w)[kLane % 16]);
}

template <uint32_t J, typename Window>
[[gnu::always_inline]] inline void SetCorrection(Window &w, int32_t value) {
  if constexpr (J < 8) {
    w.correctionLow[J] = static_cast<uint16_t>(value);
  } else {
    w.correctionHigh[J - 8] = static_cast<uint16_t>(value);
  }
}

template <int kQ, typename Window>
[[gnu::always_inline]] inline void AddRowReg(Window &w, const int16_t *row, const Words16 &rb) {
  Words16 weights;
  __builtin_memcpy(&weights, row + 16 * kQ, sizeof weights);
  Reg<kQ>(w) += weights * rb;
}

template <typename Rows>
[[gnu::always_inline]] inline void AddRow(InkWindow<Rows> &w, const int16_t *row, uint16_t r) {
  const Words16 rb = Words16{} + r;
  AddRowReg<0>(w, row, rb);
  AddRowReg<1>(w, row, rb);
  AddRowReg<2>(w, row, rb);
  if constexpr (Rows::kRegs == 4) AddRowReg<3>(w, row, rb);
}

// Pixel J of the block for one ink at level v (not idle); returns the dot
// decision. kTiers picks the tier table; thresholdOffset is the modulation
// with the ink's sign; slotB is 2 * b.
template <typename Rows, uint32_t J, int kTiers>
[[gnu::always_inline]] inline uint8_t InkStep(InkWindow<Rows> &w, const TableInkTables &tables,
                                             int32_t v, int32_t thresholdOffset, uint32_t slotB) {
  const int32_t before = CellBefore<Rows, J>(w);
  const int32_t a = v + (before >> 5);
  // Branch-free: the decision follows the error and is not predictable.
  const uint32_t dot = a >= tables.threshold[v] + thresholdOffset ? 1u : 0u;
  const uint32_t index = static_cast<uint32_t>(v) * 4 + slotB + dot;
  const int32_t r = a - tables.subtrahend[index];
  const int16_t *row = tables.row[kTiers][index] - J;
  const int32_t carryWeight = tables.carryWeight[kTiers][index];
  SetCorrection<J>(w, w.carry - before);
  w.carry = Rows::kAnyHalf ? (carryWeight * r) >> 1 : carryWeight * r;
  AddRow(w, row, static_cast<uint16_t>(r));
  if constexpr (Rows::kAnyHalf) {
    if (carryWeight == 1) {  // the filter with half weights
      AddRow(w, row + (&Rows::kRows.half[0][0] - &Rows::kRows.weight[0][0]),
             static_cast<uint16_t>(r >> 1));
    }
  }
  return static_cast<uint8_t>(dot);
}

// Pixel flags of the first pass: an ink idle (its last five amounts were
// 0: the cell becomes 0, the carry waits) in the top bit of its byte, and
// blank pixels (every cell 0, the carries dropped).
constexpr uint32_t kIdleInk[3] = {0x80u, 0x8000u, 0x80000000u};
constexpr uint32_t kBlankPixel = 1u;

template <typename Rows, uint32_t J, int kTiers>
[[gnu::always_inline]] inline uint8_t InkPixel(InkWindow<Rows> &w, const TableInkTables &tables,
                                              uint32_t flags, uint32_t idle, int32_t v,
                                              int32_t thresholdOffset, uint32_t slotB) {
  if ((flags & idle) == 0) return InkStep<Rows, J, kTiers>(w, tables, v, thresholdOffset, slotB);
  SetCorrection<J>(w, -CellBefore<Rows, J>(w));
  if ((flags & kBlankPixel) != 0) w.carry = 0;
  return 0;
}

// Byte k of `window` holds ink k's last five non-zero flags in bits 7..3.
inline uint32_t AdvanceWindows(uint32_t window, uint32_t amounts) {
  const uint32_t nonZero = (((amounts & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | amounts) & 0x80008080u;
  return ((window >> 1) & 0x78787878u) | nonZero;
}
inline uint32_t IdleFlags(uint32_t window) {
  return ~(((window & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | window) & 0x80008080u;
}

// Sixteen 0/1 bytes as 16 bits, the first byte highest: the product puts
// byte i alone on bit 63 - i (every other term lands below bit 56 or
// beyond bit 63).
inline uint32_t PackDots(const uint8_t dots[kTableBlock]) {
  uint64_t first, second;
  __builtin_memcpy(&first, dots, 8);
  __builtin_memcpy(&second, dots + 8, 8);
  constexpr uint64_t kSpread = 0x8040201008040201ull;
  return static_cast<uint32_t>(((first * kSpread) >> 56) << 8 | ((second * kSpread) >> 56));
}

// Appends 16 bits (first pixel highest) to each written plane.
inline void EmitBlockBits(TableBlockState &s, const uint8_t dots[4][kTableBlock]) {
  for (int k = 0; k < s.planeCount; ++k) {
    const uint32_t run = (s.acc[k] << 16) | (PackDots(dots[k]) << (8 - s.heldBits));
    s.plane[k][0] = static_cast<uint8_t>(run >> 16);
    s.plane[k][1] = static_cast<uint8_t>(run >> 8);
    s.plane[k] += 2;
    s.acc[k] = run & 0xFFu;
  }
}

template <typename Rows>
[[gnu::always_inline]] inline void LoadWindow(InkWindow<Rows> &w, const int16_t *cells) {
  __builtin_memcpy(&w.reg0, cells, sizeof(Words16));
  __builtin_memcpy(&w.reg1, cells + 16, sizeof(Words16));
  __builtin_memcpy(&w.reg2, cells + 32, sizeof(Words16));
  if constexpr (Rows::kRegs == 4) __builtin_memcpy(&w.reg3, cells + 48, sizeof(Words16));
}

template <typename Rows>
[[gnu::always_inline]] inline void StoreWindow(const InkWindow<Rows> &w, int16_t *cells) {
  __builtin_memcpy(cells, &w.reg0, sizeof(Words16));
  __builtin_memcpy(cells + 16, &w.reg1, sizeof(Words16));
  __builtin_memcpy(cells + 32, &w.reg2, sizeof(Words16));
  if constexpr (Rows::kRegs == 4) __builtin_memcpy(cells + 48, &w.reg3, sizeof(Words16));
}

// Stores the first register (no later pixel reaches it) and moves the
// window on by 16 cells; `cells` is the window's new first cell.
template <typename Rows>
[[gnu::always_inline]] inline void MoveWindow(InkWindow<Rows> &w, int16_t *cells) {
  __builtin_memcpy(cells - 16, &w.reg0, sizeof(Words16));
  w.reg0 = w.reg1;
  w.reg1 = w.reg2;
  if constexpr (Rows::kRegs == 4) {
    w.reg2 = w.reg3;
    __builtin_memcpy(&w.reg3, cells + 48, sizeof(Words16));
  } else {
    __builtin_memcpy(&w.reg2, cells + 32, sizeof(Words16));
  }
}

// The block's corrections go to cells x0 .. x0 + 15, which start at lane
// -kFirst of the window.
template <typename Rows>
[[gnu::always_inline]] inline void ApplyCorrections(InkWindow<Rows> &w) {
  if constexpr (Rows::kFirst == -16) {
    w.reg1 += __builtin_shufflevector(w.correctionLow, w.correctionHigh, 0, 1, 2, 3, 4, 5, 6, 7,
                                      8, 9, 10, 11, 12, 13, 14, 15);
  } else {
    static_assert(Rows::kFirst == -24);
    const Words8 zero{};
    w.reg1 += __builtin_shufflevector(zero, w.correctionLow, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                      12, 13, 14, 15);
    w.reg2 += __builtin_shufflevector(w.correctionHigh, zero, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                      11, 12, 13, 14, 15);
  }
  w.correctionLow = w.correctionHigh = Words8{};
}

// The dithered nodes of the three components as the 20-bit fields of one
// word (see NodeTables), the node offset as one product, and the neighbor
// test on all three fields at once.
inline constexpr uint64_t kNodeFields = 1 + (1ull << 20) + (1ull << 40);
// Node word times this puts n0 * 1024 + n1 * 32 + n2 at bit 40; the other
// products stay below bit 31 or leave the word.
inline constexpr uint64_t kNodeOffset = 1 + (1ull << 25) + (1ull << 50);
// Previous-node fields that no node is near: the first pixel is never
// smoothed.
inline constexpr uint64_t kNoNodes = 62 * kNodeFields;

// As TableAmounts, with the nodes packed; `nodes` holds the previous ones.
inline uint32_t BlockAmounts(const NodeTables &tables, const TableCall &call, uint64_t &nodes,
                             uint32_t &previous, const uint8_t *px, int32_t e) {
  const uint64_t sum = tables.entry[0][px[1]] + tables.entry[1][px[2]] + tables.entry[2][px[3]] +
                       static_cast<uint64_t>((e & 0xFE) + 1) * kNodeFields;
  const uint64_t n = (sum >> 8) & (0x3F * kNodeFields);
  // Field k of d is n[k] - previous n[k] + 1025 (no borrows): near when it
  // lies in 1024..1026, that is d >> 2 is 256 and d & 3 is not 3.
  const uint64_t d = n + 1025 * kNodeFields - nodes;
  const bool near = (((d >> 2) & (0x3FFFF * kNodeFields)) == 256 * kNodeFields) &
                    ((((d & (3 * kNodeFields)) + kNodeFields) & (4 * kNodeFields)) == 0);
  nodes = n;
  const uint8_t *node = call.lut + static_cast<uint32_t>((n * kNodeOffset) >> 40) * call.nodeBytes;
  const uint32_t q = static_cast<uint32_t>(node[0]) | static_cast<uint32_t>(node[1]) << 8 |
                     static_cast<uint32_t>(node[2]) << 16 | static_cast<uint32_t>(node[3]) << 24;
  const uint32_t p = previous;
  const uint32_t halfDiff = ((p ^ q) >> 1) & 0x7F7F7F7Fu;
  const uint32_t smoothed = (e & 1) == 0 ? (p | q) - halfDiff : (p & q) + halfDiff;
  const uint32_t amounts = near ? smoothed : q;
  previous = amounts;
  return amounts;
}

struct BlockPixels {
  uint32_t amounts[kTableBlock];
  int32_t matrixValue[kTableBlock];
  uint32_t flags[kTableBlock];
  uint8_t dots[4][kTableBlock];
};

template <typename Rows, uint32_t J>
[[gnu::always_inline]] inline void InkColumn(InkWindow<Rows> &w0, InkWindow<Rows> &w1,
                                            InkWindow<Rows> &w3, BlockPixels &p,
                                            const TableInkTables &tables) {
  const uint32_t flags = p.flags[J];
  const int32_t e = p.matrixValue[J];
  const int32_t modulation = kBlockModulation.value[e & 0xFE];
  const uint32_t slotB = static_cast<uint32_t>(e & 1) * 2;
  const uint32_t q = p.amounts[J];
  p.dots[0][J] = InkPixel<Rows, J, 0>(w0, tables, flags, kIdleInk[0],
                                      static_cast<int32_t>(q & 0xFF), modulation, slotB);
  p.dots[1][J] = InkPixel<Rows, J, 1>(w1, tables, flags, kIdleInk[1],
                                      static_cast<int32_t>((q >> 8) & 0xFF), -modulation, slotB);
  p.dots[3][J] = InkPixel<Rows, J, 0>(w3, tables, flags, kIdleInk[2],
                                      static_cast<int32_t>(q >> 24), modulation, slotB);
}

template <typename Rows, uint32_t... J>
[[gnu::always_inline]] inline void InkColumns(InkWindow<Rows> &w0, InkWindow<Rows> &w1,
                                             InkWindow<Rows> &w3, BlockPixels &p,
                                             const TableInkTables &tables,
                                             std::integer_sequence<uint32_t, J...>) {
  (InkColumn<Rows, J>(w0, w1, w3, p, tables), ...);
}

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
inline void TableBlocks(TableBlockState &s) {
  using Rows = RowSet<Set>;
  TableCall call = s.call;
  const TableView t = s.view;
  const TableInkTables &tables = *s.tables;
  InkWindow<Rows> w0{}, w1{}, w3{};
  int16_t *cells0 = s.ink[0].line + s.startX + Rows::kFirst;
  int16_t *cells1 = s.ink[1].line + s.startX + Rows::kFirst;
  int16_t *cells3 = s.ink[2].line + s.startX + Rows::kFirst;
  LoadWindow(w0, cells0);
  LoadWindow(w1, cells1);
  LoadWindow(w3, cells3);
  w0.carry = s.ink[0].carry;
  w1.carry = s.ink[1].carry;
  w3.carry = s.ink[2].carry;
  uint32_t windows = s.ink[0].window << 3 | s.ink[1].window << 11 | s.ink[2].window << 27;
  uint64_t nodes = kNoNodes;
  if (call.pn[0] >= 0) {
    nodes = static_cast<uint64_t>(call.pn[0]) | static_cast<uint64_t>(call.pn[1]) << 20 |
            static_cast<uint64_t>(call.pn[2]) << 40;
  }
  const uint8_t *source = s.source;
  uint32_t x0 = s.startX;
  for (uint32_t block = 0; block < s.blockCount; ++block) {
    // First what does not depend on the errors: amounts (their smoothing is
    // a chain of its own), matrix values, idle inks and ink 2.
    BlockPixels p;
    for (uint32_t j = 0; j < kTableBlock; ++j) {
      const uint8_t *px = source + 4 * (kDoubled ? j >> 1 : j);
      const int32_t e = call.matrixRow[(x0 + j) & call.columnMask];
      p.matrixValue[j] = e;
      if (BlankPixel(px)) {
        p.flags[j] = kBlankPixel | kIdleInk[0] | kIdleInk[1] | kIdleInk[2];
        p.amounts[j] = 0;
        p.dots[2][j] = 0;
        continue;
      }
      const uint32_t q = kNoTable ? SourceAmounts(px)
                                  : BlockAmounts(*s.nodes, call, nodes, call.pv, px, e);
      p.amounts[j] = q;
      windows = AdvanceWindows(windows, q);
      p.flags[j] = IdleFlags(windows);
      p.dots[2][j] = t.dotThreshold[(q >> 16) & 0xFF] > e ? 1 : 0;
    }
    InkColumns(w0, w1, w3, p, tables, std::make_integer_sequence<uint32_t, kTableBlock>{});
    ApplyCorrections(w0);
    ApplyCorrections(w1);
    ApplyCorrections(w3);
    if (block + 1 < s.blockCount) {
      cells0 += kTableBlock;
      cells1 += kTableBlock;
      cells3 += kTableBlock;
      MoveWindow(w0, cells0);
      MoveWindow(w1, cells1);
      MoveWindow(w3, cells3);
    }
    EmitBlockBits(s, p.dots);
    source += 4 * (kDoubled ? kTableBlock / 2 : kTableBlock);
    x0 += kTableBlock;
  }
  StoreWindow(w0, cells0);
  StoreWindow(w1, cells1);
  StoreWindow(w3, cells3);
  if (nodes != kNoNodes) {
    for (int k = 0; k < 3; ++k) call.pn[k] = static_cast<int32_t>((nodes >> (20 * k)) & 0x3F);
  }
  s.call = call;
  s.ink[0].carry = w0.carry;
  s.ink[1].carry = w1.carry;
  s.ink[2].carry = w3.carry;
  s.ink[0].window = (windows >> 3) & 31;
  s.ink[1].window = (windows >> 11) & 31;
  s.ink[2].window = (windows >> 27) & 31;
}

}  // namespace
}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_BLOCKS_H_
