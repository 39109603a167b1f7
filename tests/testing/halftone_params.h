// halftone_params.h: the one way tests and benchmarks make a HalftoneParams
// record: name the fields that matter, the others keep the defaults below
// and the fields a caller never chooses stay zero.
//
//   MakeParams({.method = 2, .inputFormat = 4, .colorInput = 1, .maxPixels = 4800})
//
// Header-only and free of the test framework, so benchmarks include it too.
#ifndef KOHALF_TESTS_TESTING_HALFTONE_PARAMS_H_
#define KOHALF_TESTS_TESTING_HALFTONE_PARAMS_H_

#include <cstdint>

#include "kohalf32.h"

namespace kohalf_testing {

// The chosen fields of a HalftoneParams, in its field order (designated
// initializers must follow it). The defaults are a single-plane diffusion
// job of the hybrid engine at 720 x 720 dpi, 1000 pixels a row.
struct ParamsShape {
  int32_t method = 1;
  int32_t variant = 0;
  int32_t inputFormat = 0;
  int32_t colorInput = 0;
  int32_t resolutionX = 720;
  int32_t resolutionY = 720;
  int32_t pixelRepeat = 0;
  int32_t maxPixels = 1000;
};

constexpr HalftoneParams MakeParams(const ParamsShape &s) {
  HalftoneParams p{};
  p.method = s.method;
  p.variant = s.variant;
  p.inputFormat = s.inputFormat;
  p.colorInput = s.colorInput;
  p.resolutionX = s.resolutionX;
  p.resolutionY = s.resolutionY;
  p.pixelRepeat = s.pixelRepeat;
  p.maxPixels = s.maxPixels;
  return p;
}

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_TESTING_HALFTONE_PARAMS_H_
