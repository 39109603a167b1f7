// matrix_resources.h: the handlers of the three matrix resources (300..399)
// that the screen table asks for.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_RESOURCES_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_RESOURCES_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

struct MatrixHalftoner;

// Each reads width W and height H (255 meaning 256), copies the W x H
// thresholds that follow into a new block of the object's slots and records
// it as its matrix. Returns 0; 256 when the block cannot be had or locked,
// or for a size byte 0 (a matrix without elements cannot be indexed); 768
// when a sized resource is shorter than 2 + W x H bytes.
[[nodiscard]] StatusCode CoverageMatrixHandler(MatrixHalftoner &halftoner, int32_t resourceId,
                                               ByteReader data);
[[nodiscard]] StatusCode ColorDitherMatrixHandler(MatrixHalftoner &halftoner,
                                                  int32_t resourceId, ByteReader data);
[[nodiscard]] StatusCode ThresholdMatrixHandler(MatrixHalftoner &halftoner, int32_t resourceId,
                                                ByteReader data);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_RESOURCES_H_
