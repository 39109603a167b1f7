// color_model.cc: the RGB-to-ink model and the color table writer.
#include "tools/resgen/color_model.h"

#include <algorithm>
#include <cmath>

namespace kohalf_resources {
namespace {

// Turns RGB points into ink bytes and lays them out as a binary color table. InkForRgb carries one
// point through the model in doubles and rounds only at the end. BuildColorTable runs it over a
// cube of EvenLevels, then fills the gray sections behind the cube with BlackForGray. No state is
// kept between calls.
constexpr int kChannels = 4;

// The soft ramp B of the black generation (see the header), t in 0..1.
double SoftRamp(double t, double soft) {
  // The scale brings B(1) to 1. With soft 0.5 it is 1 / 0.75, and at t = 0.5 both branches give
  // 0.25 before scaling, so the pieces meet. With soft 0 the branch that divides by soft is not
  // taken, as t is not below 0.
  const double scale = 1 / (1 - soft / 2);
  return scale * (t < soft ? t * t / (2 * soft) : t - soft / 2);
}

double Tone(const InkModel &model, double x) { return x - model.lighten * x * (1 - x); }

uint8_t ToByte(double x) { return static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); }

void PutBig(std::vector<uint8_t> *b, size_t at, int value) {
  (*b)[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
  (*b)[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

void InkForRgb(const InkModel &model, int r, int g, int b, uint8_t ink[4]) {
  double c = 1 - r / 255.0, m = 1 - g / 255.0, y = 1 - b / 255.0;
  const double gray = std::min({c, m, y});
  // Stopping at 0.99 keeps the divisor 1 - start above zero.
  const double start = std::clamp(model.blackStart, 0.0, 0.99);
  const double t = std::clamp((gray - start) / (1 - start), 0.0, 1.0);
  const double k = SoftRamp(t, std::clamp(model.blackSoft, 0.0, 1.0));
  // Capped at gray, the smallest of the three, so that taking it out leaves none of them negative.
  const double removed = std::min(model.underColor * k, gray);
  c -= removed;
  m -= removed;
  y -= removed;
  const double color = c + m + y;
  if (color + k > model.inkLimit && color > 0) {
    const double scale = std::max(0.0, model.inkLimit - k) / color;
    c *= scale;
    m *= scale;
    y *= scale;
  }
  ink[0] = ToByte(Tone(model, c));
  ink[1] = ToByte(Tone(model, m));
  ink[2] = ToByte(Tone(model, y));
  ink[3] = ToByte(Tone(model, k));
}

uint8_t BlackForGray(const InkModel &model, int v) { return ToByte(Tone(model, 1 - v / 255.0)); }

std::vector<uint8_t> EvenLevels(int count) {
  std::vector<uint8_t> levels(count);
  for (int i = 0; i < count; ++i) {
    // Rounds in integers: count 17 and i = 1 give (510 + 16) / 32 = 16. The divisor requires a
    // count of at least 2.
    levels[i] = static_cast<uint8_t>((510 * i + (count - 1)) / (2 * (count - 1)));
  }
  return levels;
}

std::vector<uint8_t> BuildColorTable(const ColorTableParams &p) {
  const int n = p.gridCount;
  const size_t entries = static_cast<size_t>(n) * n * n * kChannels;
  // Header, three axes, cube, gray blacks and gray entries: 19864 bytes for n = 17.
  std::vector<uint8_t> b(76 + 3 * n + entries + n + n * kChannels, 0);
  b[15] = static_cast<uint8_t>(p.grayAxisFlag);
  b[24] = static_cast<uint8_t>(p.lutKind);
  for (int k = 0; k < 3; ++k) {
    b[32 + k] = static_cast<uint8_t>(p.dominantCut[k]);
    b[36 + k] = static_cast<uint8_t>(static_cast<int8_t>(p.hueShift[k]));
    b[42 + k] = static_cast<uint8_t>(static_cast<int8_t>(p.floorCut[k]));
  }
  b[39] = static_cast<uint8_t>(static_cast<int8_t>(p.saturationBoost));
  for (int k = 0; k < 5; ++k) PutBig(&b, 48 + 2 * k, p.toneWords[k]);
  for (int k = 0; k < 4; ++k) PutBig(&b, 64 + 2 * k, p.engineWords[k]);
  b[72] = b[73] = b[74] = static_cast<uint8_t>(n);
  b[75] = kChannels;
  const std::vector<uint8_t> levels = EvenLevels(n);
  for (int a = 0; a < 3; ++a) std::copy(levels.begin(), levels.end(), b.begin() + 76 + a * n);
  size_t at = 76 + 3 * n;
  for (int i1 = 0; i1 < n; ++i1) {
    for (int i2 = 0; i2 < n; ++i2) {
      for (int i3 = 0; i3 < n; ++i3, at += kChannels) {
        InkForRgb(p.model, levels[i1], levels[i2], levels[i3], &b[at]);
      }
    }
  }
  for (int j = 0; j < n; ++j) b[at + j] = BlackForGray(p.model, levels[j]);
  at += n;
  // Only the black byte of a gray entry is written; the other three keep the 0 of the initial
  // fill.
  for (int j = 0; j < n; ++j) b[at + j * kChannels + 3] = BlackForGray(p.model, levels[j]);
  return b;
}

}  // namespace kohalf_resources
