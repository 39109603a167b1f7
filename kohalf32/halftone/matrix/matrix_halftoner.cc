// matrix_halftoner.cc: placeholder until the matrix engine lands; every call
// reports a general failure.
#include "kohalf32/halftone/matrix/matrix_halftoner.h"

#include "kohalf32/entry/status.h"

namespace kohalf {

StatusCode MatrixHalftonerNew(const HalftoneParams *, LutBlock *, void *, int32_t *, void **) {
  return kStatusGeneralFailure;
}
StatusCode MatrixHalftonerSetResource(void *, ByteReader, int32_t *) { return kStatusGeneralFailure; }
StatusCode MatrixHalftonerBand(void *, const BandArgs &) { return kStatusGeneralFailure; }
StatusCode MatrixHalftonerDelete(void *) { return kStatusGeneralFailure; }

}  // namespace kohalf
