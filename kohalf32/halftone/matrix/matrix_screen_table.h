// matrix_screen_table.h: the screen-table handler (resource 300) and the
// three tables built when the screen table arrives.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_SCREEN_TABLE_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_SCREEN_TABLE_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

struct MatrixHalftoner;
struct ScreenSelection;

// Finds the screen line for `selector` (the heading line skipped, the table
// ended by a key field beginning with "END") and fills `selection` with its
// fields 2 to 6 (kernelType as read). Returns 0, or 768 when the table ends
// or the bytes of a sized resource run out before such a line is read.
[[nodiscard]] StatusCode ParseScreenTable(ByteReader data, int32_t selector,
                                          ScreenSelection &selection);

// The coverage-limit curve for B = inkLevel and C = totalInk into 768
// bytes. False (nothing meaningful written) when a divisor of its formulas
// is 0: B of 0, or 3B equal to 70C / 100.
[[nodiscard]] bool BuildCoverageLimit(int32_t inkLevel, int32_t totalInk, uint8_t *out);

// 256 pairs {cell, fraction}: the interval of the 25 grid values holding v
// and v's position in it on a 0..255 scale; v = 255 gives {24, 0}.
void BuildGridIndex(uint8_t *out);

// The 32-byte primary-color pattern, plane * 8 + color.
void BuildPrimaryPattern(uint16_t inkLevel, uint16_t totalInk, uint8_t *out);

// Resource 300: fills the selection, builds the three tables, chooses the
// kernel and registers the matrix requests. Returns 0; 256 for a block that
// cannot be had or locked, a zero divisor of the coverage curve, or a matrix
// identifier other than 0 and 300..399; 512 for an unknown kernel type; 768
// when there is no line for the selector.
[[nodiscard]] StatusCode ScreenTableHandler(MatrixHalftoner &halftoner, int32_t resourceId,
                                            ByteReader data);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_SCREEN_TABLE_H_
