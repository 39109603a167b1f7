// hybrid_halftoner.cc: placeholder until the hybrid engine lands; every call
// reports a general failure.
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"

#include "kohalf32/entry/status.h"

namespace kohalf {

StatusCode HybridHalftonerNew(const HalftoneParams *, LutBlock *, void *, int32_t *, void **) {
  return kStatusGeneralFailure;
}
StatusCode HybridHalftonerSetResource(void *, ByteReader, int32_t *) { return kStatusGeneralFailure; }
StatusCode HybridHalftonerBand(void *, const BandArgs &) { return kStatusGeneralFailure; }
StatusCode HybridHalftonerDelete(void *) { return kStatusGeneralFailure; }

}  // namespace kohalf
