// matrix_kernels.cc: the common kernel frame and the eight dot rules.
//
// The frame walks the entries, decides d dots per entry against successive
// threshold-matrix columns of one row, and packs them most significant bit
// first into one working byte per plane, stored once per eight dots. Each
// rule is a small record: Prepare() reads one entry and computes its
// per-entry values, Dots() returns the planes (bit k = plane k) that get a
// dot for threshold t and coverage value m. Everything that a rule or the
// frame could test per dot is a template parameter.
#include "kohalf32/halftone/matrix/matrix_kernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "kohalf32/halftone/matrix/matrix_kernel_forms.h"

namespace kohalf {
namespace {

constexpr unsigned kCyan = 1, kMagenta = 2, kBlack = 8;  // yellow is 4

// cond ? a : b without a branch: the dot rules' conditions follow the
// image, which a branch predictor cannot learn.
inline unsigned Select(bool cond, unsigned a, unsigned b) {
  return b ^ ((a ^ b) & (0u - static_cast<unsigned>(cond)));
}

// --- Dot rules. All comparisons on unsigned byte values; an amount a
// reaches threshold t when a >= t.

// Type 0: eight primary colors from the three components at channelOffset.
struct PaletteRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = false;
  static constexpr bool kCoverage = false;
  const uint8_t *pattern;
  int32_t offset0, offset1, offset2;
  explicit PaletteRule(const MatrixHalftoner &h)
      : pattern(h.primaryPattern), offset0(h.channelOffset[0]), offset1(h.channelOffset[1]),
        offset2(h.channelOffset[2]) {}
  struct Entry {
    uint8_t l0, l1, l2, l3;
    unsigned Dots(unsigned t, unsigned) const {
      const unsigned colors = static_cast<unsigned>(l0 >= t) | static_cast<unsigned>(l1 >= t) << 1 |
                              static_cast<unsigned>(l2 >= t) << 2;
      return Select(l3 >= t, kBlack, colors);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    // Bit k set for a component below 128: its top bit clear.
    const unsigned color = ((p[offset0] >> 7) | (p[offset1] >> 7) << 1 | (p[offset2] >> 7) << 2) ^ 7u;
    return {pattern[color], pattern[8 + color], pattern[16 + color], pattern[24 + color]};
  }
};

// Type 1: where all three inks reach t, one black dot replaces them.
struct CommonBlackRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = false;
  explicit CommonBlackRule(const MatrixHalftoner &) {}
  struct Entry {
    uint8_t c, m, y;
    unsigned Dots(unsigned t, unsigned) const {
      const unsigned bits = static_cast<unsigned>(c >= t) | static_cast<unsigned>(m >= t) << 1 |
                            static_cast<unsigned>(y >= t) << 2;
      // All three (7) become black alone (8): (7 + 1) >> 3 is 1, 7 ^ 15 is 8.
      return bits ^ (((bits + 1u) >> 3) * 15u);
    }
  };
  Entry Prepare(const uint8_t *p) const { return {p[0], p[1], p[2]}; }
  // Byte8 as in CoverageRule: all three in a lane become black alone.
  uint32_t Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *cover) const;
};

// Type 2: black where K reaches t, the colors elsewhere.
struct BlackFirstRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = false;
  explicit BlackFirstRule(const MatrixHalftoner &) {}
  struct Entry {
    uint8_t c, m, y, k;
    unsigned Dots(unsigned t, unsigned) const {
      const unsigned colors = static_cast<unsigned>(c >= t) | static_cast<unsigned>(m >= t) << 1 |
                              static_cast<unsigned>(y >= t) << 2;
      const unsigned black = static_cast<unsigned>(k >= t);
      return Select(black != 0, kBlack, colors);
    }
  };
  Entry Prepare(const uint8_t *p) const { return {p[0], p[1], p[2], p[3]}; }
  uint32_t Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *cover) const;
};

// The coverage level of an entry: coverageLimit[C + M + Y - 2K]. A negative
// index (twice the black above the other three) takes the level of index 0.
inline unsigned CoverageLevel(const uint8_t *limit, const uint8_t *p) {
  const int32_t index = p[0] + p[1] + p[2] - 2 * p[3];
  return limit[std::max(index, 0)];
}

