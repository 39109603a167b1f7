// hybrid_tables.cc: the regrid, the grid index, the filter limits and the
// per-level tables of the hybrid halftoner. Integer arithmetic throughout;
// divisions truncate toward zero.
#include "kohalf32/halftone/hybrid/hybrid_tables.h"

namespace kohalf {
namespace {

// Filter limits: [class][toneWords[0] 250, 350, 500][L0..L3].
constexpr int32_t kFilterLimits[4][3][4] = {
    {{32, 9, 4, 2}, {37, 20, 5, 2}, {55, 22, 8, 3}},     // equal
    {{30, 8, 5, 2}, {35, 18, 6, 3}, {52, 20, 9, 4}},     // 1440 by 720, method 1
    {{56, 22, 11, 4}, {59, 27, 12, 5}, {60, 32, 14, 7}}, // wide
    {{40, 23, 6, 1}, {47, 30, 13, 2}, {63, 39, 14, 3}},  // tall
};

// One 128-scale weight and the node offset it applies to.
struct Corner {
  // Out of 128; the four weights of a node add up to 128.
  int32_t weight;
  // In bytes from the base node, the lower corner of the source cell.
  int32_t offset;
};

}  // namespace

bool HybridGridValid(const uint8_t *points, int32_t count) {
  // Tested before the ends are read, so points[count - 1] exists.
  if (count < 2 || count > 32) return false;
  if (points[0] != 0 || points[count - 1] != 255) return false;
  for (int32_t k = 1; k < count; ++k) {
    if (points[k] <= points[k - 1]) return false;
  }
  return true;
}

// First maps every byte value to its source interval and position there, so that the node loops
// only look these up. Each output node then blends four corners of its source cell.
void HybridRegrid(const LutBlock &source, const uint8_t *points, int32_t count, uint8_t *out) {
  const int32_t n = source.gridCount1;
  const int32_t channels = source.channelCount;
  const uint8_t *g = source.axis1;
  int32_t index[256];
  int32_t frac[256];
  int32_t b = 1;
  for (int32_t v = 0; v < 256; ++v) {
    // The walk below would run past the last interval for 255. It is placed at the far end of that
    // interval instead, which keeps every corner inside the table.
    if (v == 255) {
      index[v] = n - 2;
      frac[v] = 128;
      continue;
    }
    while (g[b] <= v) ++b;  // first grid position above v; g[n-1] = 255 stops it
    const int32_t span = g[b] - g[b - 1];
    index[v] = b - 1;
    // Rounded to nearest: v = 5 between grid points 0 and 11 gives (640 + 5) / 11 = 58.
    frac[v] = ((v - g[b - 1]) * 128 + span / 2) / span;
  }

  const int32_t s3 = channels;
  const int32_t s2 = n * channels;
  const int32_t s1 = n * n * channels;
  uint8_t *node = out;
  for (int32_t a1 = 0; a1 < count; ++a1) {
    for (int32_t a2 = 0; a2 < count; ++a2) {
      for (int32_t a3 = 0; a3 < count; ++a3, node += channels) {
        const int32_t f1 = frac[points[a1]], f2 = frac[points[a2]], f3 = frac[points[a3]];
        const uint8_t *base = source.gridTable +
            ((index[points[a1]] * n + index[points[a2]]) * n + index[points[a3]]) * channels;
        Corner c[4];
        // The branches sort the fractions and walk from the base corner to the opposite one,
        // stepping first along the axis with the largest fraction. Fractions 100, 60, 20 give
        // weights 28, 40, 40, 20. On a tie the corner in dispute has weight 0, so the branch taken
        // does not change the result.
        if (f1 >= f2 && f2 >= f3) {
          c[0] = {128 - f1, 0}; c[1] = {f1 - f2, s1}; c[2] = {f2 - f3, s1 + s2}; c[3] = {f3, 0};
        } else if (f1 >= f3 && f3 > f2) {
          c[0] = {128 - f1, 0}; c[1] = {f1 - f3, s1}; c[2] = {f3 - f2, s1 + s3}; c[3] = {f2, 0};
        } else if (f3 > f1 && f1 >= f2) {
          c[0] = {128 - f3, 0}; c[1] = {f3 - f1, s3}; c[2] = {f1 - f2, s1 + s3}; c[3] = {f2, 0};
        } else if (f2 > f1 && f1 >= f3) {
          c[0] = {128 - f2, 0}; c[1] = {f2 - f1, s2}; c[2] = {f1 - f3, s1 + s2}; c[3] = {f3, 0};
        } else if (f2 >= f3 && f3 > f1) {
          c[0] = {128 - f2, 0}; c[1] = {f2 - f3, s2}; c[2] = {f3 - f1, s2 + s3}; c[3] = {f1, 0};
        } else {
          c[0] = {128 - f3, 0}; c[1] = {f3 - f2, s3}; c[2] = {f2 - f1, s2 + s3}; c[3] = {f1, 0};
        }
        // Every path ends at the opposite corner, so the branches leave this offset at 0.
        c[3].offset = s1 + s2 + s3;
        for (int32_t j = 0; j < channels; ++j) {
          const int32_t sum = c[0].weight * base[c[0].offset + j] +
                              c[1].weight * base[c[1].offset + j] +
                              c[2].weight * base[c[2].offset + j] +
                              c[3].weight * base[c[3].offset + j];
          // The sum is at most 128 * 255, which rounds to 255 and fits the byte.
          node[j] = static_cast<uint8_t>((sum + 64) >> 7);
        }
      }
    }
  }
}

void HybridBuildGridIndex(const uint8_t *points, GridIndexEntry *out) {
  int32_t k = 0;
  for (int32_t v = 0; v < 256; ++v) {
    // All 32 points are matched; going on would read points[32].
    if (k >= 32) break;
    if (v == points[k]) {
      // TableAmounts passes NodeOf a limit of at most 254, so a fraction of 255 keeps a value on a
      // point at its own node.
      out[v] = {static_cast<uint8_t>(k), 255};
      ++k;
    } else if (v < points[k] && k > 0) {
      // The share of the lower point: with points 0 and 8, v = 2 gives 6 * 255 / 8 = 191. Entries
      // that neither branch reaches are not written, so the caller must supply zeroed storage.
      const int32_t weight = ((points[k] - v) * 255) / (points[k] - points[k - 1]);
      out[v] = {static_cast<uint8_t>(k - 1), static_cast<uint8_t>(weight)};
    }
  }
}

ResolutionClass HybridResolutionClass(const HalftoneParams &params) {
  const int32_t x = params.resolutionX;
  const int32_t y = params.resolutionY;
  if (x == y) return ResolutionClass::kEqual;
  // Must precede the wide test, which 1440 by 720 also meets; with another method it falls through
  // to kWide.
  if (x == 1440 && y == 720 && params.method == 1) return ResolutionClass::kFine1440x720;
  if (TwiceEquals(y, x)) return ResolutionClass::kWide;
  if (TwiceEquals(x, y)) return ResolutionClass::kTall;
  return ResolutionClass::kNone;
}

bool HybridFilterLimits(ResolutionClass resolutionClass, int32_t toneWord0, int32_t out[4]) {
  int tone;
  switch (toneWord0) {
    case 250: tone = 0; break;
    case 350: tone = 1; break;
    case 500: tone = 2; break;
    default: return false;
  }
  int row;
  switch (resolutionClass) {
    case ResolutionClass::kEqual: row = 0; break;
    case ResolutionClass::kFine1440x720: row = 1; break;
    case ResolutionClass::kWide: row = 2; break;
    case ResolutionClass::kTall: row = 3; break;
    default: return false;
  }
  // Reached only when both keys are known, so a refused call leaves out untouched.
  for (int k = 0; k < 4; ++k) out[k] = kFilterLimits[row][tone][k];
  return true;
}

bool HybridBuildDotValue(int32_t m, int32_t o, int16_t *dotValue) {
  // 64-bit intermediates give the 32-bit results wherever those do not
  // overflow, and keep a far-off percentage from overflowing at all.
  const int64_t d = static_cast<int64_t>(m) - o;
  // Collected here first, so that a failure leaves dotValue unchanged.
  int64_t values[256];
  for (int64_t v = 0; v < 256; ++v) {
    // Falls or rises from about 255 * m / 100 at v = 0 to 255 * o / 100 at v = 255: m = 350, o =
    // 100 gives 892 down to 255.
    values[v] = ((((255 - v) * (255 - v) * d + 1) / 255) + 255 * static_cast<int64_t>(o)) / 100;
    // The lower bound also keeps the divisors in HybridBuildDotThreshold from being zero.
    if (values[v] < 1 || values[v] > 32767) return false;
  }
  for (int v = 0; v < 256; ++v) dotValue[v] = static_cast<int16_t>(values[v]);
  return true;
}

void HybridBuildDotThreshold(int32_t cells, const int16_t *dotValue, int16_t *dotThreshold) {
  const uint32_t scale = static_cast<uint32_t>(cells) >> 8;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t divisor = static_cast<uint32_t>(static_cast<int32_t>(dotValue[v]));
    // With 16384 cells and a dot value of 255, level 128 gives 64 * 128 = 8192 and level 255 gives
    // 16383 + 1 = 16384, one above the last cell number.
    const uint32_t value = v < 255 ? (scale * v * 255) / divisor
                                   : (255 * static_cast<uint32_t>(cells) - 255) / divisor + 1;
    dotThreshold[v] = static_cast<int16_t>(value > 32767 ? 32767 : value);
  }
}

void HybridBuildDiffusionThreshold(const int16_t *dotValue, int16_t *diffusionThreshold) {
  int32_t t[256];
  for (int32_t k = 1; k <= 254; ++k) t[k] = (128 + 2 * k) / 3;
  // Replaces levels 1..9 and 246..254 before the scaling below, so the ramps are scaled and
  // shifted too.
  for (int32_t j = 0; j <= 8; ++j) {
    const int32_t ramp = (29 * (j + 1)) / 10 + 20;
    t[j + 1] = ramp;
    t[254 - j] = 255 - ramp;
  }
  for (int32_t k = 1; k <= 254; ++k) {
    const int32_t slope = 2540 - 20 * (k - 1);
    // A dot value of 255 leaves the threshold unscaled; a third of any excess is added to the
    // factor. At k = 128 the slope is 0, so 128 stays 128 for dot value 255 and becomes 455 * 128
    // / 255 = 228 for 855.
    t[k] = ((((dotValue[k] - 255) / 3) + 255) * t[k]) / 255 + slope / 128;
  }
  t[0] = 128;
  t[255] = 128;
  for (int k = 0; k < 256; ++k) diffusionThreshold[k] = static_cast<int16_t>(t[k]);
}

}  // namespace kohalf
