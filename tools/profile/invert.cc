// invert.cc: the forward model of a job, its gamut, and its inversion at the
// nodes of a color table.
#include <algorithm>
#include <cmath>

#include "tools/profile/profile.h"

namespace kohalf_profile {
namespace {

using kohalf_color::Lab;
using kohalf_color::Xyz;

constexpr int kTableSteps = 4096;

std::vector<double> FunctionTable(double (*f)(double, double), double arg) {
  std::vector<double> t(kTableSteps + 2);
  for (int i = 0; i <= kTableSteps + 1; ++i) t[i] = f(static_cast<double>(i) / kTableSteps, arg);
  return t;
}

double Lookup(const std::vector<double> &table, double x) {
  const double f = std::clamp(x, 0.0, 1.0) * kTableSteps;
  const int i = std::min(static_cast<int>(f), kTableSteps - 1);
  return table[i] + (table[i + 1] - table[i]) * (f - i);
}

double LabF(const ForwardModel &model, double t) {
  constexpr double kEpsilon = 216.0 / 24389.0;
  return t > kEpsilon ? Lookup(model.cubeRoot, t) : (24389.0 / 27.0 * t + 16) / 116;
}

constexpr int kLightBins = 51;  // L* 0, 2, ..., 100
constexpr int kHueBins = 72;    // 5 degrees each

// The solution of m x = r by Cramer's rule; false when m is singular.
bool Solve3(const double m[3][3], const double r[3], double x[3]) {
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  if (d == 0) return false;
  for (int c = 0; c < 3; ++c) {
    double mc[3][3];
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) mc[a][b] = b == c ? r[a] : m[a][b];
    }
    x[c] = det(mc) / d;
  }
  return true;
}

double Smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Cyan, magenta and yellow (x) for a target with black fixed, within the
// box 0..255 and the total `cap`: damped Gauss-Newton on CIE 1976 Delta E,
// with a forward-difference Jacobian, plus a very small cost per unit of
// ink. That cost moves a solution by hundredths of a unit, but where an ink
// changes nothing (cyan under a black that prints first) it takes the ink
// away instead of leaving it wherever the search began. Returns the Delta E.
double SolveInks(const ForwardModel &model, const Lab &target, double black, double cap, double x[3],
                 double *finalCost = nullptr) {
  constexpr double kInkCost = 1e-5;  // per squared unit of ink, in squared Delta E
  auto fit = [&](const double *v, double *diff) {
    const double ink[4] = {v[0], v[1], v[2], black};
    const Lab p = Predict(model, ink);
    diff[0] = p.l - target.l;
    diff[1] = p.a - target.a;
    diff[2] = p.b - target.b;
    return diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2];
  };
  auto cost = [&](const double *v, double fitted) {
    return fitted + kInkCost * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  };
  auto keep = [&](double *v) {
    for (int i = 0; i < 3; ++i) v[i] = std::clamp(v[i], 0.0, 255.0);
    const double room = std::max(0.0, cap - black), sum = v[0] + v[1] + v[2];
    if (sum > room) {
      for (int i = 0; i < 3; ++i) v[i] *= room / sum;
    }
  };
  keep(x);
  double f[3];
  double fitted = fit(x, f);
  double total = cost(x, fitted);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < 16; ++iteration) {
    double jac[3][3];  // jac[i][j] = d f_i / d x_j
    for (int j = 0; j < 3; ++j) {
      double v[3] = {x[0], x[1], x[2]};
      const double h = v[j] <= 254 ? 1.0 : -1.0;
      v[j] += h;
      double g[3];
      fit(v, g);
      for (int i = 0; i < 3; ++i) jac[i][j] = (g[i] - f[i]) / h;
    }
    double jtj[3][3], jtf[3];
    for (int a = 0; a < 3; ++a) {
      jtf[a] = kInkCost * x[a];
      for (int i = 0; i < 3; ++i) jtf[a] += jac[i][a] * f[i];
      for (int b = 0; b < 3; ++b) {
        jtj[a][b] = a == b ? kInkCost : 0;
        for (int i = 0; i < 3; ++i) jtj[a][b] += jac[i][a] * jac[i][b];
      }
    }
    bool improved = false;
    double gain = 0;
    for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
      double m[3][3];
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) m[a][b] = jtj[a][b];
        m[a][a] += lambda * jtj[a][a];
      }
      const double minus[3] = {-jtf[0], -jtf[1], -jtf[2]};
      double step[3];
      if (!Solve3(m, minus, step)) {
        lambda *= 10;
        continue;
      }
      double v[3] = {x[0] + step[0], x[1] + step[1], x[2] + step[2]};
      keep(v);
      double g[3];
      const double e = fit(v, g);
      const double c = cost(v, e);
      if (c < total) {
        for (int i = 0; i < 3; ++i) {
          x[i] = v[i];
          f[i] = g[i];
        }
        gain = total - c;
        total = c;
        fitted = e;
        lambda = std::max(1e-6, lambda / 4);
        improved = true;
      } else {
        lambda *= 8;
      }
    }
    if (!improved || gain < 1e-4) break;
  }
  if (finalCost != nullptr) *finalCost = total;
  return std::sqrt(fitted);
}

