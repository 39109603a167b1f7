// matrix_kernel_forms.h: what the plain kernel frame hands to the vector
// forms of its whole-byte loop, and those forms' entry points.
//
// A wide run takes over the frame's whole bytes from a byte boundary on,
// 32 dots (four bytes of each plane) a step, and gives the rest back: it
// returns the dots it wrote, a multiple of 32 and at most `dots`, and moves
// the entries, the matrix columns and the plane pointers past them. The
// record holds plain data only, so that the files built with other flags
// share no code with the rest of the library.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_KERNEL_FORMS_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_KERNEL_FORMS_H_

#include <cstdint>

namespace kohalf {

// Cells past a matrix row's width in the frame's row copy: 32 dots from any
// column read consecutive cells.
inline constexpr uint32_t kMatrixRunSpare = 32;

struct MatrixWideRun {
  const uint8_t *entries;
  int32_t step;                   // bytes per entry: 4 for ink entries, else pixelStride
  int32_t offset[3];              // the palette's component offsets
  const uint8_t *table;           // the palette's primaryPattern, the coverage kernels' coverageLimit
  const uint8_t *threshold;       // row copy: cell k is column k mod width, k < width + kMatrixRunSpare
  uint32_t thresholdWidth;
  uint32_t thresholdColumn;
  const uint8_t *coverage;        // the same for the coverage matrix (coverage kernels only)
  uint32_t coverageWidth;
  uint32_t coverageColumn;
  uint8_t *out[4];                // each plane's next byte
  uint8_t dark;                   // the bilevel kernel's level for dark input
};

using MatrixWideRunFn = uint32_t (*)(MatrixWideRun &run, uint32_t dots);

// The AVX2 forms (built when KOHALF_FORM_AVX2 is defined).
uint32_t MatrixPaletteRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixCommonBlackRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixBlackFirstRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixCoverageRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixLightCoverageRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixStackingRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixGrayRunAvx2(MatrixWideRun &run, uint32_t dots);
uint32_t MatrixBilevelRunAvx2(MatrixWideRun &run, uint32_t dots);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_KERNEL_FORMS_H_
