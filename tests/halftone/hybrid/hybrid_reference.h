// hybrid_reference.h: a plain, slow model of the hybrid halftoner's kernels
// for the tests to compare against: decisions are collected per pixel and
// packed afterwards, filters are applied from footprints written out
// independently of the engine's tables, tiers are found by the cascade of
// comparisons. It reads the engine's finished tables and keeps its own error
// lines, row and end.
#ifndef KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_REFERENCE_H_
#define KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_REFERENCE_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace hybrid_testing {

// ---- Filter footprints ------------------------------------------------------

// "from..to:w" or "offset:w" cells (w a weight in 32nds, or h for r >> 1),
// "c<w>" for cell x (added to the old carry) and "k<w>" for the new carry.
struct FootprintTap {
  int offset;
  int weight;  // -1: r >> 1
};
// The centre weight stays in column x and the carry weight goes to column x + 1 once that pixel is
// done. A footprint without a c or k token leaves that weight at 0.
struct FootprintShape {
  std::vector<FootprintTap> taps;
  int center = 0;
  int carry = 0;
};

// The value -1 marks the halving weight "h", so a numeric weight of -1 cannot be written in a
// footprint. Other text that is not a number makes std::stoi throw.
inline int ParseWeight(const std::string &w) { return w == "h" ? -1 : std::stoi(w); }
// The shift rounds down rather than toward zero: r = -3 gives -2.
inline int Times(int weight, int r) { return weight == -1 ? (r >> 1) : weight * r; }

// Splits the text at blanks. "-3..-1:4" becomes three taps at offsets -3, -2 and -1, each of
// weight 4; "2:4" has no dots, so from and to are both 2.
inline FootprintShape ParseFootprint(const std::string &text) {
  FootprintShape f;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    // The c and k tokens hold no colon, so they have to be taken out before the range parsing
    // below.
    if (token[0] == 'c') { f.center = ParseWeight(token.substr(1)); continue; }
    if (token[0] == 'k') { f.carry = ParseWeight(token.substr(1)); continue; }
    const size_t colon = token.find(':');
    const std::string range = token.substr(0, colon);
    const int weight = ParseWeight(token.substr(colon + 1));
    const size_t dots = range.find("..");
    const int from = std::stoi(range.substr(0, dots));
    const int to = dots == std::string::npos ? from : std::stoi(range.substr(dots + 2));
    for (int o = from; o <= to; ++o) f.taps.push_back({o, weight});
  }
  return f;
}

// Footprints by name, with the variant bit appended where the variants differ.
inline const std::map<std::string, std::string> &Footprints() {
  // Counting h as a half, the weights of a row including c and k add up to 32, which matches the
  // >> 5 used when a cell is read. S51 and S50 add up to 30 instead. The widest reach is -21 to
  // +23 columns, and RefState's margins must cover it.
  static const std::map<std::string, std::string> table = {
      {"FN1", "-3..-1:4 1:8 2:4 c8 k0"},
      {"FN0", "-2:4 -1:8 1..3:4 c8 k0"},
      {"F1", "-4..-3:2 -2..-1:4 1..2:4 3..4:2 c4 k4"},
      {"F2", "-7..-6:1 -5..-4:2 -3..-1:3 1..3:3 4..5:2 6..7:1 c2 k0"},
      {"F3", "-10..-6:1 -5..-1:2 1..5:2 6..10:1 c2 k0"},
      {"F4", "-14..-2:1 -1:2 1:2 2..14:1 c1 k1"},
      {"F5", "-21..-10:h -9..-1:1 1..9:1 10..23:h ch kh"},
      {"S1", "-2..-1:4 1:8 2:4 c8 k4"},
      {"SN", "-2:4 -1:8 1:8 2:4 c8 k0"},
      {"S21", "-4..-2:2 -1:4 1..2:4 3..4:2 5:2 c4 k4"},
      {"S20", "-4..-2:2 -1:4 1..2:4 3..4:2 c6 k4"},
      {"S3", "-7..-6:1 -5..-2:2 -1:3 1..3:3 4..7:1 c3 k3"},
      {"S41", "-10..-5:1 -4..-1:2 1..4:2 5..9:1 10:1 c2 k2"},
      {"S40", "-10..-5:1 -4..-1:2 1..4:2 5..9:1 11:1 c2 k2"},
      {"S51", "-15:1 -13..-1:1 1..14:1 c1 k1"},
      {"S50", "-14..-1:1 1..14:1 c1 k1"},
      {"T1", "-1:8 1..2:4 c8 k8"},
      {"T2", "-2..-1:4 1..2:4 c12 k4"},
      {"TN", "-2..-1:4 1..2:4 c16 k0"},
      {"T3", "-4..-2:2 -1:4 1..4:2 c8 k6"},
  };
  return table;
}

