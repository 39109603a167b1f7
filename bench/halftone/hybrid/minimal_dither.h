// minimal_dither.h: minimal kernels of the shapes of the hybrid engine's
// families, measured beside them in the same run.
#ifndef KOHALF_BENCH_HALFTONE_HYBRID_MINIMAL_DITHER_H_
#define KOHALF_BENCH_HALFTONE_HYBRID_MINIMAL_DITHER_H_

#include <cstdint>

namespace bench_minimal {

// `pixels` a multiple of 32; run only where the AVX2 form runs.
void OrderedDitherRowAvx2(const uint8_t *gray, const uint8_t threshold[16], uint8_t *out, uint32_t pixels);

}  // namespace bench_minimal

#endif  // KOHALF_BENCH_HALFTONE_HYBRID_MINIMAL_DITHER_H_