// Type 3: dots only at coverage positions m <= L; magenta uses the
// complementary positions 256 - m.
struct CoverageRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = true;
  const uint8_t *limit;
  explicit CoverageRule(const MatrixHalftoner &h) : limit(h.coverageLimit) {}
  struct Entry {
    uint8_t c, m, y, k;
    unsigned level;
    unsigned Dots(unsigned t, unsigned cover) const {
      const auto allowed = static_cast<unsigned>(cover <= level);
      const unsigned colors = (static_cast<unsigned>(c >= t) & allowed) |
                              (static_cast<unsigned>(m >= t) & static_cast<unsigned>(256 - cover <= level)) << 1 |
                              (static_cast<unsigned>(y >= t) & allowed) << 2;
      return Select(k >= t, allowed << 3, colors);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    return {p[0], p[1], p[2], p[3], CoverageLevel(limit, p)};
  }
  // The eight dots of one whole byte from eight entries at p, thresholds t
  // and coverage values cover, as the working word of the planes (byte k =
  // plane k, first dot in the top bit): Dots() for eight lanes at once.
  // The frame uses it, where a rule has it, for the whole bytes of a call.
  uint32_t Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *cover) const;
};

// Eight byte lanes, one per dot of a whole byte; a comparison gives 0 or
// 0xFF per lane. GCC's generic vectors: SSE2 on x86-64, scalar code where
// the target has no vector unit. They stay inside the one function that
// uses them (no vector argument or result, whose ABI differs by target).
typedef uint8_t Lanes8 __attribute__((vector_size(8)));

