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

#include <cstddef>

namespace kohalf {
namespace {

constexpr unsigned kCyan = 1, kMagenta = 2, kYellow = 4, kBlack = 8;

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
      if (l3 >= t) return kBlack;
      return (l0 >= t ? kCyan : 0u) | (l1 >= t ? kMagenta : 0u) | (l2 >= t ? kYellow : 0u);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    const unsigned color = (p[offset0] < 128 ? 1u : 0u) + (p[offset1] < 128 ? 2u : 0u) +
                           (p[offset2] < 128 ? 4u : 0u);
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
      const unsigned bits = (c >= t ? kCyan : 0u) | (m >= t ? kMagenta : 0u) |
                            (y >= t ? kYellow : 0u);
      return bits == (kCyan | kMagenta | kYellow) ? kBlack : bits;
    }
  };
  Entry Prepare(const uint8_t *p) const { return {p[0], p[1], p[2]}; }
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
      if (k >= t) return kBlack;
      return (c >= t ? kCyan : 0u) | (m >= t ? kMagenta : 0u) | (y >= t ? kYellow : 0u);
    }
  };
  Entry Prepare(const uint8_t *p) const { return {p[0], p[1], p[2], p[3]}; }
};

// The coverage level of an entry: coverageLimit[C + M + Y - 2K]. A negative
// index (twice the black above the other three) takes the level of index 0.
inline unsigned CoverageLevel(const uint8_t *limit, const uint8_t *p) {
  const int32_t index = p[0] + p[1] + p[2] - 2 * p[3];
  return limit[index < 0 ? 0 : index];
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
      const bool allowed = cover <= level;
      if (k >= t) return allowed ? kBlack : 0u;
      return (c >= t && allowed ? kCyan : 0u) | (m >= t && 256 - cover <= level ? kMagenta : 0u) |
             (y >= t && allowed ? kYellow : 0u);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    return {p[0], p[1], p[2], p[3], CoverageLevel(limit, p)};
  }
};

// relief(x) = L + (255 - L)(192 - x) / 192 for x <= 192, else L.
inline unsigned Relief(unsigned level, unsigned x) {
  return x <= 192 ? level + (255 - level) * (192 - x) / 192 : level;
}

// Type 5: as type 3, with the limit relaxed for light cyan, magenta and
// black (not yellow), and no limit at all when L is 255.
struct LightCoverageRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = true;
  const uint8_t *limit;
  explicit LightCoverageRule(const MatrixHalftoner &h) : limit(h.coverageLimit) {}
  struct Entry {
    uint8_t c, m, y, k;
    unsigned level, reliefC, reliefM, reliefK;
    unsigned Dots(unsigned t, unsigned cover) const {
      if (k >= t) return cover <= reliefK ? kBlack : 0u;
      if (level == 255) {
        return (c >= t ? kCyan : 0u) | (m >= t ? kMagenta : 0u) | (y >= t ? kYellow : 0u);
      }
      return (c >= t && cover <= reliefC ? kCyan : 0u) |
             (m >= t && cover <= reliefM ? kMagenta : 0u) |
             (y >= t && cover <= level ? kYellow : 0u);
    }
  };
  Entry Prepare(const uint8_t *p) const {
    const unsigned level = CoverageLevel(limit, p);
    return {p[0], p[1], p[2], p[3], level, Relief(level, p[0]), Relief(level, p[1]),
            Relief(level, p[3])};
  }
};

// Types 6..8: black, the cyan-magenta overlap, cyan and magenta stacked
// along the threshold axis in that order; yellow from the top thresholds.
struct StackingRule {
  static constexpr int kPlanes = 4;
  static constexpr bool kInkEntries = true;
  static constexpr bool kCoverage = false;
  explicit StackingRule(const MatrixHalftoner &) {}
  struct Entry {
    int32_t c, m, y, k, overlap;
    unsigned Dots(unsigned threshold, unsigned) const {
      const auto t = static_cast<int32_t>(threshold);
      unsigned bits = y >= 256 - t ? kYellow : 0u;
      if (t <= k) {
        bits |= kBlack;
      } else if (t - k <= overlap) {
        bits |= kCyan | kMagenta;
      } else if (t - k - overlap <= c) {
        bits |= kCyan;
      } else if (t - k - overlap - c <= m) {
        bits |= kMagenta;
      }
      return bits;
    }
  };
  Entry Prepare(const uint8_t *p) const {
    int32_t c = p[0];
    int32_t m = p[1];
    int32_t overlap = 0;
    if (c + m >= 256) {
      overlap = c + m - 256;
      c -= overlap;
      m -= overlap;
    }
    return {c, m, p[2], p[3], overlap};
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

// One working byte per plane and the plane's current destination byte.
template <int kPlanes>
struct PlaneWriter {
  uint8_t *out[kPlanes];
  uint8_t work[kPlanes];

  PlaneWriter(const BandArgs &args, unsigned keep) {
    for (int k = 0; k < kPlanes; ++k) {
      out[k] = args.destination + static_cast<ptrdiff_t>(k) * args.planeStride;
      work[k] = keep != 0 ? static_cast<uint8_t>(*out[k] & keep) : 0;
    }
  }
  void Set(unsigned bits, unsigned mask) {
    for (int k = 0; k < kPlanes; ++k) {
      work[k] = static_cast<uint8_t>(work[k] | (mask & (0u - ((bits >> k) & 1u))));
    }
  }
  void StoreAndAdvance() {
    for (int k = 0; k < kPlanes; ++k) {
      *out[k]++ = work[k];
      work[k] = 0;
    }
  }
  void Store() {
    for (int k = 0; k < kPlanes; ++k) *out[k] = work[k];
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

template <class Rule, bool kOneDot>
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

  for (uint32_t j = 0; j < count; ++j) {
    const typename Rule::Entry entry = rule.Prepare(entries);
    entries += step;
    if constexpr (kOneDot) {
      dot(entry);
    } else {
      for (uint32_t i = 0; i < dots; ++i) dot(entry);
    }
  }
  if (mask != 0x80u) planes.Store();
}

// The per-call choice: one dot per entry is the common case and gets a
// loop of its own.
template <class Rule>
void Kernel(const MatrixHalftoner &h, const uint8_t *entries, const BandArgs &args) {
  if (MatrixDotsPerPixel(h.params.pixelRepeat) == 1) {
    RunFrame<Rule, true>(h, entries, args);
  } else {
    RunFrame<Rule, false>(h, entries, args);
  }
}

}  // namespace

MatrixKernel MatrixKernelFor(int32_t kernelType) {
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
