// preview_translator.h: the preview color translator (brightness, contrast,
// saturation, balance, gamma and sharpening on RGB pixel runs).
#ifndef KOHALF32_PREVIEW_PREVIEW_TRANSLATOR_H_
#define KOHALF32_PREVIEW_PREVIEW_TRANSLATOR_H_

#include <cstdint>

#include "kohalf32.h"

namespace kohalf {

struct PreviewTranslator;

// Builds a translator from private copies of the job record and the
// sharpening record. Stores the translator in *translator as soon as its
// block exists: on 513, 514 and 515 the caller still releases it.
[[nodiscard]] StatusCode PreviewTranslatorNew(const DeviceRecord &device, const PreviewExtra &extra,
                                              int32_t pixelLayout, PreviewTranslator **translator);

// Translates `pixelCount` pixels; source and destination may be the same.
[[nodiscard]] StatusCode PreviewTranslatorTranslate(PreviewTranslator *translator,
                                                    uint32_t pixelCount, const uint8_t *source,
                                                    uint8_t *destination);

[[nodiscard]] StatusCode PreviewTranslatorDelete(PreviewTranslator *translator);

// GammaLevel(i, gamma): the integer power curve close to 255 * (i/255)^(gamma/100).
int32_t GammaLevel(int32_t level, int32_t gamma);

// IntLog(n) for 1 <= n <= 511: the sum of round(5000 ln p) over the prime
// factors p of n (IntLog(1) = 0).
int32_t IntLog(int32_t n);

// The base curve A of the translator before balance, gamma and smoothing:
// the identity bent by brightness, then by contrast (each clamped to 0..255).
void PreviewToneCurve(int32_t brightness, int32_t contrast, int32_t (&curve)[256]);

// The three tone curves a translator holds (red, green, blue), for tests and
// the rebuild's checks.
const int32_t *PreviewTranslatorCurve(const PreviewTranslator *translator, int channel);

}  // namespace kohalf

#endif  // KOHALF32_PREVIEW_PREVIEW_TRANSLATOR_H_
