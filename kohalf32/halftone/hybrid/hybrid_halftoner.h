// hybrid_halftoner.h: the operations of the hybrid halftoning engine that the
// halftone front calls.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_HALFTONER_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_HALFTONER_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/halftone/band_args.h"

namespace kohalf {

// On success the object expects three HybridHalftonerSetResource calls, then band calls, and
// finally HybridHalftonerDelete. The first identifier to fetch comes back in nextResourceId.
[[nodiscard]] StatusCode HybridHalftonerNew(const HalftoneParams *params, LutBlock *lut,
                                          void *reserved, int32_t *nextResourceId,
                                          void **halftoner);
// The meaning of data depends on how many calls came before; the third sets nextResourceId to -1,
// ending the sequence.
[[nodiscard]] StatusCode HybridHalftonerSetResource(void *halftoner, ByteReader data,
                                                  int32_t *nextResourceId);
[[nodiscard]] StatusCode HybridHalftonerBand(void *halftoner, const BandArgs &args);
[[nodiscard]] StatusCode HybridHalftonerDelete(void *halftoner);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_HALFTONER_H_