// The byte of eight 0 / 0xFF lanes held in a word, lane 0 in the top bit:
// with lane i's low bit at bit 8i, the multiplication puts it alone at bit
// 63 - i.
inline uint32_t PackLanes8(uint64_t word) {
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
  return static_cast<uint32_t>(((word & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef int16_t Signed8 __attribute__((vector_size(16)));
typedef uint32_t Dwords8 __attribute__((vector_size(32)));

// Eight ink entries and their thresholds, one per 16-bit lane.
struct InkLanes {
  Words8 c, m, y, k, t;
};

inline void LoadInkLanes(const uint8_t *p, const uint8_t *t, InkLanes &lanes) {
  Dwords8 entries;
  std::memcpy(&entries, p, 32);
  // Byte i of an entry at bit 8i of its word (8(3 - i) on big-endian targets).
  constexpr bool kLittle = std::endian::native == std::endian::little;
  lanes.c = __builtin_convertvector(entries >> (kLittle ? 0 : 24) & 0xFF, Words8);
  lanes.m = __builtin_convertvector(entries >> (kLittle ? 8 : 16) & 0xFF, Words8);
  lanes.y = __builtin_convertvector(entries >> (kLittle ? 16 : 8) & 0xFF, Words8);
  lanes.k = __builtin_convertvector(entries >> (kLittle ? 24 : 0) & 0xFF, Words8);
  Lanes8 t8;
  std::memcpy(&t8, t, 8);
  lanes.t = __builtin_convertvector(t8, Words8);
}

// The same for the coverage kernels, with the coverage values and levels.
struct CoverageLanes : InkLanes {
  Words8 cover, level;
};

inline void LoadCoverageLanes(const uint8_t *limit, const uint8_t *p, const uint8_t *t, const uint8_t *cover,
                              CoverageLanes &lanes) {
  LoadInkLanes(p, t, lanes);
  Lanes8 cover8;
  std::memcpy(&cover8, cover, 8);
  lanes.cover = __builtin_convertvector(cover8, Words8);
  // CoverageLevel: C + M + Y - 2K, at least 0, looked up lane by lane.
  Signed8 index = reinterpret_cast<Signed8>(lanes.c + lanes.m + lanes.y - 2 * lanes.k);
  index = index > 0 ? index : 0;
  // The eight levels are gathered in a word, not in memory: narrow stores
  // read back as one vector would wait for the stores to retire.
  uint64_t packed = 0;
  for (int i = 0; i < 8; ++i) packed |= static_cast<uint64_t>(limit[index[i]]) << (8 * i);
  if constexpr (std::endian::native != std::endian::little) packed = __builtin_bswap64(packed);
  Lanes8 level8;
  std::memcpy(&level8, &packed, 8);
  lanes.level = __builtin_convertvector(level8, Words8);
}

// The planes' working word (byte k = plane k, first dot in the top bit)
// from the 0 / 0xFFFF lane masks of the four planes.
inline uint32_t PackPlaneLanes(const Words8 &cyan, const Words8 &magenta, const Words8 &yellow,
                               const Words8 &black) {
  const Lanes8 bytes[4] = {__builtin_convertvector(cyan, Lanes8), __builtin_convertvector(magenta, Lanes8),
                           __builtin_convertvector(yellow, Lanes8), __builtin_convertvector(black, Lanes8)};
  uint64_t word[4];
  std::memcpy(word, bytes, 32);
  return PackLanes8(word[0]) | PackLanes8(word[1]) << 8 | PackLanes8(word[2]) << 16 |
         PackLanes8(word[3]) << 24;
}

inline uint32_t CommonBlackRule::Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *) const {
  InkLanes l;
  LoadInkLanes(p, t, l);
  const auto cyan = reinterpret_cast<Words8>(l.c >= l.t), magenta = reinterpret_cast<Words8>(l.m >= l.t);
  const auto yellow = reinterpret_cast<Words8>(l.y >= l.t);
  const Words8 black = cyan & magenta & yellow;
  return PackPlaneLanes(cyan & ~black, magenta & ~black, yellow & ~black, black);
}

inline uint32_t BlackFirstRule::Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *) const {
  InkLanes l;
  LoadInkLanes(p, t, l);
  const auto black = reinterpret_cast<Words8>(l.k >= l.t);
  const Words8 colors = ~black;
  return PackPlaneLanes(colors & reinterpret_cast<Words8>(l.c >= l.t), colors & reinterpret_cast<Words8>(l.m >= l.t),
                        colors & reinterpret_cast<Words8>(l.y >= l.t), black);
}

// Magenta's test 256 - m <= L is m + L >= 256 in 16-bit lanes.
inline uint32_t CoverageRule::Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *cover) const {
  CoverageLanes l;
  LoadCoverageLanes(limit, p, t, cover, l);
  const auto allowed = reinterpret_cast<Words8>(l.cover <= l.level);
  const auto black = reinterpret_cast<Words8>(l.k >= l.t);
  const Words8 colors = ~black;
  return PackPlaneLanes(colors & reinterpret_cast<Words8>(l.c >= l.t) & allowed,
                        colors & reinterpret_cast<Words8>(l.m >= l.t) &
                            reinterpret_cast<Words8>(l.cover + l.level >= 256),
                        colors & reinterpret_cast<Words8>(l.y >= l.t) & allowed, black & allowed);
}

// relief(x) = L + (255 - L)(192 - x) / 192 for x <= 192, else L; written
// with min(x, 192), which gives L above 192 without a branch.
constexpr unsigned Relief(unsigned level, unsigned x) {
  return level + (255 - level) * (192 - std::min(x, 192u)) / 192;
}

// relief(x) of every level and amount, made at compile time: row L holds
// relief(x) for x 0..255 (at most 255, so a byte). An entry reads its three
// limits from the one row of its level.
struct ReliefTable {
  uint8_t row[256][256];
};

constexpr ReliefTable MakeReliefTable() {
  ReliefTable table{};
  for (unsigned level = 0; level < 256; ++level) {
    for (unsigned x = 0; x < 256; ++x) table.row[level][x] = static_cast<uint8_t>(Relief(level, x));
  }
  return table;
}

constexpr ReliefTable kRelief = MakeReliefTable();
static_assert(kRelief.row[0][0] == 255 && kRelief.row[0][192] == 0 && kRelief.row[100][96] == 177 &&
              kRelief.row[255][0] == 255);

// Type 5: as type 3, with the limit relaxed for light cyan, magenta and
// black (not yellow), and no limit at all when L is 255. The color limits
// are kept per entry: relief(C), relief(M) and L. With L 255 each of them
// is 255, which every coverage value meets, so that case needs no test of
// its own.
struct LightCoverageRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = true;
  const uint8_t *limit;
  explicit LightCoverageRule(const MatrixHalftoner &h) : limit(h.coverageLimit) {}
  struct Entry {
    uint8_t c, m, y, k;
    unsigned limitC, limitM, limitY, reliefK;
    unsigned Dots(unsigned t, unsigned cover) const {
      const unsigned colors =
          (static_cast<unsigned>(c >= t) & static_cast<unsigned>(cover <= limitC)) |
          (static_cast<unsigned>(m >= t) & static_cast<unsigned>(cover <= limitM)) << 1 |
          (static_cast<unsigned>(y >= t) & static_cast<unsigned>(cover <= limitY)) << 2;
      return Select(k >= t, static_cast<unsigned>(cover <= reliefK) << 3, colors);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    const unsigned level = CoverageLevel(limit, p);
    const uint8_t *relief = kRelief.row[level];
    return {p[0], p[1], p[2], p[3], relief[p[0]], relief[p[1]], level, relief[p[3]]};
  }
  // Byte8 as in CoverageRule. The relief limits are computed in 16-bit lanes: (255 - L)(192 - x) is
  // at most 48960, and q / 192 = (q >> 6) / 3.
  uint32_t Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *cover) const {
    CoverageLanes l;
    LoadCoverageLanes(limit, p, t, cover, l);
    const Words8 spare = 255 - l.level;
    const Words8 lessC = 192 - (l.c < 192 ? l.c : 192), lessM = 192 - (l.m < 192 ? l.m : 192);
    const Words8 lessK = 192 - (l.k < 192 ? l.k : 192);
    const Words8 limitC = l.level + ((spare * lessC) >> 6) / 3;
    const Words8 limitM = l.level + ((spare * lessM) >> 6) / 3;
    const Words8 reliefK = l.level + ((spare * lessK) >> 6) / 3;
    const auto black = reinterpret_cast<Words8>(l.k >= l.t);
    const Words8 colors = ~black;
    return PackPlaneLanes(
        colors & reinterpret_cast<Words8>(l.c >= l.t) & reinterpret_cast<Words8>(l.cover <= limitC),
        colors & reinterpret_cast<Words8>(l.m >= l.t) & reinterpret_cast<Words8>(l.cover <= limitM),
        colors & reinterpret_cast<Words8>(l.y >= l.t) & reinterpret_cast<Words8>(l.cover <= l.level),
        black & reinterpret_cast<Words8>(l.cover <= reliefK));
  }
};

