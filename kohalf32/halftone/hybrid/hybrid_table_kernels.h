// hybrid_table_kernels.h: the color-table kernels with the form of their
// loop chosen by the caller, so that tests can hold every form against the
// plain one. HybridColorTableKernel (hybrid_kernel_support.h) runs the
// fastest form the CPU has.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_KERNELS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_KERNELS_H_

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace kohalf {

enum class TableKernelVariant {
  kPlain,  // pixel by pixel, tap by tap
  kAvx2,   // whole blocks of 16 pixels, filters as weight rows in AVX2 lanes
};

// Whether this build and CPU run `variant`.
bool HybridTableVariantAvailable(TableKernelVariant variant);

// One accepted band call of a color-table kernel in the given form (which
// must be available). Every form leaves the same bits and error cells.
StatusCode HybridColorTableKernelAs(HybridHalftoner &h, const BandArgs &args,
                                    TableKernelVariant variant);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_KERNELS_H_