constexpr double kReached = 0.75;  // Delta E at which a target counts as printed

// The black that alone prints lightness l (full black where even that is
// too light).
double BlackOnlyAmount(const ForwardModel &model, double l) {
  double lo = 0, hi = 255;
  for (int i = 0; i < 20; ++i) {
    const double mid = (lo + hi) / 2;
    const double ink[4] = {0, 0, 0, mid};
    (Predict(model, ink).l > l ? lo : hi) = mid;
  }
  return hi;
}

}  // namespace

bool MakeForwardModel(const std::vector<Measurement> &patches, double n, ForwardModel *model,
                      std::string *error) {
  if (patches.size() != static_cast<size_t>(kTargetPatches)) {
    *error = "the target has " + std::to_string(kTargetPatches) + " patches; " +
             std::to_string(patches.size()) + " were measured";
    return false;
  }
  ForwardModel m;
  m.n = n;
  m.paper = patches[0].xyz;
  if (!(m.paper.x > 0 && m.paper.y > 0 && m.paper.z > 0)) {
    *error = "the paper patch (all inks 0) measures no light";
    return false;
  }
  m.power = FunctionTable(kohalf_color::ExactPow, n);
  m.cubeRoot = FunctionTable(kohalf_color::ExactPow, 1.0 / 3);
  m.root.resize(static_cast<size_t>(kTargetPatches) * 3);
  for (int p = 0; p < kTargetPatches; ++p) {
    uint8_t ink[4];
    TargetPatch(p, ink);
    if (!std::equal(ink, ink + 4, patches[p].ink)) {
      *error = "patch " + std::to_string(p + 1) + " is not the target's patch of that number";
      return false;
    }
    const Xyz &c = patches[p].xyz;
    const double rel[3] = {c.x / m.paper.x, c.y / m.paper.y, c.z / m.paper.z};
    for (int k = 0; k < 3; ++k) m.root[3 * static_cast<size_t>(p) + k] = kohalf_color::ExactPow(std::max(0.0, rel[k]), 1 / n);
  }
  *model = std::move(m);
  return true;
}

