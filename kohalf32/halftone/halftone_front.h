// halftone_front.h: the thin layer that routes every halftone call to the
// engine chosen by the `method` at the head of the record or object.
#ifndef KOHALF32_HALFTONE_HALFTONE_FRONT_H_
#define KOHALF32_HALFTONE_HALFTONE_FRONT_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/halftone/band_args.h"

namespace kohalf {

// method 2: the threshold-matrix engine; every other value: the hybrid one.
inline constexpr int32_t kMethodMatrix = 2;

// `params` is the entry point's private copy (callerData already replaced).
[[nodiscard]] StatusCode HalftoneFrontNew(const HalftoneParams *params, LutBlock *lut,
                                          void *reserved, int32_t *nextResourceId,
                                          void **halftoner);
[[nodiscard]] StatusCode HalftoneFrontSetResource(void *halftoner, ByteReader data,
                                                  int32_t *nextResourceId);
[[nodiscard]] StatusCode HalftoneFrontBand(void *halftoner, const BandArgs &args);
[[nodiscard]] StatusCode HalftoneFrontDelete(void *halftoner);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HALFTONE_FRONT_H_
