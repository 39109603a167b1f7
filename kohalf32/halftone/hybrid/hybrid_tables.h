// hybrid_tables.h: the tables that the hybrid halftoner builds from its
// resources: the 128-scale tetrahedral regrid of the color table, the grid
// index, the filter limits by resolution class and the per-level tables.
// Pure functions over caller-provided storage, so each can be tested alone.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_TABLES_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_TABLES_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace kohalf {

// Resolution classes that choose the filter limits, tested in this order.
enum class ResolutionClass { kNone, kEqual, kFine1440x720, kWide, kTall };

// `count` points (2..32), first 0, last 255, strictly increasing.
bool HybridGridValid(const uint8_t *points, int32_t count);

// Resamples `source` (an n x n x n table of channelCount-byte nodes on the
// grid of its axis1, n = gridCount1, with a valid grid) onto the grid
// `points[0..count-1]` shared by the three axes, into `out` (count^3 nodes).
// Weights are out of 128; every byte is rounded with +64 then >> 7.
void HybridRegrid(const LutBlock &source, const uint8_t *points, int32_t count, uint8_t *out);

// gridIndex from the grid points p[0..31]: for a value on point k the entry
// is {k, 255}; between points k-1 and k it is {k-1, (p[k]-v)*255 div
// (p[k]-p[k-1])}. Values the walk cannot place (below p[0], or past the
// last of 32 increasing points) keep a zero entry.
void HybridBuildGridIndex(const uint8_t *points, GridIndexEntry *out);

inline bool TwiceEquals(int32_t doubled, int32_t other) {
  return static_cast<int64_t>(doubled) * 2 == other;
}

ResolutionClass HybridResolutionClass(const HalftoneParams &params);

// The four descending limits for a class and toneWords[0] (250, 350 or 500);
// false for an unknown toneWords[0] or kNone.
bool HybridFilterLimits(ResolutionClass resolutionClass, int32_t toneWord0, int32_t out[4]);

// dotValue[v] = ((((255-v)^2 * (m-o) + 1) div 255) + 255*o) div 100. False
// (table unusable) when an entry does not fit a signed 16-bit cell or is
// below 1; with m in {250, 350, 500} that is o outside 1..12850.
bool HybridBuildDotValue(int32_t m, int32_t o, int16_t *dotValue);

// dotThreshold[v] = ((cells >> 8) * v * 255) div dotValue[v] for v < 255,
// (255*cells - 255) div dotValue[255] + 1 for v = 255 (unsigned division).
// An entry above 32767 is stored as 32767: the cell is signed 16-bit, and a
// wrapped value would turn the fullest levels into no dots at all.
void HybridBuildDotThreshold(int32_t cells, const int16_t *dotValue, int16_t *dotThreshold);

// diffusionThreshold from dotValue: (128 + 2k) div 3, both ends overwritten
// by the ramp 22..46 and 233..209, then scaled by the dot value and shifted
// by a slope from +19 to -19; entries 0 and 255 are 128.
void HybridBuildDiffusionThreshold(const int16_t *dotValue, int16_t *diffusionThreshold);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_TABLES_H_
