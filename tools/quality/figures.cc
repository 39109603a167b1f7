// figures.cc: measuring printed targets.
#include "tools/quality/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kohalf_quality {
namespace {

// Turns the dot planes of a printed target into figures of coverage, grain, lightness,
// overprinting and repetition. MeasureTarget drives the work: it checks the sizes, hands a ramp to
// MeasureRamp, and otherwise goes through the patches twice, first queuing filter requests, then,
// once a single EyeFilter call has filled the buffers, computing the figures. ToneRows runs last
// because it reads the finished patches. Raw planes give coverage, mean L*, stacking and repeats;
// the filtered buffers give the deviations. Planes are taken to hold 0 or 1 per dot.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Running sums for a mean and a population deviation (divided by count, not count - 1). With no
// values both are NaN, which keeps an empty tone band distinct from zero grain. Adding 1 and 3
// gives mean 2 and deviation sqrt(10 / 2 - 4) = 1.
struct Moments {
  double sum = 0, squares = 0;
  int64_t count = 0;
  void Add(double v) {
    sum += v;
    squares += v * v;
    ++count;
  }
  double Mean() const { return count > 0 ? sum / count : kNaN; }
  double Sd() const {
    if (count == 0) return kNaN;
    const double m = sum / count;
    // Rounding can leave the difference slightly below 0 for nearly equal values; the clamp keeps
    // sqrt from returning NaN.
    return std::sqrt(std::max(0.0, squares / count - m * m));
  }
};

double SdOf(const std::vector<float> &values) {
  // Two passes: the values sit close to their mean, far from 0.
  double sum = 0;
  for (float v : values) sum += v;
  const double mean = sum / std::max<size_t>(1, values.size());
  Moments m;
  for (float v : values) m.Add(v - mean);
  return m.Sd();
}

// Adds up the bytes themselves, so 30 ones in a 10 by 20 rectangle give 30 / 200 = 0.15. The
// rectangle must not be empty; MeasureTarget turns such a patch away first.
double Fraction(const uint8_t *plane, int width, const Rect &r) {
  int64_t dots = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    const uint8_t *row = plane + static_cast<size_t>(y) * width;
    for (int x = r.x0; x < r.x1; ++x) dots += row[x];
  }
  return static_cast<double>(dots) / (static_cast<double>(r.Width()) * r.Height());
}

// L* (media-relative) of a color's root-space Y.
double LightnessOfRootY(const kohalf_color::PrintResponse &response, double rootY) {
  // Raising to response.n undoes the 1/n root, and dividing by the paper's Y puts paper white at
  // 1, or L* 100. Filtered values can undershoot 0, and pow of a negative base with a fractional
  // exponent is NaN, hence the clamp.
  const double y = std::pow(std::max(0.0, rootY), response.n) / response.paper.y;
  constexpr double d = 6.0 / 29.0;
  // CIE L*: a cube root above d^3, about 0.00886, and below it the straight line that meets the
  // root in value and slope. y = 0.18 gives L* of about 49.5.
  const double f = y > d * d * d ? std::cbrt(y) : y / (3 * d * d) + 4.0 / 29.0;
  return 116 * f - 16;
}

// L* of root-space Y by linear interpolation in a fine table (the figures
// need millions; the table's error is below 1e-4).
class LightnessTable {
 public:
  explicit LightnessTable(const kohalf_color::PrintResponse &response) {
    double top = 0;
    for (const auto &root : response.root) top = std::max(top, root[1]);
    top_ = 1.5 * top;  // room for the filter's overshoot above paper white
    for (int i = 0; i <= kSize; ++i) table_[i] = LightnessOfRootY(response, top_ * i / kSize);
  }
  double operator()(double rootY) const {
    const double t = std::clamp(rootY / top_, 0.0, 1.0) * kSize;
    // At the very top t equals kSize; holding i at kSize - 1 keeps table_[i + 1] inside the array.
    const int i = std::min(kSize - 1, static_cast<int>(t));
    return table_[i] + (t - i) * (table_[i + 1] - table_[i]);
  }

 private:
  static constexpr int kSize = 16384;
  double top_ = 1;
  double table_[kSize + 1];
};

