// matrix_color_prep.h: color preparation, source pixels to 4-byte ink
// entries by a dithered choice of color-table nodes.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_COLOR_PREP_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_COLOR_PREP_H_

#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/matrix/matrix_object.h"

namespace kohalf {

// Writes one entry of four ink bytes per source pixel of the call into the
// object's bandBuffer. The object is locked for banding and has its
// color-dither matrix.
void MatrixPrepareColors(const MatrixHalftoner &halftoner, const BandArgs &args);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_COLOR_PREP_H_