Lab Predict(const ForwardModel &model, const double ink[4]) {
  int cell[4];
  double w[4];
  for (int k = 0; k < 4; ++k) {
    const double v = std::clamp(ink[k], 0.0, 255.0);
    int i = 0;
    while (i < kTargetLevelCount - 2 && v > kTargetLevels[i + 1]) ++i;
    cell[k] = i;
    w[k] = (v - kTargetLevels[i]) / (kTargetLevels[i + 1] - kTargetLevels[i]);
  }
  double root[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    double weight = 1;
    int p = 0, scale = 1;
    for (int k = 0; k < 4; ++k) {
      const int up = (corner >> k) & 1;
      weight *= up ? w[k] : 1 - w[k];
      p += (cell[k] + up) * scale;
      scale *= kTargetLevelCount;
    }
    if (weight == 0) continue;
    for (int c = 0; c < 3; ++c) root[c] += weight * model.root[3 * static_cast<size_t>(p) + c];
  }
  // Media-relative XYZ over the D50 white is the paper-relative value.
  const double fx = LabF(model, Lookup(model.power, root[0]));
  const double fy = LabF(model, Lookup(model.power, root[1]));
  const double fz = LabF(model, Lookup(model.power, root[2]));
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

GamutMap::GamutMap(const ForwardModel &model, const InversionRules &rules)
    : model_(model), rules_(rules), boundary_(kLightBins * kHueBins, -1), cuspLight_(kHueBins, 50) {
  const double cap = rules.totalInk * 255;
  // The boundary: the most chroma of ink combinations on the surface of
  // the inks' range (one of cyan, magenta and yellow at none or full, at
  // nine levels of black, scaled down to the total where they exceed it),
  // per bin of lightness and hue.
  constexpr int kSteps = 64;
  for (int kb = 0; kb <= 8; ++kb) {
    const double k = std::min(255.0, 32.0 * kb);
    for (int face = 0; face < 6; ++face) {
      const int fixed = face / 2;
      for (int u = 0; u <= kSteps; ++u) {
        for (int v = 0; v <= kSteps; ++v) {
          double ink[4] = {0, 0, 0, k};
          ink[fixed] = face % 2 == 0 ? 0 : 255;
          ink[(fixed + 1) % 3] = 255.0 * u / kSteps;
          ink[(fixed + 2) % 3] = 255.0 * v / kSteps;
          const double sum = ink[0] + ink[1] + ink[2];
          if (sum + k > cap) {
            if (cap - k <= 0) continue;
            for (int i = 0; i < 3; ++i) ink[i] *= (cap - k) / sum;
          }
          const Lab c = Predict(model, ink);
          const double chroma = kohalf_color::Chroma(c);
          if (chroma < 0.5) continue;
          const int lb = std::clamp(static_cast<int>(c.l / 2 + 0.5), 0, kLightBins - 1);
          const int hb = static_cast<int>(kohalf_color::HueDegrees(c) / 5) % kHueBins;
          double &b = boundary_[static_cast<size_t>(lb) * kHueBins + hb];
          b = std::max(b, chroma);
        }
      }
    }
  }
  // The darkest neutral: the lowest lightness that full black and the
  // colors under the limit still print without a cast.
  const double fullBlack[4] = {0, 0, 0, std::min(255.0, cap)};
  double lo = 0, hi = Predict(model, fullBlack).l;
  for (int i = 0; i < 18; ++i) {
    const double mid = (lo + hi) / 2;
    double x[3] = {cap / 4, cap / 4, cap / 4};
    const double err = SolveInks(model, Lab{mid, 0, 0}, std::min(255.0, cap), cap, x);
    (err < 0.3 ? hi : lo) = mid;
  }
  lmin_ = hi;
  // Empty bins: 0 at white and at the darkest neutral, straight lines
  // between the bins that hold samples.
  for (int h = 0; h < kHueBins; ++h) {
    auto at = [&](int l) -> double & { return boundary_[static_cast<size_t>(l) * kHueBins + h]; };
    const int lowest = std::clamp(static_cast<int>(lmin_ / 2), 0, kLightBins - 1);
    for (int l = 0; l <= lowest; ++l) at(l) = l == lowest ? std::max(at(l), 0.0) : 0;
    at(kLightBins - 1) = 0;
    int last = lowest;
    for (int l = lowest + 1; l < kLightBins; ++l) {
      if (at(l) < 0) continue;
      for (int j = last + 1; j < l; ++j) at(j) = at(last) + (at(l) - at(last)) * (j - last) / (l - last);
      last = l;
    }
    double best = -1;
    for (int l = 0; l < kLightBins; ++l) {
      if (at(l) > best) {
        best = at(l);
        cuspLight_[h] = 2.0 * l;
      }
    }
  }
}

double GamutMap::MaxChroma(double l, double hue) const {
  const double lf = std::clamp(l / 2, 0.0, kLightBins - 1.0);
  const int l0 = std::min(static_cast<int>(lf), kLightBins - 2);
  const double wl = lf - l0;
  const double hf = hue / 5 - 0.5;  // bin centres at 2.5, 7.5, ... degrees
  const int h0 = static_cast<int>(std::floor(hf));
  const double wh = hf - h0;
  const int ha = (h0 + kHueBins) % kHueBins, hb = (h0 + 1 + kHueBins) % kHueBins;
  auto at = [&](int li, int hi) { return boundary_[static_cast<size_t>(li) * kHueBins + hi]; };
  const double lowH = at(l0, ha) * (1 - wl) + at(l0 + 1, ha) * wl;
  const double highH = at(l0, hb) * (1 - wl) + at(l0 + 1, hb) * wl;
  return lowH * (1 - wh) + highH * wh;
}

Lab GamutMap::MapLab(const Lab &source) const {
  const double l = lmin_ + (100 - lmin_) * std::clamp(source.l, 0.0, 100.0) / 100;
  const double chroma = kohalf_color::Chroma(source);
  if (chroma < 1e-9) return {l, 0, 0};
  const double hue = kohalf_color::HueDegrees(source);
  if (chroma <= MaxChroma(l, hue)) return {l, source.a, source.b};
  // Toward the neutral point at the cusp's lightness (between the bins'
  // centres in hue), to the boundary.
  const double hf = hue / 5 - 0.5;
  const int h0 = static_cast<int>(std::floor(hf));
  const double wh = hf - h0;
  const double cusp = cuspLight_[(h0 + kHueBins) % kHueBins] * (1 - wh) + cuspLight_[(h0 + 1 + kHueBins) % kHueBins] * wh;
  const double focus = std::clamp(cusp, lmin_ + 5, 95.0);
  double lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    const double s = (lo + hi) / 2;
    const double ls = focus + s * (l - focus), cs = s * chroma;
    (cs <= MaxChroma(ls, hue) ? lo : hi) = s;
  }
  const double s = lo;
  return {focus + s * (l - focus), source.a * s, source.b * s};
}

