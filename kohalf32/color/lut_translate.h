// lut_translate.h: the fast color translation through a LutBlock, results
// bit-identical to LutInterpolate.
//
// The per-axis searches and the rescaling of the fractions depend only on the
// table's axes, so they are done once into a LutAxisIndex; per pixel there
// remain six table reads, the choice of the tetrahedron and the four-term
// weighted sums, divided by span through an exact reciprocal. Four-channel
// tables also have an AVX2 form (lut_translate_avx2.h).
#ifndef KOHALF32_COLOR_LUT_TRANSLATE_H_
#define KOHALF32_COLOR_LUT_TRANSLATE_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/forms.h"

namespace kohalf {

// The input layouts of a translation: bytes per pixel and the byte positions
// of red, green and blue within a pixel.
enum class PixelLayout : uint8_t {
  kRgb3,   // 3 bytes: red, green, blue
  kBgr3,   // 3 bytes: blue, green, red
  kXrgb4,  // 4 bytes: unused, red, green, blue
};

// Right shift of the reciprocal division: (sum * reciprocal) >> 24 equals
// sum / span for every span 1..255 and every sum 0..255 * span, the range of
// the weighted sums (their weights add up to span).
inline constexpr int kReciprocalShift = 24;

struct LutAxisIndex {
  // The table shape the lookups describe. A LutBlock whose counts, channel
  // count or axes differ (a regrid, say) needs new lookups.
  int32_t gridCount[3];
  int32_t channelCount;
  uint8_t axis[3][32];
  bool built;

  uint32_t offset[3][256];       // byte offset of V(0,0,0) contributed by axis k at input x
  uint8_t interval1[256];        // i1 - 1 for input x1
  uint8_t fraction1[256];        // f1 for input x1
  uint8_t span[32];              // axis1 interval width, by i1 - 1
  uint32_t reciprocal[32];       // ceil(2^24 / span), by i1 - 1
  uint8_t fraction[2][31][256];  // f2 and f3, by i1 - 1 and input x2 or x3

  // By tetrahedron code ((f2 > f1) << 2 | (f1 >= f3) << 1 | (f2 >= f3)): the
  // byte offsets of its second and third vertices from V(0,0,0).
  uint32_t vertex[8][2];
  uint32_t farVertex;  // offset of V(1,1,1)
};

// True when `index` describes the shape of `lut`.
bool LutAxisIndexMatches(const LutAxisIndex &index, const LutBlock &lut);

// Builds the lookups for `lut`, whose counts must lie in 2..32, channel count
// in 1..255 and axes strictly ascend from 0 to 255. Returns false (index not
// built) for a table outside those invariants.
bool LutAxisIndexBuild(const LutBlock &lut, LutAxisIndex *index);

// Translates `count` pixels of `layout` from `source` into channelCount bytes
// each at `destination`, through `lut`'s table as described by `index`
// (built for it). Positions are full-width: any count is translated whole.
// Runs the best form this CPU runs (the plain one for short runs).
void LutTranslate(const LutAxisIndex &index, const LutBlock &lut, PixelLayout layout, size_t count,
                  const uint8_t *source, uint8_t *destination);

// LutTranslate in `form`, which must run here; every form gives the same
// bytes. The AVX2 form takes four-channel tables, eight pixels at a time;
// other channel counts, and the pixels past its last whole group, go to the
// plain form.
void LutTranslateInForm(const LutAxisIndex &index, const LutBlock &lut, PixelLayout layout, size_t count,
                        const uint8_t *source, uint8_t *destination, Form form);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_LUT_TRANSLATE_H_
