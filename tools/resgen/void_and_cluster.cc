// void_and_cluster.cc: blue-noise dot orders by the void-and-cluster method.
//
// Energy of a cell: the sum, over the dots of the pattern, of a Gaussian of
// their distance on the torus (the tile repeats). The filter is tabulated
// once as integers, so that the sums, and with them every choice and tie,
// are exact and the same on every machine.
#include "tools/resgen/void_and_cluster.h"

#include <algorithm>
#include <cmath>

namespace kohalf_resources {

int CellClass(ModulationLayout layout, int x, int y) {
  switch (layout) {
    case ModulationLayout::kColumns: return x & 1;
    case ModulationLayout::kColumnPairs: return (x >> 1) & 1;
    case ModulationLayout::kRows: return y & 1;
    case ModulationLayout::kCheckerboard: return (x + y) & 1;
    case ModulationLayout::kNone: break;
  }
  return 0;
}

namespace {

constexpr double kFilterScale = 1 << 20;

// Whether value v belongs to class 1: its low byte from 128.
bool UpperHalf(int v) { return (v & 0xFF) >= 128; }

// The class of a cell: its modulation class, plus 2 for variant class 1
// when the variant bit has a layout of its own; and the class of a value.
int ClassOf(const BlueNoiseParams &p, int x, int y) {
  const int variant = p.variantLayout == ModulationLayout::kNone ? 0 : CellClass(p.variantLayout, x, y);
  return CellClass(p.layout, x, y) + 2 * variant;
}
int ValueClass(const BlueNoiseParams &p, int v) {
  return (UpperHalf(v) ? 1 : 0) + (p.variantLayout == ModulationLayout::kNone ? 0 : 2 * (v & 1));
}

// SplitMix64: a small, fully specified generator for the starting pattern.
uint64_t NextRandom(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Field {
 public:
  explicit Field(const BlueNoiseParams &p)
      : w_(p.width), h_(p.height), filter_(w_ * h_), energy_(w_ * h_, 0), dots_(w_ * h_, 0),
        class_(w_ * h_, 0) {
    for (int i = 0; i < w_ * h_; ++i) class_[i] = ClassOf(p, i % w_, i / w_);
    for (auto &c : rowBest_) c.assign(h_, kStale);
    const double spacing = std::sqrt(p.stepX * p.stepY);  // mean distance between cells
    for (int dy = 0; dy < h_; ++dy) {
      for (int dx = 0; dx < w_; ++dx) {
        const double x = std::min(dx, w_ - dx) * p.stepX / spacing;
        const double y = std::min(dy, h_ - dy) * p.stepY / spacing;
        const double d2 = x * x + y * y;
        filter_[dy * w_ + dx] =
            static_cast<int64_t>(std::llround(kFilterScale * std::exp(-d2 / (2 * p.sigma * p.sigma))));
        if (filter_[dy * w_ + dx] != 0) {
          reachX_ = std::max(reachX_, std::min(dx, w_ - dx));
          reachY_ = std::max(reachY_, std::min(dy, h_ - dy));
        }
      }
    }
    // A window wider than half the tile would visit some cells twice.
    reachX_ = std::min(reachX_, (w_ - 1) / 2);
    reachY_ = std::min(reachY_, (h_ - 1) / 2);
  }

  int cells() const { return w_ * h_; }
  bool dot(int i) const { return dots_[i] != 0; }

  // Adds or removes the dot at cell i and its share of every energy. Only
  // the window in which the tabulated filter is not zero is visited.
  void Set(int i, bool on) {
    dots_[i] = on ? 1 : 0;
    const int64_t sign = on ? 1 : -1;
    const int cx = i % w_, cy = i / w_;
    for (int fy = -reachY_; fy <= reachY_; ++fy) {
      const int y = ((cy + fy) % h_ + h_) % h_;
      for (auto &c : rowBest_) c[y] = kStale;
      const int64_t *row = &filter_[((fy % h_ + h_) % h_) * w_];
      int64_t *e = &energy_[y * w_];
      for (int fx = -reachX_; fx <= reachX_; ++fx) {
        e[((cx + fx) % w_ + w_) % w_] += sign * row[(fx % w_ + w_) % w_];
      }
    }
  }

  // The dot with the highest energy (the tightest cluster) when `dots`, or
  // the empty cell with the lowest (the largest void); first one on ties.
  // `cellClass` 0 or 1 keeps to the cells of that modulation class.
  // Each row's own extreme is kept until a change reaches that row, and
  // the rows are compared in order, so the choice is the one a scan of the
  // whole tile would make.
  int Extreme(bool dots, int cellClass = -1) {
    std::vector<int> &cache = rowBest_[(dots ? 1 : 0) + 2 * (cellClass + 1)];
    int best = -1;
    for (int y = 0; y < h_; ++y) {
      if (cache[y] == kStale) cache[y] = RowExtreme(y, dots, cellClass);
      const int i = cache[y];
      if (i < 0) continue;
      if (best < 0 || (dots ? energy_[i] > energy_[best] : energy_[i] < energy_[best])) best = i;
    }
    return best;
  }

 private:
  static constexpr int kStale = -2;

  int RowExtreme(int y, bool dots, int cellClass) const {
    int best = -1;
    for (int i = y * w_; i < (y + 1) * w_; ++i) {
      if (dot(i) != dots || (cellClass >= 0 && class_[i] != cellClass)) continue;
      if (best < 0 || (dots ? energy_[i] > energy_[best] : energy_[i] < energy_[best])) best = i;
    }
    return best;
  }

  int w_, h_;
  int reachX_ = 0, reachY_ = 0;  // the filter is zero beyond these offsets
  std::vector<int64_t> filter_;
  std::vector<int64_t> energy_;
  std::vector<uint8_t> dots_;
  std::vector<uint8_t> class_;  // modulation class of every cell
  // Per query (voids or clusters; any cell, or one class of four): the
  // extreme cell of each row, -1 for none, kStale when it must be sought.
  std::vector<int> rowBest_[10];
};

std::vector<int32_t> FreeRanks(const BlueNoiseParams &params);

}  // namespace

std::vector<int32_t> BlueNoiseRanks(const BlueNoiseParams &params) {
  if (params.layout == ModulationLayout::kNone) return FreeRanks(params);
  const int cells = params.width * params.height;
  std::vector<int32_t> rank(cells, -1);
  // Each run of 256 ranks puts 128 on either modulation class (and, with
  // a variant layout, the even and odd ranks on either variant class), so
  // the classes fill up together.
  Field field(params);
  for (int r = 0; r < cells; ++r) {
    const int gap = field.Extreme(false, ValueClass(params, r));
    field.Set(gap, true);
    rank[gap] = r;
  }
  return rank;
}

namespace {

std::vector<int32_t> FreeRanks(const BlueNoiseParams &params) {
  Field field(params);
  const int cells = field.cells();
  // Starting pattern: a tenth of the cells at random, then moved dot by dot
  // from the tightest cluster into the largest void until that would put a
  // dot back where it came from.
  uint64_t state = params.seed;
  int ones = std::max(1, cells / 10);
  for (int placed = 0; placed < ones;) {
    const int i = static_cast<int>(NextRandom(&state) % static_cast<uint64_t>(cells));
    if (!field.dot(i)) {
      field.Set(i, true);
      ++placed;
    }
  }
  for (int guard = 0; guard < cells * 4; ++guard) {
    const int cluster = field.Extreme(true);
    field.Set(cluster, false);
    const int gap = field.Extreme(false);
    field.Set(gap, true);
    if (gap == cluster) break;
  }
  std::vector<uint8_t> start(cells);
  for (int i = 0; i < cells; ++i) start[i] = field.dot(i);
  std::vector<int32_t> rank(cells, -1);
  // Ranks below the starting count: take the tightest cluster away first;
  // it gets the highest rank still free.
  for (int r = ones - 1; r >= 0; --r) {
    const int cluster = field.Extreme(true);
    field.Set(cluster, false);
    rank[cluster] = r;
  }
  // Ranks from the starting count up: fill the largest void each time.
  for (int i = 0; i < cells; ++i) {
    if (start[i] != field.dot(i)) field.Set(i, start[i] != 0);
  }
  for (int r = ones; r < cells; ++r) {
    const int gap = field.Extreme(false);
    field.Set(gap, true);
    rank[gap] = r;
  }
  return rank;
}

}  // namespace
}  // namespace kohalf_resources