// An exact name wins, so names with a single form ignore b. T4 borrows S3, and T5 borrows S4 in
// the variant chosen by b. Anything else gets b appended: S2 with b = 1 looks up S21. An unknown
// name makes at() throw.
inline std::string FootprintText(const std::string &name, int b) {
  const auto &table = Footprints();
  auto it = table.find(name);
  if (it != table.end()) return it->second;
  if (name == "T4") return table.at("S3");
  if (name == "T5") return FootprintText("S4", b);
  return table.at(name + std::to_string(b));
}

// Each footprint is parsed once per name and variant. Returning a reference is sound because
// inserting into a std::map leaves references to its elements valid.
inline const FootprintShape &Shape(const std::string &name, int b) {
  static std::map<std::string, FootprintShape> cache;
  const std::string key = name + "/" + std::to_string(b);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, ParseFootprint(FootprintText(name, b))).first;
  return it->second;
}

enum class RefSet { kFine, kStandard, kTall };

// Tier by the cascade of the limits; the adjustment lowers L3 by b.
inline int RefTier(int v, const int32_t *limits, int l3) {
  // The comparisons are strict, so a value equal to a limit falls to the next tier. With l3
  // lowered by 1, a value equal to the unadjusted limit moves from tier 5 to tier 4.
  if (v > limits[0]) return 1;
  if (v > limits[1]) return 2;
  if (v > limits[2]) return 3;
  if (v > l3) return 4;
  return 5;
}

// Without a dot the fine set uses FN in every tier, the standard set tells only tier 1 apart, and
// the tall set shares T1 and T2 with the dot case. The result still has to pass through
// FootprintText, which resolves variants and borrowed names.
inline std::string RefFilterName(RefSet set, int tier, bool dot) {
  const std::string t = std::to_string(tier);
  switch (set) {
    case RefSet::kFine: return dot ? "F" + t : "FN";
    case RefSet::kStandard: return dot ? "S" + t : (tier == 1 ? "S1" : "SN");
    case RefSet::kTall: return (dot || tier <= 2) ? "T" + t : "TN";
  }
  return "";
}

// plainLimit: the caller asks for the unadjusted limit (honoured by the
// standard set only).
inline void RefDiffuse(RefSet set, bool plainLimit, int16_t *cell, int r, int &carry, int v, bool dot,
                       int b, const int32_t *limits) {
  // The tier limit and the footprint variant are separate uses of b: even where the limit stays
  // unadjusted, b still selects between forms such as S20 and S21.
  const bool adjust = set == RefSet::kTall || (set == RefSet::kStandard && !plainLimit);
  const int tier = RefTier(v, limits, adjust ? limits[3] - b : limits[3]);
  const FootprintShape &f = Shape(RefFilterName(set, tier, dot), b);
  // Taps to the right add error that later pixels of this row read; taps to the left fall on cells
  // already rewritten for the following row. Each sum is narrowed to 16 bits as it is stored.
  for (const FootprintTap &t : f.taps) cell[t.offset] = static_cast<int16_t>(cell[t.offset] + Times(t.weight, r));
  // The caller has already read this cell, so it is overwritten with the next row's share. It must
  // use the old carry before the next line replaces it. With S1, r = 10 and carry 40, the cell
  // becomes 40 + 80 = 120 and the new carry is 40.
  cell[0] = static_cast<int16_t>(carry + Times(f.center, r));
  carry = Times(f.carry, r);
}

// Only bits 1 to 7 of the matrix value count, so 7 still gives 24 and 8 gives 20, while 129 gives
// 20 and 130 gives -20. A larger value wraps: 300 is treated as 44.
inline int RefModulation(int e) {
  const int db = e & 0xFE;
  if (db <= 6) return 24;
  if (db <= 128) return 20;
  if (db <= 246) return -20;
  return -24;
}

// ---- State and packing ----------------------------------------------------------