// Least-squares cubic through (x, y): the largest distance from it.
double CubicRoughness(const std::vector<double> &x, const std::vector<double> &y) {
  if (x.size() < 5) return 0;
  double a[4][5] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    double p[4] = {1, x[i], x[i] * x[i], x[i] * x[i] * x[i]};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) a[r][c] += p[r] * p[c];
      a[r][4] += p[r] * y[i];
    }
  }
  // Gauss-Jordan elimination on the normal equations, with the right side in column 4. Row c is
  // cleared out of the rows above and below it, so the matrix ends up diagonal and needs no back
  // substitution. Swapping in the largest pivot limits rounding error; a pivot of 0 means the x
  // values cannot fix a cubic.
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    if (a[c][c] == 0) return 0;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k) a[r][k] -= f * a[c][k];
    }
  }
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double fit = 0;
    for (int k = 3; k >= 0; --k) fit = fit * x[i] + a[k][4] / a[k][k];
    worst = std::max(worst, std::fabs(y[i] - fit));
  }
  return worst;
}

// Edges of bins `width` (fractional) pixels wide over n pixels; a last
// partial bin is left out.
std::vector<int> BinEdges(int n, double width) {
  std::vector<int> edges;
  for (int k = 0;; ++k) {
    // Rounding each edge from k * width on its own keeps errors from adding up: 1 mm at 720 dpi is
    // 28.35 pixels, giving edges 0, 28, 57, 85. The tolerance keeps a last bin that ends exactly
    // at n. width must be above 0 or the loop would not end.
    const double e = k * width;
    if (e > n + 1e-9) break;
    edges.push_back(static_cast<int>(std::lround(e)));
  }
  return edges;
}