// Types 6..8: black, the cyan-magenta overlap, cyan and magenta stacked
// along the threshold axis in that order; yellow from the top thresholds.
// The rule "t <= K: black; else t - K <= ov: both; else t - K - ov <= C:
// cyan; else t - K - ov - C <= M: magenta" is kept as the four stack ends
// K, K + ov, K + ov + C, K + ov + C + M: they never decrease (ov, C and M
// are not negative), so the number of ends at or above t names the dot.
struct StackingRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = false;
  static constexpr uint8_t kByEnds[5] = {0, kMagenta, kCyan, kCyan | kMagenta, kBlack};
  explicit StackingRule(const MatrixHalftoner &) {}
  struct Entry {
    int32_t end1, end2, end3, end4;
    int32_t yellow;  // Y >= 256 - t, that is t + Y >= 256
    unsigned Dots(unsigned threshold, unsigned) const {
      const auto t = static_cast<int32_t>(threshold);
      const unsigned ends = static_cast<unsigned>(t <= end1) + static_cast<unsigned>(t <= end2) +
                            static_cast<unsigned>(t <= end3) + static_cast<unsigned>(t <= end4);
      return kByEnds[ends] | static_cast<unsigned>(t + yellow >= 256) << 2;
    }
  };
  Entry Prepare(const uint8_t *p) const {
    int32_t c = p[0];
    int32_t m = p[1];
    // ov = C + M - 256 when C + M >= 256, else 0; C and M lose ov each.
    const int32_t overlap = std::max(c + m - 256, 0);
    c -= overlap;
    m -= overlap;
    const int32_t k = p[3];
    return {k, k + overlap, k + overlap + c, k + overlap + c + m, p[2]};
  }
  // Byte8 as in CoverageRule (16-bit lanes: the ends reach 765). end3 = K + C and end4 = K + C + M - ov, since C and
  // M lose what the overlap gains. The ends never decrease, so "t <= end1"
  // implies the later ones: black is end1's test; cyan end3's without
  // end1's (three or two ends); magenta end4's without end3's (one end) or
  // end2's without end1's (three ends).
  uint32_t Byte8(const uint8_t *p, const uint8_t *t, const uint8_t *) const {
    InkLanes l;
    LoadInkLanes(p, t, l);
    const Words8 sum = l.c + l.m;
    const Words8 overlap = (sum - 256) & reinterpret_cast<Words8>(sum >= 256);
    const auto in1 = reinterpret_cast<Words8>(l.t <= l.k);
    const auto in2 = reinterpret_cast<Words8>(l.t <= l.k + overlap);
    const auto in3 = reinterpret_cast<Words8>(l.t <= l.k + l.c);
    const auto in4 = reinterpret_cast<Words8>(l.t <= l.k + sum - overlap);
    return PackPlaneLanes(in3 & ~in1, (in4 & ~in3) | (in2 & ~in1), reinterpret_cast<Words8>(l.t + l.y >= 256), in1);
  }
};

