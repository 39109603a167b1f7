// matrix_kernels.h: the eight screening kernels of the matrix engine.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_KERNELS_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_KERNELS_H_

#include <cstdint>

#include "kohalf32/entry/forms.h"
#include "kohalf32/halftone/matrix/matrix_object.h"

namespace kohalf {

// The kernel of a screen line's kernel type: 0 PaletteKernel, 1
// CommonBlackKernel, 2 BlackFirstKernel, 3 CoverageKernel, 5
// LightCoverageKernel, 6..8 StackingKernel, 9 GrayKernel, 10 BilevelKernel;
// null for any other type. `form` is the vector form to run where the
// kernel has one and this CPU runs it (every kernel has an AVX2 form of
// its whole-byte loop); the plain form otherwise. Every form writes the
// same bits.
MatrixKernel MatrixKernelFor(int32_t kernelType, Form form);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_KERNELS_H_