bool GamutMap::InGamut(const Lab &source) const {
  const double l = lmin_ + (100 - lmin_) * std::clamp(source.l, 0.0, 100.0) / 100;
  return kohalf_color::Chroma(source) <= MaxChroma(l, kohalf_color::HueDegrees(source));
}

Lab GamutMap::Target(double r, double g, double b) const {
  return MapLab(kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(r, g, b)));
}

TableInks InvertModel(const ForwardModel &model, const InversionRules &rules, int gridCount,
                      GamutSummary *summary) {
  const GamutMap map(model, rules);
  const double cap = rules.totalInk * 255;
  const int n = gridCount;
  std::vector<double> levels(n);
  for (int i = 0; i < n; ++i) levels[i] = static_cast<double>((510 * i + (n - 1)) / (2 * (n - 1)));
  TableInks out;
  out.entries.assign(static_cast<size_t>(n) * n * n * 4, 0);
  out.grayBlack.assign(n, 0);
  auto toByte = [](double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
  const double range = 100 - map.darkestNeutral();
  double previous[3] = {0, 0, 0};
  for (int i1 = 0; i1 < n; ++i1) {
    for (int i2 = 0; i2 < n; ++i2) {
      for (int i3 = 0; i3 < n; ++i3) {
        uint8_t *entry = &out.entries[((static_cast<size_t>(i1) * n + i2) * n + i3) * 4];
        const double r = levels[i1], g = levels[i2], b = levels[i3];
        if (r == 255 && g == 255 && b == 255) continue;  // paper: no ink
        const Lab target = map.Target(r, g, b);
        const double d = std::clamp((100 - target.l) / range, 0.0, 1.0);
        const double width = rules.blackWidth > 0 ? rules.blackWidth : 1 - rules.blackStart;
        const double share = rules.blackStart <= 0 && rules.blackWidth <= 0 ? 1 : Smooth((d - rules.blackStart) / width);
        const double ruleBlack = BlackOnlyAmount(model, target.l) * share *
                                 std::max(0.0, 1 - kohalf_color::Chroma(target) / rules.blackChroma);
        double x[3];
        if (i3 == 0) {
          x[0] = 255 - r;
          x[1] = 255 - g;
          x[2] = 255 - b;
        } else {
          std::copy(previous, previous + 3, x);
        }
        double black = ruleBlack;
        double cost = 0;
        double err = SolveInks(model, target, black, cap, x, &cost);
        if (ruleBlack > 0) {
          // Under black, also from no color at all: the search must not
          // carry colors over from the node before where black alone does.
          double y[3] = {0, 0, 0}, other = 0;
          const double e = SolveInks(model, target, black, cap, y, &other);
          if (other < cost) {
            std::copy(y, y + 3, x);
            err = e;
          }
        }
        if (err > kReached) {
          // The rule's black cannot make this color: the nearest black that
          // can, looked for on both sides in steps of 32 and then narrowed
          // down to 2; where none can, the one that comes closest.
          double bestErr = err, best[3] = {x[0], x[1], x[2]};
          double found = -1, foundX[3] = {0, 0, 0};
          for (int step = 1; step <= 8 && found < 0; ++step) {
            for (int side = 0; side < 2 && found < 0; ++side) {
              const double k = ruleBlack + (side == 0 ? 32.0 : -32.0) * step;
              if (k < -31.99 || k > 286.99) continue;
              const double kk = std::clamp(k, 0.0, 255.0);
              double y[3] = {x[0], x[1], x[2]};
              const double e = SolveInks(model, target, kk, cap, y);
              if (e <= kReached) {
                double inside = kk, outside = std::clamp(kk + (side == 0 ? -32.0 : 32.0), 0.0, 255.0);
                std::copy(y, y + 3, foundX);
                for (int i = 0; i < 4; ++i) {
                  const double mid = (inside + outside) / 2;
                  double z[3] = {foundX[0], foundX[1], foundX[2]};
                  if (SolveInks(model, target, mid, cap, z) <= kReached) {
                    inside = mid;
                    std::copy(z, z + 3, foundX);
                  } else {
                    outside = mid;
                  }
                }
                found = inside;
              } else if (e < bestErr) {
                bestErr = e;
                black = kk;
                std::copy(y, y + 3, best);
              }
            }
          }
          if (found >= 0) {
            black = found;
            std::copy(foundX, foundX + 3, x);
          } else {
            std::copy(best, best + 3, x);
          }
        }
        std::copy(x, x + 3, previous);
        for (int k = 0; k < 3; ++k) entry[k] = toByte(x[k]);
        entry[3] = toByte(black);
      }
    }
  }
  // Black alone along the gray axis: the black whose lightness is the
  // gray's mapped lightness (full black where even that is too light).
  for (int j = 0; j < n; ++j) {
    const Lab target = map.Target(levels[j], levels[j], levels[j]);
    out.grayBlack[j] = j == n - 1 ? 0 : toByte(BlackOnlyAmount(model, target.l));
  }
  out.grayEntryBlack = out.grayBlack;
  if (summary != nullptr) summary->darkestNeutral = map.darkestNeutral();
  return out;
}

void CorrectNodes(const ForwardModel &model, const InversionRules &rules, int gridCount,
                  const std::vector<Lab> &measured, TableInks *inks) {
  const GamutMap map(model, rules);
  const double cap = rules.totalInk * 255;
  const int n = gridCount;
  std::vector<double> levels(n);
  for (int i = 0; i < n; ++i) levels[i] = static_cast<double>((510 * i + (n - 1)) / (2 * (n - 1)));
  size_t node = 0;
  for (int i1 = 0; i1 < n; ++i1) {
    for (int i2 = 0; i2 < n; ++i2) {
      for (int i3 = 0; i3 < n; ++i3, ++node) {
        uint8_t *entry = &inks->entries[node * 4];
        if (levels[i1] == 255 && levels[i2] == 255 && levels[i3] == 255) continue;
        const Lab target = map.Target(levels[i1], levels[i2], levels[i3]);
        const Lab &got = measured[node];
        const double want[3] = {target.l - got.l, target.a - got.a, target.b - got.b};
        if (want[0] * want[0] + want[1] * want[1] + want[2] * want[2] < 0.04) continue;
        double x[4] = {static_cast<double>(entry[0]), static_cast<double>(entry[1]), static_cast<double>(entry[2]),
                       static_cast<double>(entry[3])};
        const Lab here = Predict(model, x);
        double jac[3][3];
        for (int j = 0; j < 3; ++j) {
          double v[4] = {x[0], x[1], x[2], x[3]};
          const double h = v[j] <= 250 ? 4.0 : -4.0;
          v[j] += h;
          const Lab p = Predict(model, v);
          jac[0][j] = (p.l - here.l) / h;
          jac[1][j] = (p.a - here.a) / h;
          jac[2][j] = (p.b - here.b) / h;
        }
        // (J^T J + mu I) step = J^T want, then three quarters of the step.
        double m[3][3], r[3];
        for (int a = 0; a < 3; ++a) {
          r[a] = 0;
          for (int i = 0; i < 3; ++i) r[a] += jac[i][a] * want[i];
          for (int b = 0; b < 3; ++b) {
            m[a][b] = a == b ? 1e-3 : 0;
            for (int i = 0; i < 3; ++i) m[a][b] += jac[i][a] * jac[i][b];
          }
        }
        double step[3];
        if (!Solve3(m, r, step)) continue;
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = std::clamp(x[c] + 0.75 * std::clamp(step[c], -32.0, 32.0), 0.0, 255.0);
        // Only where the model says the inks can move the color: where they
        // barely do (a color under a black that prints first) a step
        // would be a guess.
        const double moved[4] = {v[0], v[1], v[2], x[3]};
        const Lab there = Predict(model, moved);
        const double dl = there.l - here.l, da = there.a - here.a, db = there.b - here.b;
        const double asked = want[0] * want[0] + want[1] * want[1] + want[2] * want[2];
        if (dl * dl + da * da + db * db < 0.0625 * asked) continue;
        const double room = std::max(0.0, cap - x[3]), sum = v[0] + v[1] + v[2];
        for (int c = 0; c < 3; ++c) {
          const double kept = sum > room ? v[c] * room / sum : v[c];
          entry[c] = static_cast<uint8_t>(std::clamp(std::floor(kept + 0.5), 0.0, 255.0));
        }
      }
    }
  }
}

void GrayCurveFromPrint(const std::vector<double> &measured, int gridCount, TableInks *inks) {
  const int count = static_cast<int>(measured.size());  // black 0, 8, ..., 248, 255
  auto amount = [&](int i) { return i == count - 1 ? 255.0 : 8.0 * i; };
  // Lightness falling with black (a rise of noise is flattened out).
  std::vector<double> l(measured);
  for (int i = 1; i < count; ++i) l[i] = std::min(l[i], l[i - 1]);
  const double darkest = l[count - 1];
  const int n = gridCount;
  for (int j = 0; j < n; ++j) {
    const int level = (510 * j + (n - 1)) / (2 * (n - 1));
    const double source = kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(level, level, level)).l;
    const double target = darkest + (100 - darkest) * source / 100;
    double black = 255;
    for (int i = 1; i < count; ++i) {
      if (l[i] <= target) {
        const double span = l[i - 1] - l[i];
        const double t = span > 0 ? (l[i - 1] - target) / span : 1;
        black = amount(i - 1) + t * (amount(i) - amount(i - 1));
        break;
      }
    }
    inks->grayBlack[j] = j == n - 1 ? 0 : static_cast<uint8_t>(std::clamp(std::floor(black + 0.5), 0.0, 255.0));
  }
}

}  // namespace kohalf_profile