// Type 9: one plane, a dot where t <= 255 - v.
struct GrayRule {
  static constexpr int kPlanes = 1;
  static constexpr bool kInkEntries = false;
  static constexpr bool kCoverage = false;
  explicit GrayRule(const MatrixHalftoner &) {}
  struct Entry {
    unsigned inverse;
    unsigned Dots(unsigned t, unsigned) const { return t <= inverse ? 1u : 0u; }
  };
  Entry Prepare(const uint8_t *p) const { return {255u - p[0]}; }
};

// Type 10: one plane; dark input (v < 128) prints at level D, light input
// at level 0 (only where t is 0).
struct BilevelRule {
  static constexpr int kPlanes = 1;
  static constexpr bool kInkEntries = false;
  static constexpr bool kCoverage = false;
  unsigned dark;
  explicit BilevelRule(const MatrixHalftoner &h)
      : dark(static_cast<uint8_t>(static_cast<uint8_t>(h.inkLevel) * 255 / 100)) {}
  struct Entry {
    unsigned level;
    unsigned Dots(unsigned t, unsigned) const { return t <= level ? 1u : 0u; }
  };
  Entry Prepare(const uint8_t *p) const { return {p[0] < 128 ? dark : 0u}; }
};

// --- The frame.

// One working byte per plane and the plane's current destination byte. The
// working bytes of all planes live in one word (byte k = plane k), so that
// a dot sets its planes with one table look-up, an AND and an OR.
template <int kPlanes>
struct PlaneWriter {
  // kSpread[bits]: byte k is 0xFF when bit k of `bits` is set.
  static constexpr uint32_t kSpread[16] = {
      0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF,
      0x00FFFF00, 0x00FFFFFF, 0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF,
      0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};

  uint8_t *out[kPlanes];
  uint32_t work;

  PlaneWriter(const BandArgs &args, unsigned keep) : work(0) {
    for (int k = 0; k < kPlanes; ++k) {
      out[k] = args.destination + static_cast<ptrdiff_t>(k) * args.planeStride;
      if (keep != 0) work |= static_cast<uint32_t>(*out[k] & keep) << (8 * k);
    }
  }
  // `mask` is the dot's bit within a byte.
  void Set(unsigned bits, uint32_t mask) {
    if constexpr (kPlanes == 1) {
      work |= mask & (0u - (bits & 1u));
    } else {
      work |= kSpread[bits & 15u] & (mask * 0x01010101u);
    }
  }
  void StoreAndAdvance() {
    Store();
    for (int k = 0; k < kPlanes; ++k) ++out[k];
    work = 0;
  }
  void Store() {
    for (int k = 0; k < kPlanes; ++k) *out[k] = static_cast<uint8_t>(work >> (8 * k));
  }
};