struct RefState {
  // The margins of 30 columns let taps near either edge write without a bounds check.
  std::vector<int16_t> lines[3];  // columns -30 .. maxPixels + 29
  // Starting from row 0 means that a first call at row 2 or later is taken as a row gap and clears
  // the lines, while one at row 0 or 1 is not.
  uint32_t lastRow = 0, lastEnd = 0;
  explicit RefState(int maxPixels) {
    for (auto &l : lines) l.assign(maxPixels + 60, 0);
  }
  int16_t *Line(int k) { return lines[k].data() + 30; }
};

struct RefCall {
  const uint8_t *source;
  uint8_t *destination;
  int32_t planeStride;
  int32_t bitOffset;
  uint32_t pixelCount, startX, row;
};

// Packs decisions bits[k][i] of `count` pixels into the planes.
inline void RefPack(const RefCall &c, int planes, const std::vector<std::vector<bool>> &bits) {
  // The total includes the leading bit offset, so offset 3 with 7 pixels spans 10 bits and writes
  // 2 bytes.
  const uint32_t total = c.bitOffset + c.pixelCount;
  const uint32_t bytes = (total + 7) / 8;
  for (int k = 0; k < planes; ++k) {
    uint8_t *plane = c.destination + k * c.planeStride;
    for (uint32_t j = 0; j < bytes; ++j) {
      uint8_t value = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        const uint32_t p = j * 8 + bit;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> bit);
        // Bits before the segment keep what an earlier call stored there. Bits after its end in
        // the last byte come out as 0, so segments sharing a byte have to be written from left to
        // right.
        if (p < static_cast<uint32_t>(c.bitOffset)) value |= plane[j] & mask;
        else if (p < total && bits[k][p - c.bitOffset]) value |= mask;
      }
      plane[j] = value;
    }
  }
}

// Clears error cells that would otherwise carry stale values, judged from where the previous call
// stopped. The old row and end are copied first because the state is updated before the clearing.
inline void RefReset(const kohalf::HybridHalftoner &h, RefState &s, int lineCount, const RefCall &c) {
  const uint32_t p = s.lastRow;
  uint32_t q = s.lastEnd;
  const uint32_t width = static_cast<uint32_t>(h.params.maxPixels);
  s.lastRow = c.row;
  s.lastEnd = c.startX + c.pixelCount;
  // A previous call that reached the full width left no unfinished tail, and 0 stands for that in
  // the tests below.
  if (q == width) q = 0;
  auto clear = [&](uint32_t from, uint32_t to) {
    for (int k = 0; k < lineCount; ++k)
      for (uint32_t x = from; x < to; ++x) s.Line(k)[x] = 0;
  };
  // At most one branch applies. A skipped row clears everything; otherwise only rows 15 and 0 of
  // each group of 16 clear a part. If row 15 ended at column 120 of 640, row 16 clears columns 120
  // to 639. A lower row number, as on a new page, clears nothing.
  if (p + 1 < c.row) clear(0, width);
  else if (c.row == p + 1 && c.row % 16 == 15 && c.startX > 0) clear(0, c.startX);
  else if (c.row == p && c.row % 16 == 15 && q < c.startX) clear(q, c.startX);
  else if (c.row == p + 1 && c.row % 16 == 0 && q != 0) clear(q, width);
}

inline int RefMatrix(const kohalf::HybridHalftoner &h, uint32_t row, uint32_t x) {
  const int16_t *m = kohalf::DitherMatrix(h);
  // Rows wrap by remainder but columns by a mask, so the two agree in behaviour only for widths
  // that are powers of two. Width 8 maps column 13 to 5.
  return m[(row % h.matrixHeight) * h.matrixWidth + (x & (h.matrixWidth - 1))];
}

// ---- Kernels ----------------------------------------------------------------------

inline void RefSingleScreen(const kohalf::HybridHalftoner &h, const RefCall &c) {
  std::vector<std::vector<bool>> bits(1, std::vector<bool>(c.pixelCount));
  const int16_t *dt = kohalf::DotThreshold(h);
  const uint8_t *src = c.source;
  int p = 0;
  for (uint32_t i = 0; i < c.pixelCount; ++i) {
    // With doubled pixels an odd output pixel keeps the previous p and consumes no source byte, so
    // 5 pixels read 3 bytes.
    if (!(h.params.pixelRepeat == 1 && i % 2 == 1)) {
      int level = *src++;
      // Screening keeps the smaller byte of a pair, whereas RefSingleDiffusion keeps the larger.
      if (h.params.pixelRepeat == -1) level = std::min<int>(level, *src++);
      p = h.params.method == 3 ? dt[level] : (level > 128 ? dt[255] : dt[0]);
    }
    // The test against 0 is needed because matrix values can be negative: -5 < 0 would otherwise
    // set a dot for a threshold of 0.
    bits[0][i] = p != 0 && RefMatrix(h, c.row, c.startX + i) < p;
  }
  RefPack(c, 1, bits);
}

