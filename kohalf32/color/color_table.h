// color_table.h: the color table resource, its load into the LutBlock, the
// two ink corrections and the gray curve.
#ifndef KOHALF32_COLOR_COLOR_TABLE_H_
#define KOHALF32_COLOR_COLOR_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

// Byte offsets of the resource (big-endian words).
inline constexpr size_t kColorTableGrayFlag = 15;
inline constexpr size_t kColorTableKind = 24;
inline constexpr size_t kColorTableDominantCut = 32;
inline constexpr size_t kColorTableHueShift = 36;
inline constexpr size_t kColorTableSaturationBoost = 39;
inline constexpr size_t kColorTableFloorCut = 42;
inline constexpr size_t kColorTableToneWords = 48;
inline constexpr size_t kColorTableEngineWords = 64;
inline constexpr size_t kColorTableCounts = 72;
inline constexpr size_t kColorTableAxes = 76;

// Total bytes of a resource with these counts: header, three axes of
// gridCount1 levels, the grid entries, the gray black values and the gray
// entries.
size_t ColorTableSize(uint32_t gridCount1, uint32_t gridCount2, uint32_t gridCount3,
                      uint32_t channelCount);

// Loads the resource into the object's LutBlock and the object's adjustment
// fields, rewriting or replacing the gray axis as the job asks. Returns 0;
// 257/258 when the grid table cannot be had (the fields stay, no table);
// 768, storing nothing but the two resource identifiers, for a resource
// shorter than its counts say or one this module does not support (grid
// counts that differ or lie outside 2..32, a channel count of 0, an axis
// not strictly ascending from 0 to 255).
[[nodiscard]] StatusCode ColorTableLoad(CmObject &cm, ByteReader data);

// The ink correction of one byte m with the percentages t0 (at m = 0) and t1
// (at m = 255): m scaled by 100 over the percentage that applies at m,
// rounded. A result above 255 is stored as 255; where the percentage is not
// positive (a toneWord below 1) the byte is left as it is.
uint8_t InkCorrect(int32_t m, int32_t t0, int32_t t1);

// Runs every byte of the grid table through InkCorrect with toneWords[0]
// and [1].
void InkCorrectTable(CmObject &cm);

// Fills grayToLastChannel from the table's last channel along the gray
// diagonal: only input 255 may map to full black (kind 0) or to no black
// (other kinds).
void GrayCurveBuild(CmObject &cm);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_COLOR_TABLE_H_
