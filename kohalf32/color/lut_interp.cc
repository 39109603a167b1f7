// lut_interp.cc: tetrahedral interpolation and regrid of a color table.
//
// Fractions are expressed in units of the axis-1 interval (`span`): f1 is
// the plain offset on axis 1, f2 and f3 are rescaled to that interval by
// unsigned truncating divisions. The six tetrahedra are tested in a fixed
// order; their four weights are never negative and add up to span, so the
// truncating division by span keeps every channel within 0..255.
#include "kohalf32/color/lut_interp.h"

#include <cstddef>

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

// The smallest index of at least 1 whose level is at least x; the last
// index when x lies beyond the axis (outside the table's invariants).
int32_t Interval(const uint8_t *axis, int32_t count, uint32_t x) {
  int32_t i = 1;
  while (i < count - 1 && axis[i] < x) ++i;
  return i;
}

}  // namespace

void LutInterpolate(const LutBlock &lut, uint32_t x1, uint32_t x2, uint32_t x3, uint8_t *out) {
  const int32_t channels = lut.channelCount;
  const int32_t n2 = lut.gridCount2;
  const int32_t n3 = lut.gridCount3;
  const int32_t i1 = Interval(lut.axis1, lut.gridCount1, x1);
  const int32_t i2 = Interval(lut.axis2, n2, x2);
  const int32_t i3 = Interval(lut.axis3, n3, x3);

  const uint32_t span = static_cast<uint32_t>(lut.axis1[i1] - lut.axis1[i1 - 1]);
  const uint32_t f1 = x1 - lut.axis1[i1 - 1];
  const uint32_t f2 = (x2 - lut.axis2[i2 - 1]) * span /
                      static_cast<uint32_t>(lut.axis2[i2] - lut.axis2[i2 - 1]);
  const uint32_t f3 = (x3 - lut.axis3[i3 - 1]) * span /
                      static_cast<uint32_t>(lut.axis3[i3] - lut.axis3[i3 - 1]);

  // Byte offset of vertex V(a, b, c) from V(0, 0, 0).
  const size_t step1 = static_cast<size_t>(n2) * n3 * channels;
  const size_t step2 = static_cast<size_t>(n3) * channels;
  const size_t step3 = static_cast<size_t>(channels);
  const uint8_t *base =
      lut.gridTable + ((static_cast<size_t>(i1 - 1) * n2 + (i2 - 1)) * n3 + (i3 - 1)) * channels;

  // Vertices 1..3 (vertex 0 is V(0,0,0), vertex 3 always V(1,1,1)) and the
  // four weights, by the tetrahedron the fractions fall in.
  size_t v1, v2;
  uint32_t w0, w1, w2, w3;
  if (f2 > f1 && f1 >= f3) {
    v1 = step2; v2 = step1 + step2;
    w0 = span - f2; w1 = f2 - f1; w2 = f1 - f3; w3 = f3;
  } else if (f2 > f1 && f2 >= f3) {
    v1 = step2; v2 = step2 + step3;
    w0 = span - f2; w1 = f2 - f3; w2 = f3 - f1; w3 = f1;
  } else if (f2 > f1) {
    v1 = step3; v2 = step2 + step3;
    w0 = span - f3; w1 = f3 - f2; w2 = f2 - f1; w3 = f1;
  } else if (f1 < f3) {
    v1 = step3; v2 = step1 + step3;
    w0 = span - f3; w1 = f3 - f1; w2 = f1 - f2; w3 = f2;
  } else if (f2 < f3) {
    v1 = step1; v2 = step1 + step3;
    w0 = span - f1; w1 = f1 - f3; w2 = f3 - f2; w3 = f2;
  } else {
    v1 = step1; v2 = step1 + step2;
    w0 = span - f1; w1 = f1 - f2; w2 = f2 - f3; w3 = f3;
  }
  const size_t v3 = step1 + step2 + step3;
  for (int32_t k = 0; k < channels; ++k) {
    const uint32_t sum = w0 * base[k] + w1 * base[v1 + k] + w2 * base[v2 + k] + w3 * base[v3 + k];
    out[k] = static_cast<uint8_t>(sum / span);
  }
}

StatusCode LutRegrid(LutBlock &lut, int32_t count, const int32_t *levels) {
  const uint32_t channels = static_cast<uint32_t>(lut.channelCount);
  const uint32_t g = static_cast<uint32_t>(count);
  MemHandle handle = nullptr;
  void *address = nullptr;
  const StatusCode status = MemAllocLocked(g * g * g * channels, true, &handle, &address);
  if (status != kStatusOk) return status;

  auto *out = static_cast<uint8_t *>(address);
  for (uint32_t a = 0; a < g; ++a) {
    for (uint32_t b = 0; b < g; ++b) {
      for (uint32_t c = 0; c < g; ++c) {
        LutInterpolate(lut, static_cast<uint32_t>(levels[a]), static_cast<uint32_t>(levels[b]),
                       static_cast<uint32_t>(levels[c]), out);
        out += channels;
      }
    }
  }

  if (lut.gridTableHandle != nullptr) {
    (void)MemUnlock(lut.gridTable);
    (void)MemFree(lut.gridTableHandle);
  }
  for (int32_t i = 0; i < count; ++i) {
    const auto level = static_cast<uint8_t>(levels[i]);
    lut.axis1[i] = level;
    lut.axis2[i] = level;
    lut.axis3[i] = level;
  }
  lut.gridCount1 = lut.gridCount2 = lut.gridCount3 = count;
  lut.gridTable = static_cast<uint8_t *>(address);
  lut.gridTableHandle = handle;
  return kStatusOk;
}

}  // namespace kohalf