// Diffuses one plane from left to right. Each pixel adds its stored error to its level, decides
// the dot, then spreads the remainder through RefDiffuse, so pixels cannot be reordered.
inline void RefSingleDiffusion(const kohalf::HybridHalftoner &h, RefState &s, RefSet set, const RefCall &c) {
  RefReset(h, s, 1, c);
  std::vector<std::vector<bool>> bits(1, std::vector<bool>(c.pixelCount));
  const uint8_t *src = c.source;
  int v = 0, carry = 0;
  for (uint32_t i = 0; i < c.pixelCount; ++i) {
    if (!(h.params.pixelRepeat == 1 && i % 2 == 1)) {
      int level = *src++;
      if (h.params.pixelRepeat == -1) level = std::max<int>(level, *src++);
      v = kohalf::LevelCurve(h)[level];
    }
    const uint32_t x = c.startX + i;
    int16_t *cell = s.Line(0) + x;
    // A zero level drops both the stored error and the carry, so no dot appears here and the next
    // pixel's cell receives no carry from before the gap.
    if (v == 0) {
      *cell = 0;
      carry = 0;
      continue;
    }
    const int t = RefMatrix(h, c.row, x);
    // Even matrix values give b = 1 here; RefColorTable uses the opposite parity.
    const int b = t % 2 == 0 ? 1 : 0;
    // Cells hold 32nds of a level. Level 100 with a cell of 320 gives 110, and the shift rounds
    // negative error down.
    const int a = v + (*cell >> 5);
    const bool dot = a >= kohalf::DiffusionThreshold(h)[v] + RefModulation(t);
    const int r = dot ? a - kohalf::DotValue(h)[v] : a;
    RefDiffuse(set, false, cell, r, carry, v, dot, b, h.filterLimit);
    bits[0][i] = dot;
  }
  RefPack(c, 1, bits);
}

enum class RefScreenMember { kDiffusion, kPlain, kTwoLevel };