// Works on the black plane alone. Without it, or with an empty interior, the band keeps its zeros
// and empty lists. dots, intended and filtered are indexed from the interior's corner, whereas
// planes and target pixels need in.x0 and in.y0 added.
void MeasureRamp(const Target &target, const PlaneSet &planes, Resolution dpi, const MeasureOptions &options,
                 TargetFigures *figures) {
  RampFigures &f = figures->band;
  const Rect in = Interior(target.rampBox, dpi, options.marginMm);
  if (in.Empty() || !planes.Has(3)) return;
  const uint8_t *k = planes.ink[3].data();
  Field field{planes.width, planes.height, k, {0, 1}};
  std::vector<float> filtered;
  EyeFilter({{&field, in, &filtered}}, dpi, options.eye);
  const int n = in.Width(), rows = in.Height();
  std::vector<double> dots(n, 0), intended(n, 0), level(n, 0);
  for (int y = in.y0; y < in.y1; ++y) {
    for (int x = 0; x < n; ++x) dots[x] += k[static_cast<size_t>(y) * planes.width + in.x0 + x];
  }
  // One pixel row stands for the whole band, since the tone is taken to vary along x alone. Pixels
  // run from 255 for no ink to 0 for full ink: 204 gives 1 - 0.8 = 0.2.
  for (int x = 0; x < n; ++x) intended[x] = 1 - target.pixels[static_cast<size_t>(in.y0) * target.width + in.x0 + x] / 255.0;
  auto binned = [&](double widthMm, std::vector<double> *cover, std::vector<double> *want,
                    std::vector<std::pair<int, int>> *spans) {
    const std::vector<int> e = BinEdges(n, widthMm * dpi.x / kMmPerInch);
    for (size_t i = 0; i + 1 < e.size(); ++i) {
      double d = 0, w = 0;
      for (int x = e[i]; x < e[i + 1]; ++x) {
        d += dots[x];
        w += intended[x];
      }
      const int cols = e[i + 1] - e[i];
      cover->push_back(d / (static_cast<double>(cols) * rows));
      want->push_back(w / cols);
      if (spans != nullptr) spans->push_back({e[i], e[i + 1]});
    }
  };
  std::vector<double> want1, cover5, want5, cover2, want2;
  std::vector<std::pair<int, int>> spans;
  binned(1, &f.profile, &want1, nullptr);
  binned(5, &cover5, &want5, nullptr);
  binned(2, &cover2, &want2, &spans);
  double top = -1;
  f.maxDrop = 0;
  for (double p : f.profile) {
    top = std::max(top, p);
    f.maxDrop = std::max(f.maxDrop, top - p);
  }
  // Starting from the infinities lets the first ratio set both. With fewer than two 5 mm bins they
  // stay infinite, which FormatJson writes as null.
  f.slopeMin = std::numeric_limits<double>::infinity();
  f.slopeMax = -f.slopeMin;
  for (size_t i = 0; i + 1 < cover5.size(); ++i) {
    const double ratio = (cover5[i + 1] - cover5[i]) / (want5[i + 1] - want5[i]);
    f.slopeMin = std::min(f.slopeMin, ratio);
    f.slopeMax = std::max(f.slopeMax, ratio);
  }
  // Texture in 2 mm windows, each less its linear trend across x.
  Moments all, mid, light, middle;
  // The line is fitted to the column means; as all rows share the same x values, it is the same
  // line as a fit to all pixels of the window. A window one column wide has det 0 and gets a flat
  // line.
  for (size_t i = 0; i < spans.size(); ++i) {
    const int a = spans[i].first, cols = spans[i].second - spans[i].first;
    std::vector<double> columnMean(cols, 0);
    for (int y = 0; y < rows; ++y) {
      const float *row = filtered.data() + static_cast<size_t>(y) * n + a;
      for (int x = 0; x < cols; ++x) columnMean[x] += row[x];
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int x = 0; x < cols; ++x) {
      columnMean[x] /= rows;
      sx += x;
      sy += columnMean[x];
      sxx += static_cast<double>(x) * x;
      sxy += x * columnMean[x];
    }
    const double det = cols * sxx - sx * sx;
    const double slope = det != 0 ? (cols * sxy - sx * sy) / det : 0;
    const double offset = (sy - slope * sx) / cols;
    Moments m;
    for (int y = 0; y < rows; ++y) {
      const float *row = filtered.data() + static_cast<size_t>(y) * n + a;
      for (int x = 0; x < cols; ++x) m.Add(row[x] - (offset + slope * x));
    }
    const RampWindow w{want2[i], cover2[i], m.Sd()};
    f.windows.push_back(w);
    all.Add(w.grain);
    // The bands overlap: coverage 0.5 counts in mid and middle, exactly 0.25 in mid and light. A
    // band without windows ends as NaN.
    if (w.cover >= 0.25 && w.cover <= 0.75) mid.Add(w.grain);
    if (w.cover >= 0.05 && w.cover <= 0.25) light.Add(w.grain);
    if (w.cover >= 0.375 && w.cover <= 0.625) middle.Add(w.grain);
  }
  f.grainAll = all.Mean();
  f.grainMid = mid.Mean();
  f.grainLight = light.Mean();
  f.grainMiddle = middle.Mean();
}

// Sorts the patches of an ink by intended coverage, whatever their order on the target, and
// compares neighbors. The pointers stay valid because results go to tones, not patches. An ink
// with fewer than two patches gets no entry.
void ToneRows(TargetFigures *figures) {
  for (char ink : std::string("CMYK")) {
    std::vector<const PatchFigures *> row;
    for (const PatchFigures &p : figures->patches) {
      if (p.row == ink) row.push_back(&p);
    }
    if (row.size() < 2) continue;
    std::stable_sort(row.begin(), row.end(), [](auto *a, auto *b) { return a->intended < b->intended; });
    const int k = std::string("CMYK").find(ink);
    ToneFigures t;
    t.ink = ink;
    t.stepMin = std::numeric_limits<double>::infinity();
    t.stepMax = -t.stepMin;
    std::vector<double> x, y;
    for (size_t i = 0; i < row.size(); ++i) {
      // An ink without a plane counts as zero coverage, so its steps show up as plateaus rather
      // than NaN.
      const double c = std::isnan(row[i]->cover[k]) ? 0 : row[i]->cover[k];
      x.push_back(row[i]->intended);
      y.push_back(c);
      if (i == 0) continue;
      const double step = c - y[i - 1];
      if (step < 0) ++t.reversals;
      if (step == 0) ++t.plateaus;
      if (row[i]->lightness > row[i - 1]->lightness) ++t.lightnessReversals;
      const double ratio = step / (x[i] - x[i - 1]);
      t.stepMin = std::min(t.stepMin, ratio);
      t.stepMax = std::max(t.stepMax, ratio);
    }
    t.roughness = CubicRoughness(x, y);
    figures->tones.push_back(t);
  }
}

}  // namespace