// The matrix row of `row` and the column of `startX` for one matrix.
struct MatrixCursor {
  const uint8_t *rowData;
  uint32_t width;
  uint32_t column;
  MatrixCursor(const MatrixPlane &plane, uint32_t row, uint32_t startX)
      : rowData(plane.data + static_cast<size_t>(row % plane.height) * plane.width),
        width(plane.width),
        column(startX % plane.width) {}
  unsigned Value() const { return rowData[column]; }
  void Advance() {
    if (++column == width) column = 0;
  }
};

// The row of a cursor laid out so that the 32 columns from any column on
// are contiguous: cell k holds column k mod width, for k below width + 32.
struct MatrixRun {
  uint8_t cells[256 + kMatrixRunSpare];
  // `fill` false leaves the cells unset, for a matrix the kernel never reads.
  MatrixRun(const MatrixCursor &cursor, bool fill) {
    if (!fill) return;
    std::memcpy(cells, cursor.rowData, cursor.width);
    for (uint32_t k = cursor.width; k < cursor.width + kMatrixRunSpare; ++k) cells[k] = cells[k - cursor.width];
  }
  // Moves a cursor's column on by eight.
  static void Skip8(MatrixCursor &cursor) {
    cursor.column += 8;
    while (cursor.column >= cursor.width) cursor.column -= cursor.width;
  }
};

// kWide, with kHasWide, is a vector form of the whole-byte loop; it takes
// the whole bytes it can and the loop below does the rest.
template <class Rule, bool kOneDot, bool kHasWide, MatrixWideRunFn kWide>
void RunFrame(const MatrixHalftoner &h, const uint8_t *entries, const BandArgs &args) {
  const uint32_t count = MatrixSourceCount(h.params.pixelRepeat, args.pixelCount);
  const uint32_t dots = kOneDot ? 1u : MatrixDotsPerPixel(h.params.pixelRepeat);
  const size_t step = Rule::kInkEntries ? 4u : static_cast<size_t>(h.pixelStride);
  const Rule rule(h);

  MatrixCursor threshold(h.thresholdMatrix, args.row, args.startX);
  // The coverage matrix is read only by the coverage kernels; the others
  // keep a cursor over the threshold matrix that they never use.
  MatrixCursor coverage(Rule::kCoverage ? h.coverageMatrix : h.thresholdMatrix, args.row,
                        args.startX);

  // bitOffset is 0..7; the bits of each plane's first byte ahead of it stay.
  const unsigned offset = static_cast<unsigned>(args.bitOffset) & 7u;
  unsigned mask = 0x80u >> offset;
  PlaneWriter<Rule::kPlanes> planes(args, 0xFF00u >> offset & 0xFFu);

  auto dot = [&](const typename Rule::Entry &entry) {
    const unsigned cover = Rule::kCoverage ? coverage.Value() : 0u;
    planes.Set(entry.Dots(threshold.Value(), cover), mask);
    mask >>= 1;
    if (mask == 0) {
      planes.StoreAndAdvance();
      mask = 0x80u;
    }
    threshold.Advance();
    if constexpr (Rule::kCoverage) coverage.Advance();
  };

  if constexpr (kOneDot) {
    // Dots up to the first byte boundary, then whole bytes of eight dots
    // with fixed bit masks and one store each, then the rest.
    uint32_t j = 0;
    const uint32_t head = std::min<uint32_t>(count, (8u - offset) & 7u);
    for (; j < head; ++j, entries += step) dot(rule.Prepare(entries));
    if (count - j >= 8) {
      const MatrixRun thresholdRun(threshold, true);
      const MatrixRun coverageRun(coverage, Rule::kCoverage);
      if constexpr (kHasWide) {
        if (count - j >= 32) {
          MatrixWideRun run{entries,
                            static_cast<int32_t>(step),
                            {h.channelOffset[0], h.channelOffset[1], h.channelOffset[2]},
                            Rule::kCoverage ? h.coverageLimit : h.primaryPattern,
                            thresholdRun.cells,
                            threshold.width,
                            threshold.column,
                            coverageRun.cells,
                            coverage.width,
                            coverage.column,
                            {},
                            0};
          if constexpr (requires { rule.dark; }) run.dark = static_cast<uint8_t>(rule.dark);
          for (int k = 0; k < Rule::kPlanes; ++k) run.out[k] = planes.out[k];
          j += kWide(run, count - j);
          entries = run.entries;
          threshold.column = run.thresholdColumn;
          coverage.column = run.coverageColumn;
          for (int k = 0; k < Rule::kPlanes; ++k) planes.out[k] = run.out[k];
        }
      }
      for (; count - j >= 8; j += 8) {
        const uint8_t *t = thresholdRun.cells + threshold.column;
        const uint8_t *m = coverageRun.cells + coverage.column;
        if constexpr (requires { rule.Byte8(entries, t, m); }) {
          planes.work |= rule.Byte8(entries, t, m);
          entries += 8 * step;
        } else {
#pragma GCC unroll 8
          for (unsigned i = 0; i < 8; ++i, entries += step) {
            const unsigned cover = Rule::kCoverage ? m[i] : 0u;
            planes.Set(rule.Prepare(entries).Dots(t[i], cover), 0x80u >> i);
          }
        }
        planes.StoreAndAdvance();
        MatrixRun::Skip8(threshold);
        if constexpr (Rule::kCoverage) MatrixRun::Skip8(coverage);
      }
    }
    for (; j < count; ++j, entries += step) dot(rule.Prepare(entries));
  } else {
    for (uint32_t j = 0; j < count; ++j) {
      const typename Rule::Entry entry = rule.Prepare(entries);
      entries += step;
      for (uint32_t i = 0; i < dots; ++i) dot(entry);
    }
  }
  if (mask != 0x80u) planes.Store();
}