inline void RefColorScreen(const kohalf::HybridHalftoner &h, RefState &s, RefScreenMember member,
                           const RefCall &c) {
  std::vector<std::vector<bool>> bits(4, std::vector<bool>(c.pixelCount));
  const bool noTable = member != RefScreenMember::kTwoLevel && h.params.inputFormat == 4;
  const int cellsMinus1 = h.matrixCells - 1;
  const int16_t *dt = kohalf::DotThreshold(h);
  const uint8_t *lut = kohalf::LutTable(h);
  const int nodeBytes = h.lut.channelCount;
  const kohalf::GridIndexEntry *gi = kohalf::GridIndex(h);
  // Starting at -2 keeps the first pixel from counting as a neighbour of node 0 or above, so it is
  // not averaged with the zeros in pv.
  int pn[4] = {0, -2, -2, -2};
  int pv[4] = {0, 0, 0, 0};
  int carry = 0;
  // The current evaluation.
  bool blank = false;
  // These values outlive one pixel on purpose: the second pixel of an equal pair reuses them and
  // brings only its own matrix value.
  int v[4] = {0, 0, 0, 0}, P[4] = {0, 0, 0, 0};
  int m = 0, b = 0;
  auto amounts = [&](const uint8_t *px, int t, bool dither, bool smooth) {
    if (member == RefScreenMember::kTwoLevel) {
      // Each component contributes one bit, set above 128. Components 129, 0 and 200 give entry 4
      // + 1 = 5.
      const int entry = 4 * (px[1] > 128) + 2 * (px[2] > 128) + (px[3] > 128);
      for (int k = 0; k < 4; ++k) v[k] = lut[entry * nodeBytes + k];
      return;
    }
    if (noTable) {
      for (int k = 0; k < 4; ++k) v[k] = px[k];
      return;
    }
    const int db = t & 0xFE;
    int n[4];
    // The matrix value decides whether to round up to the next node. With fraction 40, t = 41
    // rounds up because its low bit is dropped to give 40, while t = 39 gives 38 and stays.
    for (int k = 1; k <= 3; ++k) n[k] = gi[px[k]].index + (gi[px[k]].fraction <= db ? 1 : 0);
    const int g = dither ? 32 : h.lut.gridCount1;
    for (int k = 0; k < 4; ++k) v[k] = lut[((n[1] * g + n[2]) * g + n[3]) * nodeBytes + k];
    if (!smooth) return;
    const int roundBit = (t & 4) == 0 ? 1 : 0;
    // Averaging happens only when all three node indices moved by at most one step, which leaves
    // sharp colour changes intact. Ink 2 is left out.
    if (std::abs(n[1] - pn[1]) <= 1 && std::abs(n[2] - pn[2]) <= 1 && std::abs(n[3] - pn[3]) <= 1) {
      for (int k : {0, 1, 3}) v[k] = (pv[k] + v[k] + roundBit) >> 1;
    }
    for (int k = 1; k <= 3; ++k) pn[k] = n[k];
    // The averaged amounts are stored, not the raw table values, so smoothing accumulates along a
    // run of close colours.
    for (int k : {0, 1, 3}) pv[k] = v[k];
  };
  auto evaluate = [&](const uint8_t *px, int t) {
    blank = member == RefScreenMember::kTwoLevel ? (px[1] > 128 && px[2] > 128 && px[3] > 128)
                                                 : (px[1] == 255 && px[2] == 255 && px[3] == 255);
    // Leaving early keeps the node and amount history, so smoothing continues across blank pixels.
    if (blank) return;
    amounts(px, t, true, true);
    for (int k = 0; k < 4; ++k) P[k] = dt[v[k]];
    m = RefModulation(t);
    b = (t & 4) == 0 ? 1 : 0;
  };
  auto pixel = [&](uint32_t i, int t) {
    const uint32_t x = c.startX + i;
    int16_t *cell = s.Line(0) + x;
    if (blank) {
      if (member == RefScreenMember::kDiffusion) {
        *cell = 0;
        carry = 0;
      }
      return;
    }
    // Inks 1 and 2 count from the opposite end of the matrix, so at low coverage their dots land
    // away from those of inks 0 and 3.
    const int u = cellsMinus1 - t;
    if (member == RefScreenMember::kDiffusion) {
      if (v[1] == 0) {
        *cell = 0;
        carry = 0;
      } else {
        const int a = v[1] + (*cell >> 5);
        // The modulation is subtracted here, while RefSingleDiffusion adds it, so low matrix
        // values favour a dot.
        const bool dot = a >= kohalf::DiffusionThreshold(h)[v[1]] - m;
        const int r = dot ? a - kohalf::DotValue(h)[v[1]] : a;
        RefDiffuse(RefSet::kStandard, true, cell, r, carry, v[1], dot, b, h.filterLimit);
        bits[1][i] = dot;
      }
    } else {
      bits[1][i] = u < P[1];
    }
    bits[3][i] = t < P[3];
    // Ink 0 is stacked after ink 3 while both fit. With cellsMinus1 = 255, P[3] = 60 and P[0] =
    // 100, ink 3 takes t 0 to 59 and ink 0 takes 60 to 159. With P[3] = 200 the sum is too large,
    // so ink 0 takes 156 to 255 and overlaps ink 3. It needs bits[3] set first.
    bits[0][i] = P[0] + P[3] > cellsMinus1 ? u < P[0] : (!bits[3][i] && t < P[0] + P[3]);
    bits[2][i] = u < P[2];
  };
  const bool odd = c.pixelCount % 2 == 1;
  const uint32_t loop = c.pixelCount - (odd ? 1 : 0);
  const uint8_t *src = c.source;
  for (uint32_t i = 0; i < loop; i += 2) {
    const uint8_t *first = src;
    const uint8_t *second = h.params.pixelRepeat == 1 ? src : src + 4;
    src += h.params.pixelRepeat == 1 ? 4 : 8;
    bool differs = false;
    if (h.params.pixelRepeat != 1) {
      // Byte 0 matters only without a table, where it is the amount of ink 0; with a table it does
      // not influence the result.
      differs = first[1] != second[1] || first[2] != second[2] || first[3] != second[3] ||
                (noTable && first[0] != second[0]);
    }
    const int t0 = RefMatrix(h, c.row, c.startX + i);
    evaluate(first, t0);
    pixel(i, t0);
    const int t1 = RefMatrix(h, c.row, c.startX + i + 1);
    // An equal second pixel keeps the amounts, modulation and variant found with t0, even though
    // its dots are tested against t1.
    if (differs) evaluate(second, t1);
    pixel(i + 1, t1);
  }
  if (odd) {
    const uint32_t i = c.pixelCount - 1;
    const int t = RefMatrix(h, c.row, c.startX + i);
    // The last pixel of an odd count has no partner. It is screened without a blank test,
    // smoothing or any access to the error line, and its inks are stacked without the overflow
    // case used for pairs.
    amounts(src, t, false, false);
    for (int k = 0; k < 4; ++k) P[k] = dt[v[k]];
    const int u = cellsMinus1 - t;
    bits[3][i] = t < P[3];
    bits[0][i] = !bits[3][i] && t < P[3] + P[0];
    bits[1][i] = u < P[1];
    bits[2][i] = !bits[1][i] && u < P[1] + P[2];
  }
  RefPack(c, 4, bits);
}