Rect Interior(const Rect &box, Resolution dpi, double marginMm) {
  // Rounded to whole dots per axis, as dpi.x and dpi.y may differ: 2 mm at 720 dpi is 56.7, so 57
  // dots. A box narrower than two margins comes out with crossed edges, so callers test Empty()
  // before use.
  const int mx = static_cast<int>(std::lround(marginMm * dpi.x / kMmPerInch));
  const int my = static_cast<int>(std::lround(marginMm * dpi.y / kMmPerInch));
  return {box.x0 + mx, box.y0 + my, box.x1 - mx, box.y1 - my};
}

double Graininess(const Field &field, const Rect &region, Resolution dpi, const EyeOptions &options) {
  std::vector<float> filtered;
  EyeFilter({{&field, region, &filtered}}, dpi, options);
  return SdOf(filtered);
}

double StackingRatio(const uint8_t *a, const uint8_t *b, int width, const Rect &r) {
  int64_t na = 0, nb = 0, both = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = r.x0; x < r.x1; ++x) {
      na += a[row + x];
      nb += b[row + x];
      both += a[row + x] & b[row + x];
    }
  }
  if (na == 0 || nb == 0) return kNaN;
  const double total = static_cast<double>(r.Width()) * r.Height();
  return (both / total) / ((na / total) * (nb / total));
}

int RepeatShift(const uint8_t *codes, int width, const Rect &r, bool down, int maxShift) {
  const int extent = down ? r.Height() : r.Width();
  // Shrinking the compared area by s keeps both copies inside the region: 100 columns at shift 8
  // compare 92. Keeping s below extent leaves at least one row or column to compare. A uniform
  // region repeats at 1.
  for (int s = 1; s <= maxShift && s < extent; ++s) {
    bool same = true;
    for (int y = r.y0; same && y < r.y1 - (down ? s : 0); ++y) {
      const uint8_t *row = codes + static_cast<size_t>(y) * width;
      const uint8_t *other = down ? row + static_cast<size_t>(s) * width : row + s;
      same = std::equal(row + r.x0, row + r.x1 - (down ? 0 : s), other + r.x0);
    }
    if (same) return s;
  }
  return 0;
}

