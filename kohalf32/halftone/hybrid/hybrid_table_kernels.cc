// hybrid_table_kernels.cc: the five color-table kernels (tall, fine, fine
// alternate, standard, standard alternate) as one routine with compile-time
// switches: the filter set, main against alternate behavior (the no-table
// input mode, and whether plane 3 is skipped for colorInput 2), the source
// step and the no-table mode itself.
//
// Per pixel: a dithered node of the 32 x 32 x 32 table (or the source bytes
// without a table), neighbor smoothing, ink 2 screened against dotThreshold,
// inks 0, 1 and 3 diffused on errorLine[0..2], ink 1 with the modulation
// reversed. An odd last pixel is screened by the paired rule.
#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"

namespace kohalf {
namespace {

constexpr int kTableSide = 32;

// The tables of one call. The main members copy them into the call's frame
// (the grid index split into its two bytes); the alternate members read the
// object's tables in place. Either way the values are the same.
struct TableView {
  const int16_t *dotThreshold;
  const int16_t *dotValue;
  const int16_t *diffusionThreshold;
  const uint8_t *nodeIndex;     // nodeIndex[c * stride]
  const uint8_t *nodeFraction;  // nodeFraction[c * stride]
};

struct LocalTables {
  int16_t dotThreshold[256];
  int16_t dotValue[256];
  int16_t diffusionThreshold[256];
  uint8_t nodeIndex[256];
  uint8_t nodeFraction[256];
};

template <bool kLocal>
TableView ViewTables(const HybridHalftoner &h, LocalTables &local) {
  if constexpr (kLocal) {
    std::memcpy(local.dotThreshold, DotThreshold(h), sizeof local.dotThreshold);
    std::memcpy(local.dotValue, DotValue(h), sizeof local.dotValue);
    std::memcpy(local.diffusionThreshold, DiffusionThreshold(h), sizeof local.diffusionThreshold);
    const GridIndexEntry *g = GridIndex(h);
    for (int c = 0; c < 256; ++c) {
      local.nodeIndex[c] = g[c].index;
      local.nodeFraction[c] = g[c].fraction;
    }
    return {local.dotThreshold, local.dotValue, local.diffusionThreshold, local.nodeIndex,
            local.nodeFraction};
  } else {
    (void)local;
    const auto *g = reinterpret_cast<const uint8_t *>(GridIndex(h));
    return {DotThreshold(h), DotValue(h), DiffusionThreshold(h), g, g + 1};
  }
}

// One diffused ink: its error line (at column 0), carry and activity window.
struct DiffusedInk {
  int16_t *line;
  int32_t carry;
  uint32_t window;  // 5 bits: the last five pixels' amounts were non-zero
};

// Diffuses amount v of one ink at column x; returns the dot decision.
// kSign +1 adds the modulation to the threshold, -1 subtracts it.
template <typename Set, int kSign, bool kPlainLimit>
inline bool DiffuseInk(DiffusedInk &ink, const TableView &t, const int32_t *limits, int32_t v,
                       uint32_t x, int32_t modulation, int32_t b) {
  ink.window = (ink.window >> 1) | (v != 0 ? 16u : 0u);
  int16_t *cell = ink.line + x;
  if (v == 0 && ink.window == 0) {
    *cell = 0;
    return false;
  }
  const int32_t a = v + (*cell >> 5);
  const bool dot = a >= t.diffusionThreshold[v] + kSign * modulation;
  const int32_t r = dot ? a - t.dotValue[v] : a;
  DiffuseResidual<Set, kPlainLimit>(cell, r, ink.carry, v, dot, b, limits);
  return dot;
}

template <typename Set, bool kAlternate, bool kNoTable, bool kDoubled, bool kPlane3>
[[gnu::flatten]] void TableRow(HybridHalftoner &h, const BandArgs &args) {
  static_assert(kAlternate || !kNoTable, "the no-table mode exists only with alternate behavior");
  constexpr int kPlanes = kPlane3 ? 4 : 3;
  constexpr int kStride = kAlternate ? 2 : 1;
  LocalTables local;
  const TableView t = ViewTables<!kAlternate>(h, local);
  const uint8_t *lut = LutTable(h);
  const int32_t nodeBytes = h.lut.channelCount;
  const int32_t *limits = h.filterLimit;
  const int32_t lastMax = h.matrixCells - 1;
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  DiffusedInk ink0{ErrorLine(h, 0) + kErrorLineSpare, 0, 31};
  DiffusedInk ink1{ErrorLine(h, 1) + kErrorLineSpare, 0, 31};
  DiffusedInk ink3{ErrorLine(h, 2) + kErrorLineSpare, 0, 31};
  int32_t pn[3] = {-2, -2, -2};
  int32_t pv[4] = {0, 0, 0, 0};
  PlanePacker<kPlanes> out;
  out.Start(args);

  const bool setAside = (args.pixelCount & 1) != 0;
  const uint32_t loopCount = args.pixelCount - (setAside ? 1 : 0);
  for (uint32_t i = 0; i < loopCount; ++i) {
    const uint8_t *px = args.source + 4 * (kDoubled ? i >> 1 : i);
    const uint32_t x = args.startX + i;
    if (px[1] == 255 && px[2] == 255 && px[3] == 255) {
      ink0.line[x] = ink1.line[x] = ink3.line[x] = 0;
      ink0.carry = ink1.carry = ink3.carry = 0;
      out.Next();
      continue;
    }
    const int32_t e = matrix.row[x & matrix.columnMask];
    const int32_t db = e & 0xFE;
    const int32_t modulation = ThresholdModulation(e);
    const int32_t b = e & 1;
    int32_t v[4];
    if constexpr (kNoTable) {
      for (int k = 0; k < 4; ++k) v[k] = px[k];
    } else {
      int32_t n[3];
      for (int k = 0; k < 3; ++k) {
        const uint32_t c = px[k + 1];
        n[k] = t.nodeIndex[c * kStride] + (t.nodeFraction[c * kStride] <= db ? 1 : 0);
      }
      const uint8_t *node = lut + ((n[0] * kTableSide + n[1]) * kTableSide + n[2]) * nodeBytes;
      for (int k = 0; k < 4; ++k) v[k] = node[k];
      // Branch-free: the neighbor test is taken on every pixel and is
      // unpredictable on textured images.
      const bool near = static_cast<uint32_t>(n[0] - pn[0] + 1) <= 2u &&
                        static_cast<uint32_t>(n[1] - pn[1] + 1) <= 2u &&
                        static_cast<uint32_t>(n[2] - pn[2] + 1) <= 2u;
      const int32_t round = (e & 1) == 0 ? 1 : 0;
      for (int k = 0; k < 4; ++k) {
        const int32_t smoothed = (pv[k] + v[k] + round) >> 1;
        v[k] = near ? smoothed : v[k];
      }
      for (int k = 0; k < 3; ++k) pn[k] = n[k];
      for (int k = 0; k < 4; ++k) pv[k] = v[k];
    }
    out.Set(2, t.dotThreshold[v[2]] > e);
    out.Set(0, DiffuseInk<Set, +1, false>(ink0, t, limits, v[0], x, modulation, b));
    out.Set(1, DiffuseInk<Set, -1, true>(ink1, t, limits, v[1], x, modulation, b));
    out.Set(3, DiffuseInk<Set, +1, false>(ink3, t, limits, v[3], x, modulation, b));
    out.Next();
  }

  if (setAside) {
    // Paired screening: nearest node, amounts below 32 dropped; inks 3 and 0
    // share the matrix value, inks 1 and 2 its inverse, one of each pair.
    const uint32_t last = args.pixelCount - 1;
    const uint8_t *px = args.source + 4 * (kDoubled ? last >> 1 : last);
    const uint32_t x = args.startX + last;
    int32_t v[4];
    if constexpr (kNoTable) {
      for (int k = 0; k < 4; ++k) v[k] = px[k];
    } else {
      int32_t n[3];
      for (int k = 0; k < 3; ++k) {
        const uint32_t c = px[k + 1];
        n[k] = t.nodeIndex[c * kStride] + (t.nodeFraction[c * kStride] <= 128 ? 1 : 0);
      }
      const uint8_t *node = lut + ((n[0] * kTableSide + n[1]) * kTableSide + n[2]) * nodeBytes;
      for (int k = 0; k < 4; ++k) v[k] = node[k] < 32 ? 0 : node[k];
    }
    const int32_t e = matrix.row[x & matrix.columnMask];
    const int32_t u = lastMax - e;
    int32_t p[4];
    for (int k = 0; k < 4; ++k) p[k] = t.dotThreshold[v[k]];
    const bool dot3 = e < p[3];
    const bool dot1 = u < p[1];
    out.Set(3, dot3);
    out.Set(0, !dot3 && e < p[0] + p[3]);
    out.Set(1, dot1);
    out.Set(2, !dot1 && u < p[1] + p[2]);
  }
  out.Finish(setAside);
}

template <typename Set, bool kAlternate, bool kNoTable, bool kPlane3>
void TableRowForStep(HybridHalftoner &h, const BandArgs &args) {
  if (h.params.pixelRepeat == 1) return TableRow<Set, kAlternate, kNoTable, true, kPlane3>(h, args);
  return TableRow<Set, kAlternate, kNoTable, false, kPlane3>(h, args);
}

// Main behavior: the table always; plane 3 left alone for colorInput 2.
template <typename Set>
void MainTableRow(HybridHalftoner &h, const BandArgs &args) {
  if (h.params.colorInput == 2) return TableRowForStep<Set, false, false, false>(h, args);
  return TableRowForStep<Set, false, false, true>(h, args);
}

// Alternate behavior: the no-table mode with inputFormat 4; plane 3 always.
template <typename Set>
void AlternateTableRow(HybridHalftoner &h, const BandArgs &args) {
  if (h.params.inputFormat == 4) return TableRowForStep<Set, true, true, true>(h, args);
  return TableRowForStep<Set, true, false, true>(h, args);
}

}  // namespace

StatusCode HybridColorTableKernel(HybridHalftoner &h, const BandArgs &args) {
  HybridResetErrorLines(h, 3, args);
  switch (h.kernel) {
    case HybridKernel::kTall: AlternateTableRow<TallFilterSet>(h, args); break;
    case HybridKernel::kFine: MainTableRow<FineFilterSet>(h, args); break;
    case HybridKernel::kFineAlternate: AlternateTableRow<FineFilterSet>(h, args); break;
    case HybridKernel::kStandardAlternate: AlternateTableRow<StandardFilterSet>(h, args); break;
    default: MainTableRow<StandardFilterSet>(h, args); break;
  }
  return kStatusOk;
}

}  // namespace kohalf