// Alternate behavior: the tall kernel and the two alternate kernels.
inline void RefColorTable(const kohalf::HybridHalftoner &h, RefState &s, RefSet set, bool alternate,
                          const RefCall &c) {
  RefReset(h, s, 3, c);
  const bool noTable = alternate && h.params.inputFormat == 4;
  // Ink 3 is still computed and diffused when only three planes are packed, so its error line
  // keeps advancing.
  const int planes = (!alternate && h.params.colorInput == 2) ? 3 : 4;
  std::vector<std::vector<bool>> bits(4, std::vector<bool>(c.pixelCount));
  const int16_t *dt = kohalf::DotThreshold(h);
  const uint8_t *lut = kohalf::LutTable(h);
  const int nodeBytes = h.lut.channelCount;
  const kohalf::GridIndexEntry *gi = kohalf::GridIndex(h);
  int carry[3] = {0, 0, 0};
  // Five set bits stand for five recent active pixels. Zero amounts shift the window 31, 15, 7, 3,
  // 1, 0, so the fifth zero in a row makes the ink idle.
  int window[3] = {31, 31, 31};
  int pn[3] = {-2, -2, -2};
  int pv[4] = {0, 0, 0, 0};
  // Maps error lines to inks. Ink 2 has no line and is decided by the matrix threshold alone.
  const int inkOf[3] = {0, 1, 3};
  const int sign[3] = {1, -1, 1};
  const bool odd = c.pixelCount % 2 == 1;
  const uint32_t loop = c.pixelCount - (odd ? 1 : 0);
  auto sourceOf = [&](uint32_t i) { return c.source + 4 * (h.params.pixelRepeat == 1 ? i / 2 : i); };
  for (uint32_t i = 0; i < loop; ++i) {
    const uint8_t *px = sourceOf(i);
    const uint32_t x = c.startX + i;
    // Blank pixels leave before the window shift and the smoothing update, so neither history
    // notices them.
    if (px[1] == 255 && px[2] == 255 && px[3] == 255) {
      for (int l = 0; l < 3; ++l) {
        s.Line(l)[x] = 0;
        carry[l] = 0;
      }
      continue;
    }
    const int e = RefMatrix(h, c.row, x);
    const int db = e & 0xFE;
    const int m = RefModulation(e);
    const int b = e & 1;
    int v[4];
    if (noTable) {
      for (int k = 0; k < 4; ++k) v[k] = px[k];
    } else {
      int n[3];
      for (int k = 0; k < 3; ++k) n[k] = gi[px[k + 1]].index + (gi[px[k + 1]].fraction <= db ? 1 : 0);
      for (int k = 0; k < 4; ++k) v[k] = lut[((n[0] * 32 + n[1]) * 32 + n[2]) * nodeBytes + k];
      if (std::abs(n[0] - pn[0]) <= 1 && std::abs(n[1] - pn[1]) <= 1 && std::abs(n[2] - pn[2]) <= 1) {
        // All four amounts are averaged here, unlike in RefColorScreen, and parity sets the
        // rounding: 20 and 25 give 23 on an even matrix value and 22 on an odd one.
        for (int k = 0; k < 4; ++k) v[k] = (pv[k] + v[k] + (e % 2 == 0 ? 1 : 0)) >> 1;
      }
      for (int k = 0; k < 3; ++k) pn[k] = n[k];
      for (int k = 0; k < 4; ++k) pv[k] = v[k];
    }
    bits[2][i] = dt[v[2]] > e;
    for (int l = 0; l < 3; ++l) {
      const int amount = v[inkOf[l]];
      window[l] >>= 1;
      if (amount != 0) window[l] |= 16;
      int16_t *cell = s.Line(l) + x;
      // Only the cell is cleared for an idle ink; carry[l] stays as it is. While the window is
      // still open, a zero amount goes on to the dot test, so leftover error can fire a dot.
      if (amount == 0 && window[l] == 0) {
        *cell = 0;
        continue;
      }
      const int a = amount + (*cell >> 5);
      const bool dot = a >= kohalf::DiffusionThreshold(h)[amount] + sign[l] * m;
      const int r = dot ? a - kohalf::DotValue(h)[amount] : a;
      RefDiffuse(set, l == 1, cell, r, carry[l], amount, dot, b, h.filterLimit);
      bits[inkOf[l]][i] = dot;
    }
  }
  if (odd) {
    const uint32_t i = c.pixelCount - 1;
    const uint8_t *px = sourceOf(i);
    int v[4];
    if (noTable) {
      for (int k = 0; k < 4; ++k) v[k] = px[k];
    } else {
      int n[3];
      // The unpaired last pixel rounds its nodes against a fixed 128 instead of the matrix value.
      for (int k = 0; k < 3; ++k) n[k] = gi[px[k + 1]].index + (gi[px[k + 1]].fraction <= 128 ? 1 : 0);
      for (int k = 0; k < 4; ++k) {
        v[k] = lut[((n[0] * 32 + n[1]) * 32 + n[2]) * nodeBytes + k];
        // Table amounts below 32 are dropped for this pixel, so 31 prints nothing and 32 is kept.
        // Amounts taken directly from the source skip this cut.
        if (v[k] < 32) v[k] = 0;
      }
    }
    const int t = RefMatrix(h, c.row, c.startX + i);
    const int u = h.matrixCells - 1 - t;
    int P[4];
    for (int k = 0; k < 4; ++k) P[k] = dt[v[k]];
    bits[3][i] = t < P[3];
    // Ink 0 takes the matrix values just after ink 3, and ink 2 follows ink 1 from the other end,
    // so neither pair overlaps within the pixel.
    bits[0][i] = !bits[3][i] && t < P[0] + P[3];
    bits[1][i] = u < P[1];
    bits[2][i] = !bits[1][i] && u < P[1] + P[2];
  }
  RefPack(c, planes, bits);
}

