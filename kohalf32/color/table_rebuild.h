// table_rebuild.h: the rebuild that bakes the job's preview adjustments (and,
// in table mode 2, three component corrections) into the color table.
#ifndef KOHALF32_COLOR_TABLE_REBUILD_H_
#define KOHALF32_COLOR_TABLE_REBUILD_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/color/cm_object_state.h"

namespace kohalf {

// The component corrections on complements (c, m, y) = 255 - (red, green,
// blue), as signed values; each tests c, then m, then y on the values as
// they stand after the earlier tests.
//
// Dominant cut: a strictly largest component is lowered by p% of its lead
// over the larger other one (p unsigned), not below 0.
void DominantCut(int32_t (&cmy)[3], const int16_t (&p)[3]);
// Floor cut: when one component is strictly smallest, the two others get
// -(q * d) / 100 added, d being the smallest's distance to the nearer one;
// negative results become 0.
void FloorCut(int32_t (&cmy)[3], const int16_t (&q)[3]);
// Hue shift: when one component is strictly smallest, one neighbour (by the
// sign of h) is lowered by d * |h| / 100 rounded half away from zero; all
// three are limited to 0..255 afterwards.
void HueShift(int32_t (&cmy)[3], const int16_t (&h)[3]);

// Replaces the grid table by one whose entry at each grid point holds the
// loaded table's value at that point's adjusted color. Returns 0, or the
// failure (memory, a refused preview setting) that left the loaded table in
// place; the resource sequence does not report it.
[[nodiscard]] StatusCode TableRebuild(CmObject &cm);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_TABLE_REBUILD_H_
