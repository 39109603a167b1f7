// halftone_front.cc: engine choice for every halftone call. The choice is
// made afresh on each call: from the caller's record on creation, from the
// HalftoneParams copy at the head of the object afterwards (both engines
// keep it as their first field).
#include "kohalf32/halftone/halftone_front.h"

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "kohalf32/halftone/matrix/matrix_halftoner.h"

namespace kohalf {
namespace {

int32_t MethodOf(const void *halftoner) {
  return static_cast<const HalftoneParams *>(halftoner)->method;
}

}  // namespace

StatusCode HalftoneFrontNew(const HalftoneParams *params, LutBlock *lut, void *reserved,
                            int32_t *nextResourceId, void **halftoner) {
  // A null record goes to the hybrid engine, whose own checks order the
  // refusal (reserved argument first, then the record).
  if (params != nullptr && params->method == kMethodMatrix) {
    return MatrixHalftonerNew(params, lut, reserved, nextResourceId, halftoner);
  }
  if (params == nullptr) return HybridHalftonerNew(nullptr, lut, reserved, nextResourceId, halftoner);
  HalftoneParams copy = *params;
  return HybridHalftonerNew(&copy, lut, reserved, nextResourceId, halftoner);
}

StatusCode HalftoneFrontSetResource(void *halftoner, ByteReader data, int32_t *nextResourceId) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  if (MethodOf(halftoner) == kMethodMatrix) {
    return MatrixHalftonerSetResource(halftoner, data, nextResourceId);
  }
  return HybridHalftonerSetResource(halftoner, data, nextResourceId);
}

StatusCode HalftoneFrontBand(void *halftoner, const BandArgs &args) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  if (MethodOf(halftoner) == kMethodMatrix) return MatrixHalftonerBand(halftoner, args);
  return HybridHalftonerBand(halftoner, args);
}

StatusCode HalftoneFrontDelete(void *halftoner) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  if (MethodOf(halftoner) == kMethodMatrix) return MatrixHalftonerDelete(halftoner);
  return HybridHalftonerDelete(halftoner);
}

}  // namespace kohalf