bool MeasureTarget(const Target &target, const PlaneSet &planes, Resolution dpi,
                   const kohalf_color::PrintResponse &response, const MeasureOptions &options,
                   TargetFigures *figures, std::string *error) {
  if (planes.width != target.width || planes.height != target.height) {
    *error = target.name + ": planes of " + std::to_string(planes.width) + "x" + std::to_string(planes.height) +
             " dots, the target is " + std::to_string(target.width) + "x" + std::to_string(target.height);
    return false;
  }
  if (planes.Count() == 0) {
    *error = target.name + ": no planes";
    return false;
  }
  *figures = TargetFigures();
  figures->name = target.name;
  figures->ramp = target.ramp;
  if (target.ramp) {
    MeasureRamp(target, planes, dpi, options, figures);
    return true;
  }
  const int w = planes.width;
  const size_t cells = static_cast<size_t>(w) * planes.height;
  // The overprint of every dot position (bit k: ink k).
  std::vector<uint8_t> codes(cells, 0);
  for (int k = 0; k < 4; ++k) {
    if (!planes.Has(k)) continue;
    const uint8_t *p = planes.ink[k].data();
    // Cyan and yellow together give 1 + 4 = 5; the codes index overprints.value and area below.
    for (size_t i = 0; i < cells; ++i) codes[i] |= static_cast<uint8_t>((p[i] & 1) << k);
  }
  Field overprints{w, planes.height, codes.data(), {}};
  for (int j = 0; j < kohalf_color::kOverprints; ++j) overprints.value[j] = static_cast<float>(response.root[j][1]);
  Field inkField[4];
  for (int k = 0; k < 4; ++k) inkField[k] = {w, planes.height, planes.Has(k) ? planes.ink[k].data() : nullptr, {0, 1}};
  // With one plane the root-space Y is that plane's coverage scaled: no transform of its own.
  int only = -1;
  if (planes.Count() == 1) {
    for (int k = 0; k < 4; ++k) only = planes.Has(k) ? k : only;
  }

  const LightnessTable lightness(response);
  struct Work {
    Rect in;
    std::vector<float> grain[4], rootY;
  };
  // Sized once here and not resized later, because the requests keep pointers to its elements
  // until EyeFilter has run.
  std::vector<Work> work(target.patches.size());
  std::vector<FilterRequest> requests;
  for (size_t i = 0; i < target.patches.size(); ++i) {
    const TargetPatch &tp = target.patches[i];
    Work &wk = work[i];
    wk.in = Interior(tp.box, dpi, options.marginMm);
    if (wk.in.Empty()) {
      *error = target.name + ": the margin leaves nothing of patch " + tp.label;
      return false;
    }
    const int rowInk = static_cast<int>(std::string("CMYK").find(tp.row));
    for (int k = 0; k < 4; ++k) {
      // Tone rows: the graininess of the row's own ink (and of the one plane there is).
      if (!planes.Has(k) || (target.toneRows && k != rowInk && k != only)) continue;
      requests.push_back({&inkField[k], wk.in, &wk.grain[k]});
    }
    if (only < 0) requests.push_back({&overprints, wk.in, &wk.rootY});
  }
  EyeFilter(requests, dpi, options.eye);

  for (size_t i = 0; i < target.patches.size(); ++i) {
    const TargetPatch &tp = target.patches[i];
    Work &wk = work[i];
    PatchFigures p;
    p.label = tp.label;
    p.row = tp.row;
    p.intended = tp.intended;
    for (int k = 0; k < 4; ++k) {
      p.cover[k] = planes.Has(k) ? Fraction(planes.ink[k].data(), w, wk.in) : kNaN;
      p.grain[k] = wk.grain[k].empty() ? kNaN : SdOf(wk.grain[k]);
    }
    if (only >= 0) {  // root Y from the one plane's filtered coverage
      // Code 0 is bare paper, code 1 << only the single ink. Blending their root values by
      // filtered coverage equals filtering the root map, provided the filter is linear and keeps
      // constants. The request loop queued this ink even for tone rows of another ink, so g is
      // filled.
      const float r0 = overprints.value[0], r1 = overprints.value[1 << only];
      const std::vector<float> &g = wk.grain[only];
      wk.rootY.resize(g.size());
      for (size_t c = 0; c < g.size(); ++c) wk.rootY[c] = r0 + (r1 - r0) * g[c];
    }
    Moments l;
    // Lightness is taken after filtering: L* is not linear in root Y, so the reverse order would
    // give another deviation.
    for (float r : wk.rootY) l.Add(lightness(r));
    p.sdL = l.Sd();
    double area[kohalf_color::kOverprints] = {};
    for (int y = wk.in.y0; y < wk.in.y1; ++y) {
      const uint8_t *row = codes.data() + static_cast<size_t>(y) * w;
      for (int x = wk.in.x0; x < wk.in.x1; ++x) area[row[x]] += 1;
    }
    const double total = static_cast<double>(wk.in.Width()) * wk.in.Height();
    for (double &a : area) a /= total;
    const kohalf_color::Xyz xyz = kohalf_color::MediaRelative(response.paper, kohalf_color::ColorOfAreas(response, area));
    p.lightness = kohalf_color::XyzToLab(xyz).l;
    for (int q = 0; q < 6; ++q) {
      const int a = kInkPairs[q][0], b = kInkPairs[q][1];
      p.stacking[q] = planes.Has(a) && planes.Has(b)
                          ? StackingRatio(planes.ink[a].data(), planes.ink[b].data(), w, wk.in)
                          : kNaN;
    }
    // Comparing overprint codes means that the inks have to repeat together at the same shift.
    p.repeatX = RepeatShift(codes.data(), w, wk.in, false);
    p.repeatY = RepeatShift(codes.data(), w, wk.in, true);
    figures->patches.push_back(p);
  }
  if (target.toneRows) ToneRows(figures);
  return true;
}

}  // namespace kohalf_quality
