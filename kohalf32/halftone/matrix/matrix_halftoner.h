// matrix_halftoner.h: the operations of the matrix halftoning engine that the
// halftone front calls.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_HALFTONER_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_HALFTONER_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/halftone/band_args.h"

namespace kohalf {

// Runs a matrix halftoner behind an untyped pointer: creation and each resource delivery report
// the next resource identifier wanted, and bands can be halftoned only once that sequence is
// complete.
[[nodiscard]] StatusCode MatrixHalftonerNew(const HalftoneParams *params, LutBlock *lut,
                                          void *reserved, int32_t *nextResourceId,
                                          void **halftoner);
// A failed call releases every buffer of the halftoner, so no later resource or band can succeed.
[[nodiscard]] StatusCode MatrixHalftonerSetResource(void *halftoner, ByteReader data,
                                                  int32_t *nextResourceId);
[[nodiscard]] StatusCode MatrixHalftonerBand(void *halftoner, const BandArgs &args);
// Still needed after a failed resource call, which leaves the object itself allocated.
[[nodiscard]] StatusCode MatrixHalftonerDelete(void *halftoner);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_HALFTONER_H_
