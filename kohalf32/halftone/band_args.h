// band_args.h: the arguments of one band call, shared by both engines.
#ifndef KOHALF32_HALFTONE_BAND_ARGS_H_
#define KOHALF32_HALFTONE_BAND_ARGS_H_

#include <cstdint>

namespace kohalf {

struct BandArgs {
  const uint8_t *source;
  uint8_t *destination;  // plane k at destination + k * planeStride
  int32_t planeStride;
  int32_t bitOffset;     // bits of the first byte ahead of the first pixel
  uint32_t pixelCount;
  uint32_t startX;
  uint32_t spare;
  uint32_t row;
  int32_t reservedFlag;
  void *reservedPointer;
};

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_BAND_ARGS_H_