// Runs the reference kernel that the engine chose for this object.
inline void RefBand(const kohalf::HybridHalftoner &h, RefState &s, const RefCall &c) {
  using kohalf::HybridKernel;
  // The choice comes from the engine's own object, so a wrongly selected kernel would be followed
  // here, not detected. The state s must persist between calls for the diffusion kernels, which
  // read error left by earlier rows.
  switch (h.kernel) {
    case HybridKernel::kSingleScreen: return RefSingleScreen(h, c);
    case HybridKernel::kSingleFine: return RefSingleDiffusion(h, s, RefSet::kFine, c);
    case HybridKernel::kSingleTall: return RefSingleDiffusion(h, s, RefSet::kTall, c);
    case HybridKernel::kSingleStandard: return RefSingleDiffusion(h, s, RefSet::kStandard, c);
    case HybridKernel::kColorScreenDiffusion: return RefColorScreen(h, s, RefScreenMember::kDiffusion, c);
    case HybridKernel::kColorScreen: return RefColorScreen(h, s, RefScreenMember::kPlain, c);
    case HybridKernel::kTwoLevelColor: return RefColorScreen(h, s, RefScreenMember::kTwoLevel, c);
    case HybridKernel::kTall: return RefColorTable(h, s, RefSet::kTall, true, c);
    case HybridKernel::kFine: return RefColorTable(h, s, RefSet::kFine, false, c);
    case HybridKernel::kFineAlternate: return RefColorTable(h, s, RefSet::kFine, true, c);
    case HybridKernel::kStandard: return RefColorTable(h, s, RefSet::kStandard, false, c);
    case HybridKernel::kStandardAlternate: return RefColorTable(h, s, RefSet::kStandard, true, c);
    case HybridKernel::kNone: return;
  }
}

}  // namespace hybrid_testing

#endif  // KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_REFERENCE_H_
