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
//
// In the AVX2 form the whole blocks of 16 pixels at the start of a call run
// in hybrid_table_blocks.h's loop (filters as vector weight rows); the
// pixels after them, and every pixel of the plain form, run here one by
// one. Both leave the same bits and cells.
#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"
#include "kohalf32/halftone/hybrid/hybrid_table_blocks.h"

namespace kohalf {
namespace {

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

// Diffuses amount v of one ink at column x; returns the dot decision.
// kSign +1 adds the modulation to the threshold, -1 subtracts it.
// `tiers` holds the tiers for this ink's boundary adjustment.
template <typename Set, int kSign>
inline bool DiffuseInk(DiffusedInk &ink, const TableView &t, const TierTable &tiers, int32_t v,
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
  Set::Apply(cell, r, ink.carry, tiers.tier[b][v], dot, b);
  return dot;
}

// Paired screening of the set-aside last pixel: nearest node, amounts below
// 32 dropped; inks 3 and 0 share the matrix value, inks 1 and 2 its
// inverse, at most one of each pair. No error cell is touched.
template <bool kNoTable, int kStride, int kPlanes>
inline void PairedScreen(const TableCall &call, const TableView &t, const uint8_t *px, uint32_t x,
                         PlanePacker<kPlanes> &out) {
  int32_t v[4];
  if constexpr (kNoTable) {
    for (int k = 0; k < 4; ++k) v[k] = px[k];
  } else {
    const int32_t n[3] = {NodeOf<kStride>(t, px[1], 128), NodeOf<kStride>(t, px[2], 128),
                          NodeOf<kStride>(t, px[3], 128)};
    const uint8_t *node = TableNode(call, n);
    for (int k = 0; k < 4; ++k) v[k] = node[k] < 32 ? 0 : node[k];
  }
  const int32_t e = call.matrixRow[x & call.columnMask];
  const int32_t u = call.lastMax - e;
  int32_t p[4];
  for (int k = 0; k < 4; ++k) p[k] = t.dotThreshold[v[k]];
  const bool dot3 = e < p[3];
  const bool dot1 = u < p[1];
  out.Set(3, dot3);
  out.Set(0, !dot3 && e < p[0] + p[3]);
  out.Set(1, dot1);
  out.Set(2, !dot1 && u < p[1] + p[2]);
}

template <typename Set, bool kAlternate, bool kNoTable, bool kDoubled, bool kPlane3, Form kForm>
[[gnu::flatten]] StatusCode TableRow(HybridHalftoner &h, const BandArgs &args) {
  HybridResetErrorLines(h, 3, args);
  static_assert(kAlternate || !kNoTable, "the no-table mode exists only with alternate behavior");
  constexpr int kPlanes = kPlane3 ? 4 : 3;
  constexpr int kStride = kAlternate ? 2 : 1;
  LocalTables local;
  const TableView t = ViewTables<!kAlternate>(h, local);
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  TableCall call{LutTable(h), h.lut.channelCount, h.filterLimit, h.matrixCells - 1,
                 matrix.row,  matrix.columnMask,  {-2, -2, -2},  0};
  DiffusedInk ink0{ErrorLine(h, 0) + kErrorLineSpare, 0, 31};
  DiffusedInk ink1{ErrorLine(h, 1) + kErrorLineSpare, 0, 31};
  DiffusedInk ink3{ErrorLine(h, 2) + kErrorLineSpare, 0, 31};
  // Inks 0 and 3 take the set's boundary adjustment; ink 1 asks for the
  // plain limit, which only the standard set tells apart.
  TierTable adjusted, plain;
  BuildTierTable<Set, false>(adjusted, call.limits);
  constexpr bool kPlainDiffers = Set::kAdjustment == BoundaryAdjustment::kUnlessPlain;
  if constexpr (kPlainDiffers) BuildTierTable<Set, true>(plain, call.limits);
  const TierTable &ink1Tiers = kPlainDiffers ? plain : adjusted;
  PlanePacker<kPlanes> out;
  out.Start(args);

  const bool setAside = (args.pixelCount & 1) != 0;
  const uint32_t loopCount = args.pixelCount - (setAside ? 1 : 0);
  uint32_t i = 0;
  if constexpr (kForm == Form::kAvx2 && FormBuilt(Form::kAvx2)) {
    if (loopCount >= kTableBlock) {
      TableInkTables tables;
      BuildInkTables<Set>(tables, t, adjusted, ink1Tiers);
      NodeTables nodes;
      if constexpr (!kNoTable) BuildNodeTables<kStride>(nodes, t);
      TableBlockState s{call, t, {ink0, ink1, ink3}, &tables, &nodes,
                        args.source, args.startX, loopCount / kTableBlock, {}, {},
                        static_cast<uint32_t>(7 - __builtin_ctz(out.mask)), kPlanes};
      for (int k = 0; k < 4; ++k) {
        s.plane[k] = out.plane[k];
        s.acc[k] = out.acc[k];
      }
      kTableBlockLoopsAvx2[TableBlockLoopIndex<Set, kStride, kNoTable, kDoubled>()](s);
      call = s.call;
      ink0 = s.ink[0];
      ink1 = s.ink[1];
      ink3 = s.ink[2];
      for (int k = 0; k < 4; ++k) {
        out.plane[k] = s.plane[k];
        out.acc[k] = s.acc[k];
      }
      i = s.blockCount * kTableBlock;
    }
  }
  for (; i < loopCount; ++i) {
    const uint8_t *px = args.source + 4 * (kDoubled ? i >> 1 : i);
    const uint32_t x = args.startX + i;
    if (BlankPixel(px)) {
      ink0.line[x] = ink1.line[x] = ink3.line[x] = 0;
      ink0.carry = ink1.carry = ink3.carry = 0;
      out.Next();
      continue;
    }
    const int32_t e = call.matrixRow[x & call.columnMask];
    const int32_t modulation = ThresholdModulation(e);
    const int32_t b = e & 1;
    const uint32_t amounts = kNoTable ? SourceAmounts(px) : TableAmounts<kStride>(call, t, px, e);
    int32_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = static_cast<int32_t>((amounts >> (8 * k)) & 0xFF);
    out.Set(2, t.dotThreshold[v[2]] > e);
    out.Set(0, DiffuseInk<Set, +1>(ink0, t, adjusted, v[0], x, modulation, b));
    out.Set(1, DiffuseInk<Set, -1>(ink1, t, ink1Tiers, v[1], x, modulation, b));
    out.Set(3, DiffuseInk<Set, +1>(ink3, t, adjusted, v[3], x, modulation, b));
    out.Next();
  }
  if (setAside) {
    const uint32_t last = args.pixelCount - 1;
    PairedScreen<kNoTable, kStride>(call, t, args.source + 4 * (kDoubled ? last >> 1 : last),
                                    args.startX + last, out);
  }
  out.Finish(setAside);
  return kStatusOk;
}

template <typename Set, bool kAlternate, bool kNoTable, bool kPlane3, Form kForm>
HybridBandRun TableRowForStep(const HalftoneParams &p) {
  if (p.pixelRepeat == 1) return TableRow<Set, kAlternate, kNoTable, true, kPlane3, kForm>;
  return TableRow<Set, kAlternate, kNoTable, false, kPlane3, kForm>;
}

// Main behavior: the table always; plane 3 left alone for colorInput 2.
template <typename Set, Form kForm>
HybridBandRun MainTableRow(const HalftoneParams &p) {
  if (p.colorInput == 2) return TableRowForStep<Set, false, false, false, kForm>(p);
  return TableRowForStep<Set, false, false, true, kForm>(p);
}

// Alternate behavior: the no-table mode with inputFormat 4; plane 3 always.
template <typename Set, Form kForm>
HybridBandRun AlternateTableRow(const HalftoneParams &p) {
  if (p.inputFormat == 4) return TableRowForStep<Set, true, true, true, kForm>(p);
  return TableRowForStep<Set, true, false, true, kForm>(p);
}

// The AVX2 form runs the block loop; a block loop built for baseline
// vectors emulates the 32-byte lanes and measured half as fast as the
// plain loop, so the plain form has none.
template <Form kForm>
HybridBandRun TableRowInForm(const HalftoneParams &p) {
  switch (HybridKernelChoice(p)) {
    case HybridKernel::kTall: return AlternateTableRow<TallFilterSet, kForm>(p);
    case HybridKernel::kFine: return MainTableRow<FineFilterSet, kForm>(p);
    case HybridKernel::kFineAlternate: return AlternateTableRow<FineFilterSet, kForm>(p);
    case HybridKernel::kStandardAlternate: return AlternateTableRow<StandardFilterSet, kForm>(p);
    default: return MainTableRow<StandardFilterSet, kForm>(p);
  }
}

}  // namespace

HybridBandRun HybridColorTableRun(const HalftoneParams &p, Form form) {
  if constexpr (FormBuilt(Form::kAvx2)) {
    if (form == Form::kAvx2) return TableRowInForm<Form::kAvx2>(p);
  }
  return TableRowInForm<Form::kPlain>(p);
}

}  // namespace kohalf
