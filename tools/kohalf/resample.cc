// resample.cc: the separable resampler.
#include "tools/kohalf/resample.h"

#include <algorithm>
#include <cmath>

namespace kohalf_tools {
namespace {

// Catmull-Rom cubic (a = -0.5), support [-2, 2].
double Cubic(double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Fractional bits of the horizontally filtered rows.
constexpr int kKeptBits = 8;

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

std::vector<FilterTaps> MakeTaps(int sourceSize, int targetSize) {
  std::vector<FilterTaps> taps(targetSize);
  const double scale = static_cast<double>(sourceSize) / targetSize;
  const double stretch = std::max(1.0, scale);  // widen the filter when reducing
  const double support = 2 * stretch;
  const int32_t one = 1 << kWeightBits;
  for (int t = 0; t < targetSize; ++t) {
    const double center = (t + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(center - support)) + 1;
    const int last = static_cast<int>(std::ceil(center + support)) - 1;
    std::vector<double> w;
    double sum = 0;
    for (int s = first; s <= last; ++s) {
      const double v = Cubic((s - center) / stretch);
      w.push_back(v);
      sum += v;
    }
    // Quantize, then fold the sources beyond the edges onto the edge pixels.
    FilterTaps &tap = taps[t];
    const int lo = std::clamp(first, 0, sourceSize - 1);
    const int hi = std::clamp(last, 0, sourceSize - 1);
    tap.first = lo;
    tap.weights.assign(hi - lo + 1, 0);
    int32_t total = 0;
    for (int s = first; s <= last; ++s) {
      const int32_t q = static_cast<int32_t>(std::lround(w[s - first] / sum * one));
      tap.weights[std::clamp(s, 0, sourceSize - 1) - lo] += q;
      total += q;
    }
    // The rounding remainder goes to the largest weight, so weights sum to one.
    auto largest = std::max_element(tap.weights.begin(), tap.weights.end());
    *largest += one - total;
  }
  return taps;
}

Resampler::Resampler(const Image &source, int targetWidth, int targetHeight)
    : Resampler(source, targetWidth, targetHeight, 0, targetWidth) {}

Resampler::Resampler(const Image &source, int targetWidth, int targetHeight, int firstColumn, int lastColumn)
    : source_(source), channels_(source.channels == 1 || source.channels == 4 ? source.channels : 3),
      targetWidth_(0), targetHeight_(targetHeight),
      columns_(MakeTaps(source.width, targetWidth)), rows_(MakeTaps(source.height, targetHeight)) {
  const int last = std::clamp(lastColumn, 0, targetWidth), first = std::clamp(firstColumn, 0, last);
  columns_ = std::vector<FilterTaps>(columns_.begin() + first, columns_.begin() + last);
  targetWidth_ = last - first;
  size_t widest = 1;
  for (const FilterTaps &t : rows_) widest = std::max(widest, t.weights.size());
  cacheRows_ = static_cast<int>(widest) + 1;
  cache_.assign(static_cast<size_t>(cacheRows_) * targetWidth_ * channels_, 0);
  cachedY_.assign(cacheRows_, -1);
}

namespace {

// One source row filtered horizontally, N samples a pixel, kept with
// kKeptBits fractional bits so that the vertical pass fits 32 bits.
template <int N>
void FilterRow(const uint8_t *in, const std::vector<FilterTaps> &columns, int32_t *row) {
  constexpr int kDrop = kWeightBits - kKeptBits;
  for (size_t x = 0; x < columns.size(); ++x) {
    const FilterTaps &tap = columns[x];
    int32_t sum[N] = {};
    const uint8_t *p = in + N * static_cast<size_t>(tap.first);
    for (size_t k = 0; k < tap.weights.size(); ++k, p += N) {
      const int32_t w = tap.weights[k];
      for (int c = 0; c < N; ++c) sum[c] += w * p[c];
    }
    for (int c = 0; c < N; ++c) row[N * x + c] = (sum[c] + (1 << (kDrop - 1))) >> kDrop;
  }
}

}  // namespace

const int32_t *Resampler::HorizontalRow(int sourceY) {
  const int slot = sourceY % cacheRows_;
  int32_t *row = cache_.data() + static_cast<size_t>(slot) * targetWidth_ * channels_;
  if (cachedY_[slot] == sourceY) return row;
  cachedY_[slot] = sourceY;
  const uint8_t *in = source_.Row(sourceY);
  switch (channels_) {
    case 1: FilterRow<1>(in, columns_, row); break;
    case 4: FilterRow<4>(in, columns_, row); break;
    default: FilterRow<3>(in, columns_, row); break;
  }
  return row;
}

void Resampler::Row(int y, uint8_t *out) {
  const FilterTaps &tap = rows_[y];
  std::vector<const int32_t *> &sources = sources_;
  sources.resize(tap.weights.size());
  for (size_t k = 0; k < tap.weights.size(); ++k) sources[k] = HorizontalRow(tap.first + static_cast<int>(k));
  // |weights| sum below 2 and values below 2^17: every sum fits 32 bits.
  // Tap by tap over the whole row, so the inner loop runs over contiguous
  // values with one weight.
  constexpr int kShift = kWeightBits + kKeptBits;
  const int n = targetWidth_ * channels_;
  sums_.assign(n, int32_t{1} << (kShift - 1));
  int32_t *sum = sums_.data();
  for (size_t k = 0; k < tap.weights.size(); ++k) {
    const int32_t w = tap.weights[k];
    const int32_t *in = sources[k];
    for (int i = 0; i < n; ++i) sum[i] += w * in[i];
  }
  for (int i = 0; i < n; ++i) out[i] = Clamp(sum[i] >> kShift);
}

}  // namespace kohalf_tools
