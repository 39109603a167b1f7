// eye_filter.cc: the eye filter on tiles through the FFT.
#include "tools/quality/eye_filter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tools/quality/fft.h"

namespace kohalf_quality {
namespace {

// Filters regions of coded pictures with the eye's response by cutting them into overlapping
// windows and sending these through the FFT. EyeFilter plans both axes of each region with
// PlanAxis and groups the pieces by transform size, so that one FourierFilter serves a whole
// group. Gather then loads a window less its mean, two windows share one transform as real and
// imaginary parts, and Scatter writes back just the piece's own output with the mean added.
constexpr int kMaxTile = 2048;  // longest tile side

double Vtf(double u) { return 5.05 * std::exp(-0.138 * u) * (1 - std::exp(-0.1 * u)); }

double Sinc(double t) {
  // The limit at zero, where the quotient below would be 0 / 0.
  if (t == 0) return 1;
  const double a = M_PI * t;
  return std::sin(a) / a;
}

// Index i of a line of n samples mirrored at both ends (..., 1, 0, 0, 1,
// ..., n-1, n-1, n-2, ...), as far out as asked.
int Mirror(int i, int n) {
  const int period = 2 * n;
  int m = i % period;
  // The remainder of a negative index is negative in C++, so it moves up by one period. For n = 4,
  // index -1 becomes 7 and then 0, and index 5 becomes 2.
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

// Output pieces of one axis of a region and the windows they are filtered in.
struct Span {
  int start, end;  // output, image coordinates
  int window;      // first image coordinate of the transform's window
};
struct AxisPlan {
  int n = 0;  // transform size
  std::vector<Span> spans;
};

AxisPlan PlanAxis(int start, int end, int halo) {
  AxisPlan plan;
  const int extent = end - start;
  int pieces = 1;
  if (extent + 2 * halo <= kMaxTile) {
    plan.n = std::max(2, NextPowerOfTwo(extent + 2 * halo));
  } else {
    plan.n = kMaxTile;
    // What a full tile can output once a halo is taken off both sides. At 720 dpi and 3 mm the
    // halo is 86 dots, which leaves 1876, so an extent of 4000 takes 3 pieces.
    const int useful = kMaxTile - 2 * halo;
    pieces = (extent + useful - 1) / useful;
  }
  for (int i = 0; i < pieces; ++i) {
    // Each piece ends where the next begins, so the output has no gap or overlap: 4000 in 3 pieces
    // splits at 1333 and 2666. The product is taken in 64 bits because extent times i may not fit
    // an int.
    const int a = start + static_cast<int>(static_cast<int64_t>(extent) * i / pieces);
    const int b = start + static_cast<int>(static_cast<int64_t>(extent) * (i + 1) / pieces);
    // Centers the piece in its window, which leaves at least the halo on both sides. The window
    // may start before the image or end after it; Gather mirrors those coordinates.
    plan.spans.push_back({a, b, a - (plan.n - (b - a)) / 2});
  }
  return plan;
}

struct Piece {
  int request;
  Span x, y;
};

// The eye filter for tiles of nx by ny dots.
std::unique_ptr<FourierFilter> MakeFilter(int nx, int ny, Resolution dpi, const EyeOptions &options) {
  auto frequency = [](int k, int n, int dpi) {
    // Indices above n / 2 stand for negative frequencies: with n = 8, k = 7 is -1. Dividing s by n
    // gives cycles per dot, which is the argument the aperture needs.
    const int s = k <= n / 2 ? k : k - n;  // signed frequency index
    return std::pair<double, double>{s * dpi / (n * kMmPerInch), Sinc(static_cast<double>(s) / n)};
  };
  return std::make_unique<FourierFilter>(nx, ny, [&](int kx, int ky) {
    const auto [fx, ax] = frequency(kx, nx, dpi.x);  // cycles/mm, aperture
    const auto [fy, ay] = frequency(ky, ny, dpi.y);
    return EyeResponse(std::hypot(fx, fy), options.distanceMm) * ax * ay;
  });
}

// Copies the piece's window of the field into `to` less its mean; returns the mean.
double Gather(const Field &field, const Piece &piece, int nx, int ny, float *to, std::vector<int> *columns) {
  columns->resize(nx);
  for (int i = 0; i < nx; ++i) (*columns)[i] = Mirror(piece.x.window + i, field.width);
  double sum = 0;
  for (int j = 0; j < ny; ++j) {
    const uint8_t *row = field.codes + static_cast<size_t>(Mirror(piece.y.window + j, field.height)) * field.width;
    float *out = to + static_cast<size_t>(j) * nx;
    for (int i = 0; i < nx; ++i) {
      // The mask keeps the index inside the 16 values whatever the code byte holds.
      out[i] = field.value[row[(*columns)[i]] & 15];
      sum += out[i];
    }
  }
  // The filter's gain at frequency zero is 1, so taking the mean out here and adding it back in
  // Scatter leaves the result unchanged, while the single-precision transform works on smaller
  // numbers.
  const double mean = sum / (static_cast<double>(nx) * ny);
  const float m = static_cast<float>(mean);
  for (size_t i = 0; i < static_cast<size_t>(nx) * ny; ++i) to[i] -= m;
  return mean;
}

void Scatter(const FilterRequest &request, const Piece &piece, int nx, const float *from, double mean) {
  const Rect &r = request.region;
  for (int y = piece.y.start; y < piece.y.end; ++y) {
    const float *in = from + static_cast<size_t>(y - piece.y.window) * nx + (piece.x.start - piece.x.window);
    float *out = request.out->data() + static_cast<size_t>(y - r.y0) * r.Width() + (piece.x.start - r.x0);
    for (int x = 0; x < piece.x.end - piece.x.start; ++x) out[x] = static_cast<float>(in[x] + mean);
  }
}

}  // namespace

double EyeResponse(double cyclesPerMm, double distanceMm) {
  // The peak is where the derivative of the function is zero: 0.238 exp(-0.1 u) = 0.138.
  static const double peak = std::log(0.238 / 0.138) / 0.1;
  static const double atPeak = Vtf(peak);
  // At 300 mm one cycle/mm is about 5.24 cycles/degree, still below the peak, so it passes whole.
  const double u = cyclesPerMm * M_PI * distanceMm / 180;
  return u <= peak ? 1.0 : Vtf(u) / atPeak;
}

void EyeFilter(const std::vector<FilterRequest> &requests, Resolution dpi, const EyeOptions &options) {
  const int haloX = static_cast<int>(std::ceil(options.padMm * dpi.x / kMmPerInch));
  const int haloY = static_cast<int>(std::ceil(options.padMm * dpi.y / kMmPerInch));
  // Every request's tiles, grouped by tile size.
  std::vector<std::pair<std::pair<int, int>, std::vector<Piece>>> groups;
  for (size_t i = 0; i < requests.size(); ++i) {
    const FilterRequest &q = requests[i];
    // Sized before the empty test, so an empty region gives an empty output. Negative sides count
    // as 0, since they would turn into huge sizes as size_t.
    q.out->assign(static_cast<size_t>(std::max(0, q.region.Width())) * std::max(0, q.region.Height()), 0.0f);
    if (q.region.Empty()) continue;
    const AxisPlan px = PlanAxis(q.region.x0, q.region.x1, haloX);
    const AxisPlan py = PlanAxis(q.region.y0, q.region.y1, haloY);
    const std::pair<int, int> size{px.n, py.n};
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == size; });
    if (group == groups.end()) group = groups.insert(groups.end(), {size, {}});
    for (const Span &sy : py.spans) {
      for (const Span &sx : px.spans) group->second.push_back({static_cast<int>(i), sx, sy});
    }
  }
  std::vector<float> re, im;
  std::vector<int> columns;
  for (const auto &[size, pieces] : groups) {
    const auto filter = MakeFilter(size.first, size.second, dpi, options);
    const int nx = size.first, ny = size.second;
    const size_t cells = static_cast<size_t>(nx) * ny;
    re.resize(cells);
    im.resize(cells);
    for (size_t p = 0; p < pieces.size(); p += 2) {
      const bool pair = p + 1 < pieces.size();
      const double meanRe = Gather(*requests[pieces[p].request].field, pieces[p], nx, ny, re.data(), &columns);
      double meanIm = 0;
      if (pair) {
        meanIm = Gather(*requests[pieces[p + 1].request].field, pieces[p + 1], nx, ny, im.data(), &columns);
      } else {
        // The last piece of an odd count has no partner, and im may still hold the output of the
        // pair before.
        std::fill(im.begin(), im.end(), 0.0f);
      }
      filter->Apply(re.data(), im.data());
      Scatter(requests[pieces[p].request], pieces[p], nx, re.data(), meanRe);
      if (pair) Scatter(requests[pieces[p + 1].request], pieces[p + 1], nx, im.data(), meanIm);
    }
  }
}

}  // namespace kohalf_quality
