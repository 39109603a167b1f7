// halftone_front.cc: engine choice for every halftone call. The choice is
// made afresh on each call: from the caller's record on creation, from the
// HalftoneParams copy at the head of the object afterwards (both engines
// keep it as their first field), through one table of operations per
// engine.
#include "kohalf32/halftone/halftone_front.h"

#include <cstddef>

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"
#include "kohalf32/halftone/matrix/matrix_halftoner.h"
#include "kohalf32/halftone/matrix/matrix_object.h"

namespace kohalf {
namespace {

// The front reads `method` through the object pointer itself.
static_assert(offsetof(HybridHalftoner, params) == 0, "params heads the hybrid object");
static_assert(offsetof(MatrixHalftoner, params) == 0, "params heads the matrix object");

struct EngineOperations {
  StatusCode (*create)(const HalftoneParams *params, LutBlock *lut, void *reserved, int32_t *nextResourceId,
                       void **halftoner);
  StatusCode (*setResource)(void *halftoner, ByteReader data, int32_t *nextResourceId);
  StatusCode (*band)(void *halftoner, const BandArgs &args);
  StatusCode (*destroy)(void *halftoner);
};

// The hybrid engine takes a private copy of the record.
StatusCode HybridNewFromCopy(const HalftoneParams *params, LutBlock *lut, void *reserved,
                             int32_t *nextResourceId, void **halftoner) {
  if (params == nullptr) return HybridHalftonerNew(nullptr, lut, reserved, nextResourceId, halftoner);
  HalftoneParams copy = *params;
  return HybridHalftonerNew(&copy, lut, reserved, nextResourceId, halftoner);
}

constexpr EngineOperations kHybridOperations{HybridNewFromCopy, HybridHalftonerSetResource,
                                             HybridHalftonerBand, HybridHalftonerDelete};
constexpr EngineOperations kMatrixOperations{MatrixHalftonerNew, MatrixHalftonerSetResource,
                                             MatrixHalftonerBand, MatrixHalftonerDelete};

// A null record goes to the hybrid engine, whose own checks order the
// refusal (reserved argument first, then the record).
const EngineOperations &OperationsFor(const HalftoneParams *params) {
  return params != nullptr && params->method == kMethodMatrix ? kMatrixOperations : kHybridOperations;
}

const EngineOperations &OperationsOf(const void *halftoner) {
  return OperationsFor(static_cast<const HalftoneParams *>(halftoner));
}

}  // namespace

StatusCode HalftoneFrontNew(const HalftoneParams *params, LutBlock *lut, void *reserved,
                            int32_t *nextResourceId, void **halftoner) {
  return OperationsFor(params).create(params, lut, reserved, nextResourceId, halftoner);
}

StatusCode HalftoneFrontSetResource(void *halftoner, ByteReader data, int32_t *nextResourceId) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  return OperationsOf(halftoner).setResource(halftoner, data, nextResourceId);
}

StatusCode HalftoneFrontBand(void *halftoner, const BandArgs &args) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  return OperationsOf(halftoner).band(halftoner, args);
}

StatusCode HalftoneFrontDelete(void *halftoner) {
  if (halftoner == nullptr) return kStatusGeneralFailure;
  return OperationsOf(halftoner).destroy(halftoner);
}

}  // namespace kohalf