// The per-call choice: one dot per entry is the common case and gets a
// loop of its own.
template <class Rule, bool kHasWide = false, MatrixWideRunFn kWide = nullptr>
void Kernel(const MatrixHalftoner &h, const uint8_t *entries, const BandArgs &args) {
  if (MatrixDotsPerPixel(h.params.pixelRepeat) == 1) {
    RunFrame<Rule, true, kHasWide, kWide>(h, entries, args);
  } else {
    RunFrame<Rule, false, false, nullptr>(h, entries, args);
  }
}

}  // namespace

MatrixKernel MatrixKernelFor(int32_t kernelType, Form form) {
#if defined(KOHALF_FORM_AVX2)
  if (form == Form::kAvx2 && FormRuns(Form::kAvx2)) {
    switch (kernelType) {
      case 0: return Kernel<PaletteRule, true, MatrixPaletteRunAvx2>;
      case 1: return Kernel<CommonBlackRule, true, MatrixCommonBlackRunAvx2>;
      case 2: return Kernel<BlackFirstRule, true, MatrixBlackFirstRunAvx2>;
      case 3: return Kernel<CoverageRule, true, MatrixCoverageRunAvx2>;
      case 5: return Kernel<LightCoverageRule, true, MatrixLightCoverageRunAvx2>;
      case 6:
      case 7:
      case 8: return Kernel<StackingRule, true, MatrixStackingRunAvx2>;
      case 9: return Kernel<GrayRule, true, MatrixGrayRunAvx2>;
      case 10: return Kernel<BilevelRule, true, MatrixBilevelRunAvx2>;
      default: break;
    }
  }
#else
  (void)form;
#endif
  switch (kernelType) {
    case 0: return Kernel<PaletteRule>;
    case 1: return Kernel<CommonBlackRule>;
    case 2: return Kernel<BlackFirstRule>;
    case 3: return Kernel<CoverageRule>;
    case 5: return Kernel<LightCoverageRule>;
    case 6:
    case 7:
    case 8: return Kernel<StackingRule>;
    case 9: return Kernel<GrayRule>;
    case 10: return Kernel<BilevelRule>;
    default: return nullptr;
  }
}

}  // namespace kohalf
