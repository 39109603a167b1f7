// hybrid_screen_kernels.cc: the color screening kernels (methods 0 and 3):
// four inks screened against one shared matrix value per pixel, ink 3 on the
// lowest values, ink 0 just above (or on the highest when the two do not fit
// together), inks 1 and 2 on the highest. The diffusion member diffuses ink 1
// on errorLine[0] with the standard set instead.
//
// Pixels go in pairs; the odd pixel of a pair reuses the even pixel's
// evaluation unless its source differs. An odd last pixel is screened by the
// paired rule (at most one of inks 3 and 0, one of inks 1 and 2).
//
// In the AVX2 form the row loops hand blocks of sixteen loop pixels to the
// vector runs of hybrid_screen_runs_avx2.cc (every block for the two-level
// member; in the table mode blocks where no pixel is blank, with every pair
// differing for the diffusion member, or all blank) and go on pixel by pixel
// where a run stops; the
// state of the smoothing and of the planes passes between the two forms.
#include <algorithm>
#include <bit>
#include <climits>

#include "kohalf32/halftone/hybrid/hybrid_filters.h"
#include "kohalf32/halftone/hybrid/hybrid_kernel_support.h"
#include "kohalf32/halftone/hybrid/hybrid_screen_runs.h"

namespace kohalf {
namespace {

enum class ScreenMember { kDiffusion, kPlain, kTwoLevel };

// The even pixel's evaluation, reused by the odd pixel of a pair that does
// not differ.
struct ScreenEval {
  bool blank;
  int32_t p[4];  // dotThreshold of the four amounts
  int32_t v1;    // ink-1 amount (diffusion member)
  int32_t modulation;
  int32_t b;     // variant bit: 1 when bit 2 of the matrix value is 0
};

struct ScreenState {
  const uint8_t *lut;
  int32_t nodeBytes;
  const GridIndexEntry *gridIndex;
  const int16_t *dotThreshold;
  const int16_t *dotValue;
  const int16_t *diffusionThreshold;
  const TierTable *tiers;  // standard set, plain limit (diffusion member)
  int16_t *line;       // errorLine[0] at column 0 (diffusion member)
  int32_t carry;
  int32_t lastMax;     // matrixCells - 1
  int32_t pn[3];       // previous nodes, -2: never smoothed
  uint32_t pv;         // previous (smoothed) amounts of inks 0, 1, 3 in bytes 0, 1, 3
};

inline bool Blank(ScreenMember member, const uint8_t *px) {
  if (member == ScreenMember::kTwoLevel) return px[1] > 128 && px[2] > 128 && px[3] > 128;
  return px[1] == 255 && px[2] == 255 && px[3] == 255;
}

inline const uint8_t *TwoLevelNode(const ScreenState &s, const uint8_t *px) {
  const int32_t entry = 4 * (px[1] > 128) + 2 * (px[2] > 128) + (px[3] > 128);
  return s.lut + entry * s.nodeBytes;
}

// Dithered node of a component: the upper node when the lower node's weight
// is at most the even part of the matrix value.
inline int32_t DitheredNode(const ScreenState &s, uint32_t c, int32_t db) {
  const GridIndexEntry g = s.gridIndex[c];
  return g.index + (g.fraction <= db ? 1 : 0);
}

template <ScreenMember kMember, bool kNoTable>
[[gnu::always_inline]] inline void Evaluate(ScreenState &s, const uint8_t *px, int32_t t, ScreenEval &e) {
  e.blank = Blank(kMember, px);
  if (e.blank) return;
  int32_t v[4];
  if constexpr (kMember == ScreenMember::kTwoLevel) {
    const uint8_t *node = TwoLevelNode(s, px);
    for (int k = 0; k < 4; ++k) v[k] = node[k];
  } else if constexpr (kNoTable) {
    for (int k = 0; k < 4; ++k) v[k] = px[k];
  } else {
    const int32_t db = t & 0xFE;
    const int32_t round = (t & 4) == 0 ? 1 : 0;
    int32_t n[3];
    for (int k = 0; k < 3; ++k) n[k] = DitheredNode(s, px[k + 1], db);
    const uint8_t *node = s.lut + ((n[0] * 32 + n[1]) * 32 + n[2]) * s.nodeBytes;
    // Branch-free neighbor test (unpredictable on textured images).
    const bool near = static_cast<uint32_t>(n[0] - s.pn[0] + 1) <= 2u &&
                      static_cast<uint32_t>(n[1] - s.pn[1] + 1) <= 2u &&
                      static_cast<uint32_t>(n[2] - s.pn[2] + 1) <= 2u;
    // The amounts as the bytes of one word (ink k in byte k), smoothed all
    // at once: byte k of (p | q) - ((p ^ q) >> 1) is (p[k] + q[k] + 1) >> 1,
    // of (p & q) + ((p ^ q) >> 1) it is (p[k] + q[k]) >> 1 (the mask keeps
    // each byte's shifted-out bit from the byte below). Ink 2 keeps its
    // table amount.
    const uint32_t q = static_cast<uint32_t>(node[0]) | static_cast<uint32_t>(node[1]) << 8 |
                       static_cast<uint32_t>(node[2]) << 16 | static_cast<uint32_t>(node[3]) << 24;
    const uint32_t p = s.pv;
    const uint32_t halfDiff = ((p ^ q) >> 1) & 0x7F7F7F7Fu;
    const uint32_t smoothed = round != 0 ? (p | q) - halfDiff : (p & q) + halfDiff;
    const uint32_t amounts = near ? (smoothed & 0xFF00FFFFu) | (q & 0x00FF0000u) : q;
    for (int k = 0; k < 4; ++k) v[k] = static_cast<int32_t>((amounts >> (8 * k)) & 0xFF);
    for (int k = 0; k < 3; ++k) s.pn[k] = n[k];
    s.pv = amounts;
  }
  for (int k = 0; k < 4; ++k) e.p[k] = s.dotThreshold[v[k]];
  if constexpr (kMember == ScreenMember::kDiffusion) {
    e.v1 = v[1];
    e.modulation = ThresholdModulation(t);
    e.b = (t & 4) == 0 ? 1 : 0;
  }
}

// Ink 1 of the diffusion member at column x: level v1, modulation and
// variant bit of the evaluation.
inline bool DiffuseInk1(ScreenState &s, int32_t v1, int32_t modulation, int32_t b, uint32_t x) {
  int16_t *cell = s.line + x;
  if (v1 == 0) {
    *cell = 0;
    s.carry = 0;
    return false;
  }
  const int32_t a = v1 + (*cell >> 5);
  const bool dot = a >= s.diffusionThreshold[v1] - modulation;
  const int32_t r = dot ? a - s.dotValue[v1] : a;
  StandardFilterSet::Apply(cell, r, s.carry, s.tiers->tier[b][v1], dot, b);
  return dot;
}

// One loop pixel at column x with its own matrix value t.
template <ScreenMember kMember>
[[gnu::always_inline]] inline void ScreenPixel(ScreenState &s, const ScreenEval &e, int32_t t,
                                               uint32_t x, PlanePacker<4> &out) {
  if (e.blank) {
    if constexpr (kMember == ScreenMember::kDiffusion) {
      s.line[x] = 0;
      s.carry = 0;
    }
    out.Next();
    return;
  }
  const int32_t u = s.lastMax - t;
  bool dot1;
  if constexpr (kMember == ScreenMember::kDiffusion) {
    dot1 = DiffuseInk1(s, e.v1, e.modulation, e.b, x);
  } else {
    dot1 = u < e.p[1];
  }
  const bool dot3 = t < e.p[3];
  const bool dot0 = e.p[0] + e.p[3] > s.lastMax ? u < e.p[0] : (!dot3 && t < e.p[0] + e.p[3]);
  out.Set(0, dot0);
  out.Set(1, dot1);
  out.Set(2, u < e.p[2]);
  out.Set(3, dot3);
  out.Next();
}

// The set-aside last pixel: nodes by the dithered rule (or the two-level
// rule), no blank test, no smoothing; the error line is not touched.
template <ScreenMember kMember, bool kNoTable>
void ScreenSetAside(const ScreenState &s, const HybridHalftoner &h, const uint8_t *px, int32_t t,
                    PlanePacker<4> &out) {
  int32_t v[4];
  if constexpr (kMember == ScreenMember::kTwoLevel) {
    const uint8_t *node = TwoLevelNode(s, px);
    for (int k = 0; k < 4; ++k) v[k] = node[k];
  } else if constexpr (kNoTable) {
    for (int k = 0; k < 4; ++k) v[k] = px[k];
  } else {
    const int32_t db = t & 0xFE;
    const int32_t g = h.lut.gridCount1;
    const int32_t n1 = DitheredNode(s, px[1], db), n2 = DitheredNode(s, px[2], db);
    const int32_t n3 = DitheredNode(s, px[3], db);
    const uint8_t *node = s.lut + ((n1 * g + n2) * g + n3) * s.nodeBytes;
    for (int k = 0; k < 4; ++k) v[k] = node[k];
  }
  int32_t p[4];
  for (int k = 0; k < 4; ++k) p[k] = s.dotThreshold[v[k]];
  const int32_t u = s.lastMax - t;
  const bool dot3 = t < p[3];
  const bool dot1 = u < p[1];
  out.Set(3, dot3);
  out.Set(0, !dot3 && t < p[3] + p[0]);
  out.Set(1, dot1);
  out.Set(2, !dot1 && u < p[1] + p[2]);
}

// The vector runs exist for the two-level member and for the table members
// (with one source pixel per pair: the color screening kernel in table mode
// only).
template <ScreenMember kMember, bool kNoTable, bool kDoubled>
constexpr bool kHasRuns = FormBuilt(Form::kAvx2) &&
                          (kMember == ScreenMember::kTwoLevel || !kDoubled ||
                           (kMember == ScreenMember::kPlain && !kNoTable));

// Ink 1 of `count` loop pixels from column x, every one evaluated with its
// own matrix value (a stretch of the diffusion run), into plane 1.
void DiffuseStretch(ScreenState &s, const MatrixRow &matrix, uint32_t x, const int32_t *level1, uint32_t count,
                    PlanePacker<4> &out) {
  uint32_t mask = out.mask;
  uint32_t acc = out.acc[1];
  uint8_t *plane = out.plane[1];
  for (uint32_t j = 0; j < count; ++j, ++x) {
    const int32_t t = matrix.row[x & matrix.columnMask];
    if (DiffuseInk1(s, level1[j], ThresholdModulation(t), (t & 4) == 0 ? 1 : 0, x)) acc |= mask;
    mask >>= 1;
    if (mask == 0) {
      *plane++ = static_cast<uint8_t>(acc);
      acc = 0;
      mask = 0x80;
    }
  }
  out.acc[1] = acc;
  out.plane[1] = plane;
}

// Loop pixels below which the per-call tables of the runs cost more than
// the runs save.
constexpr uint32_t kRunMinimum = 32;

void PrepareRunTables(const HybridHalftoner &h, const MatrixRow &matrix, bool tableMode,
                      ScreenRunTables &tables) {
  const uint32_t period = std::bit_ceil(matrix.columnMask + 1);
  tables.periodMask = period - 1;
  for (uint32_t j = 0; j < period + 15; ++j) tables.column[j] = matrix.row[j & matrix.columnMask];
  tables.lut = LutTable(h);
  tables.nodeBytes = h.lut.channelCount;
  tables.lastMax = h.matrixCells - 1;
  if (!tableMode) return;
  const GridIndexEntry *grid = GridIndex(h);
  const int16_t *threshold = DotThreshold(h);
  for (int c = 0; c < 256; ++c) {
    tables.grid[c] = static_cast<int32_t>((static_cast<uint32_t>(grid[c].fraction ^ 0x80) << 24) | grid[c].index);
    tables.threshold[c] = threshold[c];
  }
  tables.rising = std::is_sorted(threshold, threshold + 256);
  if (!tables.rising) return;
  // Levels whose threshold is at most U, by searches without branches (the
  // columns' values jump about), four columns side by side for the load
  // latency; the columns past the period repeat the first ones.
  for (uint32_t j = 0; j < period; j += 4) {
    int32_t u[4], count[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) u[k] = tables.lastMax - tables.column[j + k];
    for (int32_t step = 128; step > 0; step >>= 1) {
      for (int k = 0; k < 4; ++k) count[k] += threshold[count[k] + step - 1] <= u[k] ? step : 0;
    }
    for (int k = 0; k < 4 && j + k < period; ++k) {
      count[k] += count[k] == 255 && threshold[255] <= u[k] ? 1 : 0;
      tables.levelAboveU[j + k] = static_cast<int16_t>(count[k] - 1);
    }
  }
  for (uint32_t j = period; j < period + 15; ++j) tables.levelAboveU[j] = tables.levelAboveU[j - period];
}

// The two-level outcomes as bounds on the matrix value T (U = lastMax - T):
// ink 3 when T < p3, ink 1 when T > lastMax - p1, ink 2 when T > lastMax -
// p2; ink 0 when T > lastMax - p0 if p0 + p3 > lastMax, else when
// p3 - 1 < T < p0 + p3.
void PrepareTwoLevelBounds(const ScreenEval evals[8], int32_t lastMax, ScreenRunTables &tables) {
  for (int e = 0; e < 8; ++e) {
    const ScreenEval &v = evals[e];
    if (v.blank) {
      tables.below3[e] = tables.below0[e] = INT32_MIN;
      tables.above1[e] = tables.above2[e] = tables.above0[e] = INT32_MAX;
      continue;
    }
    const bool apart = v.p[0] + v.p[3] > lastMax;
    tables.below3[e] = v.p[3];
    tables.above1[e] = lastMax - v.p[1];
    tables.above2[e] = lastMax - v.p[2];
    tables.above0[e] = apart ? lastMax - v.p[0] : v.p[3] - 1;
    tables.below0[e] = apart ? INT32_MAX : v.p[0] + v.p[3];
  }
}

ScreenRunState ToRun(const ScreenState &s, const PlanePacker<4> &out, const uint8_t *src, uint32_t x) {
  ScreenRunState r;
  r.source = src;
  r.x = x;
  r.nodes = (static_cast<uint32_t>(s.pn[0]) & 0xFF) << 16 | (static_cast<uint32_t>(s.pn[1]) & 0xFF) << 8 |
            (static_cast<uint32_t>(s.pn[2]) & 0xFF);
  r.amounts = (s.pv & 0xFF) | ((s.pv >> 8) & 0xFF) << 10 | (s.pv >> 24) << 20;
  for (int k = 0; k < 4; ++k) {
    r.plane[k] = out.plane[k];
    r.acc[k] = out.acc[k];
  }
  r.phase = 7 - static_cast<uint32_t>(std::countr_zero(out.mask));
  return r;
}

void FromRun(const ScreenRunState &r, ScreenState &s, PlanePacker<4> &out) {
  s.pn[0] = static_cast<int8_t>(r.nodes >> 16);
  s.pn[1] = static_cast<int8_t>(r.nodes >> 8);
  s.pn[2] = static_cast<int8_t>(r.nodes);
  s.pv = (r.amounts & 0xFF) | ((r.amounts >> 10) & 0xFF) << 8 | ((r.amounts >> 20) & 0xFF) << 24;
  for (int k = 0; k < 4; ++k) {
    out.plane[k] = r.plane[k];
    out.acc[k] = r.acc[k];
  }
}

template <ScreenMember kMember, bool kNoTable, bool kDoubled, Form kForm>
StatusCode ScreenColorRow(HybridHalftoner &h, const BandArgs &args) {
  h.lastRow = static_cast<int32_t>(args.row);
  TierTable tiers;
  ScreenState s{LutTable(h), h.lut.channelCount, GridIndex(h), DotThreshold(h), DotValue(h),
                DiffusionThreshold(h), &tiers, nullptr, 0, h.matrixCells - 1,
                {-2, -2, -2}, 0};
  if constexpr (kMember == ScreenMember::kDiffusion) {
    BuildTierTable<StandardFilterSet, true>(tiers, h.filterLimit);
    s.line = ErrorLine(h, 0) + kErrorLineSpare;
  }
  const MatrixRow matrix = MatrixRowOf(h, args.row);
  PlanePacker<4> out;
  out.Start(args);
  const bool setAside = (args.pixelCount & 1) != 0;
  const uint32_t loopCount = args.pixelCount - (setAside ? 1 : 0);
  const uint8_t *src = args.source;
  ScreenEval e{};
  [[maybe_unused]] ScreenRunTables tables;
  bool runs = false;
  if constexpr (kForm == Form::kAvx2 && kHasRuns<kMember, kNoTable, kDoubled>) {
    runs = loopCount >= kRunMinimum && s.nodeBytes <= 1023;
    if (runs) PrepareRunTables(h, matrix, kMember != ScreenMember::kTwoLevel, tables);
  }
  if constexpr (kMember == ScreenMember::kTwoLevel) {
    // The two-level evaluation depends on the three component bits alone
    // and keeps no state, so its eight outcomes are made once; evaluating
    // the odd pixel of every pair afresh gives what reuse would give.
    ScreenEval evals[8];
    for (uint32_t bits = 0; bits < 8; ++bits) {
      const uint8_t px[4] = {0, static_cast<uint8_t>(bits & 4 ? 255 : 0),
                             static_cast<uint8_t>(bits & 2 ? 255 : 0), static_cast<uint8_t>(bits & 1 ? 255 : 0)};
      Evaluate<kMember, false>(s, px, 0, evals[bits]);
    }
    auto bitsOf = [](const uint8_t *px) {
      return 4u * (px[1] > 128) + 2u * (px[2] > 128) + (px[3] > 128 ? 1u : 0u);
    };
    uint32_t i = 0;
    if constexpr (kHasRuns<kMember, kNoTable, kDoubled>) {
      if (runs) {
        PrepareTwoLevelBounds(evals, s.lastMax, tables);
        ScreenRunState r = ToRun(s, out, src, args.startX);
        i = ScreenTwoLevelRunAvx2(tables, r, loopCount, kDoubled);
        FromRun(r, s, out);
        src = r.source;
      }
    }
    for (; i < loopCount; i += 2) {
      const uint8_t *even = src;
      const uint8_t *odd = kDoubled ? src : src + 4;
      src += kDoubled ? 4 : 8;
      const uint32_t x = args.startX + i;
      ScreenPixel<kMember>(s, evals[bitsOf(even)], matrix.row[x & matrix.columnMask], x, out);
      ScreenPixel<kMember>(s, evals[bitsOf(odd)], matrix.row[(x + 1) & matrix.columnMask], x + 1, out);
    }
  }
  for (uint32_t i = 0; kMember != ScreenMember::kTwoLevel && i < loopCount;) {
    if constexpr (kHasRuns<kMember, kNoTable, kDoubled>) {
      // Runs stop at a block they do not take; that block goes pixel by
      // pixel below, then the runs are tried again.
      if (runs && kMember == ScreenMember::kPlain) {
        ScreenRunState r = ToRun(s, out, src, args.startX + i);
        i += kDoubled   ? ScreenDoubledRunAvx2(tables, r, loopCount - i)
             : kNoTable ? ScreenNoTableRunAvx2(tables, r, loopCount - i)
                        : ScreenTableRunAvx2(tables, r, loopCount - i);
        FromRun(r, s, out);
        src = r.source;
      }
      // The diffusion member diffuses ink 1 after each stretch, in order.
      while (runs && kMember == ScreenMember::kDiffusion) {
        alignas(32) int32_t level1[kScreenStretch];
        ScreenRunState r = ToRun(s, out, src, args.startX + i);
        const uint32_t count = kNoTable ? ScreenNoTableDiffusionStretchAvx2(tables, r, loopCount - i, level1)
                                        : ScreenDiffusionStretchAvx2(tables, r, loopCount - i, level1);
        FromRun(r, s, out);
        if (count == 0) break;
        DiffuseStretch(s, matrix, args.startX + i, level1, count, out);
        src = r.source;
        i += count;
      }
    }
    const uint32_t end = runs ? std::min(loopCount, i + 16) : loopCount;
    for (; i < end; i += 2) {
      const uint8_t *even = src;
      const uint8_t *odd = kDoubled ? src : src + 4;
      src += kDoubled ? 4 : 8;
      bool differs = false;
      if constexpr (!kDoubled) {
        differs = even[1] != odd[1] || even[2] != odd[2] || even[3] != odd[3];
        // Without a table byte 0 is ink 0's amount: a pair differing only
        // there must not hand the even pixel's amount to the odd one.
        if constexpr (kNoTable) differs = differs || even[0] != odd[0];
      }
      const uint32_t x = args.startX + i;
      const int32_t t0 = matrix.row[x & matrix.columnMask];
      Evaluate<kMember, kNoTable>(s, even, t0, e);
      ScreenPixel<kMember>(s, e, t0, x, out);
      const int32_t t1 = matrix.row[(x + 1) & matrix.columnMask];
      if (differs) Evaluate<kMember, kNoTable>(s, odd, t1, e);
      ScreenPixel<kMember>(s, e, t1, x + 1, out);
    }
  }
  if (setAside) {
    const uint32_t x = args.startX + args.pixelCount - 1;
    ScreenSetAside<kMember, kNoTable>(s, h, src, matrix.row[x & matrix.columnMask], out);
  }
  out.Finish(setAside);
  return kStatusOk;
}

template <ScreenMember kMember, bool kNoTable, Form kForm>
HybridBandRun ScreenColorFor(const HalftoneParams &p) {
  if (p.pixelRepeat == 1) return ScreenColorRow<kMember, kNoTable, true, kForm>;
  return ScreenColorRow<kMember, kNoTable, false, kForm>;
}

template <ScreenMember kMember, Form kForm>
HybridBandRun ScreenColorForTable(const HalftoneParams &p) {
  if (p.inputFormat == 4) return ScreenColorFor<kMember, true, kForm>(p);
  return ScreenColorFor<kMember, false, kForm>(p);
}

template <Form kForm>
HybridBandRun ScreenColorInForm(const HalftoneParams &p) {
  switch (HybridKernelChoice(p)) {
    case HybridKernel::kColorScreenDiffusion: return ScreenColorForTable<ScreenMember::kDiffusion, kForm>(p);
    case HybridKernel::kColorScreen: return ScreenColorForTable<ScreenMember::kPlain, kForm>(p);
    default:  // two-level: inputFormat is not read
      return ScreenColorFor<ScreenMember::kTwoLevel, false, kForm>(p);
  }
}

}  // namespace

HybridBandRun HybridColorScreenRun(const HalftoneParams &p, Form form) {
  if constexpr (FormBuilt(Form::kAvx2)) {
    if (form == Form::kAvx2) return ScreenColorInForm<Form::kAvx2>(p);
  }
  return ScreenColorInForm<Form::kPlain>(p);
}

}  // namespace kohalf
