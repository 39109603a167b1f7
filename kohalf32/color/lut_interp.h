// lut_interp.h: tetrahedral interpolation of a LutBlock's color table and
// the regrid that resamples the table onto new grid levels.
#ifndef KOHALF32_COLOR_LUT_INTERP_H_
#define KOHALF32_COLOR_LUT_INTERP_H_

#include <cstdint>

#include "kohalf32.h"

namespace kohalf {

// Evaluates the table at (x1, x2, x3) (red, green, blue; each 0..255) and
// writes channelCount bytes to `out`. The axes must be strictly ascending
// from 0 to 255.
void LutInterpolate(const LutBlock &lut, uint32_t x1, uint32_t x2, uint32_t x3, uint8_t *out);

// Resamples the table onto `count` levels per axis (strictly ascending from
// 0 to 255, count at most 32): the new entry (a, b, c) is the old table at
// (levels[a], levels[b], levels[c]). Returns 0, 257 or 258; on failure the
// block is unchanged.
[[nodiscard]] StatusCode LutRegrid(LutBlock &lut, int32_t count, const int32_t *levels);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_LUT_INTERP_H_
