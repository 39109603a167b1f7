// lut_translate_avx2.h: the AVX2 form of the translation for four-channel
// tables, eight pixels per step in 32-bit lanes. Its file is built, with
// AVX2 enabled, only with the AVX2 form.
#ifndef KOHALF32_COLOR_LUT_TRANSLATE_AVX2_H_
#define KOHALF32_COLOR_LUT_TRANSLATE_AVX2_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32/color/lut_translate.h"

namespace kohalf {

// Translates the first count - count % 8 pixels of a run as LutTranslate
// does, for a table of four channels (`index` built for `lut`), and returns
// how many it translated; the caller translates the rest. Returns 0 for any
// other channel count. Call only where FormRuns(Form::kAvx2).
size_t LutTranslateAvx2(const LutAxisIndex &index, const LutBlock &lut, PixelLayout layout,
                        size_t count, const uint8_t *source, uint8_t *destination);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_LUT_TRANSLATE_AVX2_H_
