// lut_translate.cc: table-driven tetrahedral translation of pixel runs.
//
// Exactness: every lookup holds what LutInterpolate computes for that input
// (the interval search, f1, and f2, f3 rescaled to the axis-1 span by
// unsigned truncating divisions), the tetrahedron codes reproduce its six
// tests in their order, and the reciprocal division is exact over the range
// of the sums. The translation tests compare the two over random tables.
#include "kohalf32/color/lut_translate.h"

#include <bit>
#include <cstring>

#include "kohalf32/color/lut_translate_avx2.h"

namespace kohalf {
namespace {

// Runs shorter than this go to the plain kernel (see LutTranslate).
constexpr size_t kWideRunMinimum = 48;

size_t PixelStride(PixelLayout layout) { return layout == PixelLayout::kXrgb4 ? 4 : 3; }

// Tetrahedron of each code; rows as LutInterpolate tests them:
// 0: f2 > f1 >= f3   1: f2 > f1, f2 >= f3   2: f2 > f1   3: f1 < f3
// 4: f2 < f3         5: otherwise.
constexpr int kCodeCase[8] = {3, 3, 4, 5, 2, 1, 0, 0};

// Per case: the second and third vertices as (a, b, c) bit masks 4a + 2b + c.
constexpr uint8_t kCaseVertex[6][2] = {{2, 6}, {2, 3}, {1, 3}, {1, 5}, {4, 5}, {4, 6}};

bool AxisValid(const uint8_t *axis, int32_t count) {
  if (axis[0] != 0 || axis[count - 1] != 255) return false;
  for (int32_t i = 1; i < count; ++i) {
    if (axis[i] <= axis[i - 1]) return false;
  }
  return true;
}

// i - 1 for every input x, i being the smallest index of at least 1 whose
// level is at least x.
void FillIntervals(const uint8_t *axis, int32_t count, uint8_t (&interval)[256]) {
  int32_t i = 1;
  for (uint32_t x = 0; x < 256; ++x) {
    while (i < count - 1 && axis[i] < x) ++i;
    interval[x] = static_cast<uint8_t>(i - 1);
  }
}

uint32_t Max3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a > b ? a : b;
  return ab > c ? ab : c;
}
uint32_t Min3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

// Four channel bytes into the four 16-bit lanes of a 64-bit word. A lane of
// a weighted sum stays below 65536 (weights add up to span <= 255), so four
// channels are summed in one set of multiplications without carries between
// lanes.
[[maybe_unused]] uint64_t Lanes(const uint8_t *v) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, v, 4);  // byte k in bits 8k..8k+7
    uint64_t x = word;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  } else {
    return static_cast<uint64_t>(v[0]) | (static_cast<uint64_t>(v[1]) << 16) |
           (static_cast<uint64_t>(v[2]) << 32) | (static_cast<uint64_t>(v[3]) << 48);
  }
}

// Four channel bytes as one word, byte k in bits 8k..8k+7 (little endian).
uint32_t Word(const uint8_t *v) {
  uint32_t word;
  std::memcpy(&word, v, 4);
  return word;
}

// The weights of every row of the tetrahedron table are the differences of
// the three fractions in descending order: span - max, max - mid, mid - min,
// min (ties give equal values whichever way they are ordered). Only the two
// middle vertices depend on the row, through the code.
template <int kStride, int kRed, int kGreen, int kBlue, int kChannels>
void TranslateRun(const LutAxisIndex &ix, const uint8_t *table, int32_t channels, size_t count,
                  const uint8_t *source, uint8_t *destination) {
  const int32_t c = kChannels > 0 ? kChannels : channels;
  const uint32_t v3 = ix.farVertex;
  for (size_t p = 0; p < count; ++p) {
    const uint8_t *px = source + p * kStride;
    const uint32_t x1 = px[kRed], x2 = px[kGreen], x3 = px[kBlue];
    const uint32_t i = ix.interval1[x1];
    const uint32_t span = ix.span[i];
    const uint32_t f1 = ix.fraction1[x1];
    const uint32_t f2 = ix.fraction[0][i][x2];
    const uint32_t f3 = ix.fraction[1][i][x3];
    const uint32_t code = (static_cast<uint32_t>(f2 > f1) << 2) |
                          (static_cast<uint32_t>(f1 >= f3) << 1) | static_cast<uint32_t>(f2 >= f3);
    const uint32_t fa = Max3(f1, f2, f3), fc = Min3(f1, f2, f3), fb = f1 + f2 + f3 - fa - fc;
    const uint32_t w0 = span - fa, w1 = fa - fb, w2 = fb - fc, w3 = fc;
    const uint8_t *base = table + ix.offset[0][x1] + ix.offset[1][x2] + ix.offset[2][x3];
    const uint8_t *b1 = base + ix.vertex[code][0];
    const uint8_t *b2 = base + ix.vertex[code][1];
    const uint8_t *b3 = base + v3;
    const uint64_t reciprocal = ix.reciprocal[i];
    uint8_t *out = destination + p * static_cast<size_t>(c);
    if constexpr (kChannels == 4 && std::endian::native == std::endian::little) {
      // Channels 0 and 2 (then 1 and 3) in the two 16-bit halves of a
      // 32-bit word, summed in one set of multiplications (each half stays
      // below 65536). Each sum * reciprocal is below 2^32, so a 32-bit
      // product holds it whole.
      const uint32_t q0 = Word(base), q1 = Word(b1), q2 = Word(b2), q3 = Word(b3);
      constexpr uint32_t kHalves = 0x00FF00FFu;
      const uint32_t even = w0 * (q0 & kHalves) + w1 * (q1 & kHalves) + w2 * (q2 & kHalves) +
                            w3 * (q3 & kHalves);
      const uint32_t odd = w0 * (q0 >> 8 & kHalves) + w1 * (q1 >> 8 & kHalves) +
                           w2 * (q2 >> 8 & kHalves) + w3 * (q3 >> 8 & kHalves);
      const auto r = static_cast<uint32_t>(reciprocal);
      out[0] = static_cast<uint8_t>(((even & 0xFFFFu) * r) >> kReciprocalShift);
      out[1] = static_cast<uint8_t>(((odd & 0xFFFFu) * r) >> kReciprocalShift);
      out[2] = static_cast<uint8_t>(((even >> 16) * r) >> kReciprocalShift);
      out[3] = static_cast<uint8_t>(((odd >> 16) * r) >> kReciprocalShift);
    } else if constexpr (kChannels == 4) {
      const uint64_t sums = w0 * Lanes(base) + w1 * Lanes(b1) + w2 * Lanes(b2) + w3 * Lanes(b3);
      // Two divisions per multiplication: channels 0 and 2 (then 1 and 3)
      // in the two 32-bit halves. Each product sum * reciprocal is below
      // 2^32 (sum <= 255 span, reciprocal <= 2^24 / span + 1), so the low
      // half never carries into the high one.
      constexpr uint64_t kPair = 0x0000FFFF0000FFFFull;
      const uint64_t even = (sums & kPair) * reciprocal;
      const uint64_t odd = ((sums >> 16) & kPair) * reciprocal;
      out[0] = static_cast<uint8_t>(even >> kReciprocalShift);
      out[1] = static_cast<uint8_t>(odd >> kReciprocalShift);
      out[2] = static_cast<uint8_t>(even >> (32 + kReciprocalShift));
      out[3] = static_cast<uint8_t>(odd >> (32 + kReciprocalShift));
    } else {
      for (int32_t k = 0; k < c; ++k) {
        const uint32_t sum = w0 * base[k] + w1 * b1[k] + w2 * b2[k] + w3 * b3[k];
        out[k] = static_cast<uint8_t>((sum * reciprocal) >> kReciprocalShift);
      }
    }
  }
}

template <int kStride, int kRed, int kGreen, int kBlue>
void TranslateLayout(const LutAxisIndex &ix, const LutBlock &lut, size_t count,
                     const uint8_t *source, uint8_t *destination) {
  if (lut.channelCount == 4) {
    TranslateRun<kStride, kRed, kGreen, kBlue, 4>(ix, lut.gridTable, 4, count, source,
                                                  destination);
  } else {
    TranslateRun<kStride, kRed, kGreen, kBlue, 0>(ix, lut.gridTable, lut.channelCount, count,
                                                  source, destination);
  }
}

}  // namespace

bool LutAxisIndexMatches(const LutAxisIndex &index, const LutBlock &lut) {
  return index.built && index.gridCount[0] == lut.gridCount1 &&
         index.gridCount[1] == lut.gridCount2 && index.gridCount[2] == lut.gridCount3 &&
         index.channelCount == lut.channelCount &&
         std::memcmp(index.axis[0], lut.axis1, sizeof lut.axis1) == 0 &&
         std::memcmp(index.axis[1], lut.axis2, sizeof lut.axis2) == 0 &&
         std::memcmp(index.axis[2], lut.axis3, sizeof lut.axis3) == 0;
}

bool LutAxisIndexBuild(const LutBlock &lut, LutAxisIndex *ix) {
  ix->built = false;
  const int32_t counts[3] = {lut.gridCount1, lut.gridCount2, lut.gridCount3};
  const uint8_t *axes[3] = {lut.axis1, lut.axis2, lut.axis3};
  for (int k = 0; k < 3; ++k) {
    if (counts[k] < 2 || counts[k] > 32 || !AxisValid(axes[k], counts[k])) return false;
  }
  if (lut.channelCount < 1 || lut.channelCount > 255) return false;

  const uint32_t channels = static_cast<uint32_t>(lut.channelCount);
  const uint32_t step[3] = {static_cast<uint32_t>(counts[1] * counts[2]) * channels,
                            static_cast<uint32_t>(counts[2]) * channels, channels};
  uint8_t interval[3][256];
  for (int k = 0; k < 3; ++k) {
    FillIntervals(axes[k], counts[k], interval[k]);
    for (int x = 0; x < 256; ++x) ix->offset[k][x] = interval[k][x] * step[k];
  }
  for (int32_t i = 0; i + 1 < counts[0]; ++i) {
    const uint32_t span = static_cast<uint32_t>(lut.axis1[i + 1] - lut.axis1[i]);
    ix->span[i] = static_cast<uint8_t>(span);
    ix->reciprocal[i] = static_cast<uint32_t>(((1u << kReciprocalShift) + span - 1) / span);
    for (int k = 1; k < 3; ++k) {
      const uint8_t *axis = axes[k];
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t j = interval[k][x];
        const uint32_t width = static_cast<uint32_t>(axis[j + 1] - axis[j]);
        ix->fraction[k - 1][i][x] = static_cast<uint8_t>((x - axis[j]) * span / width);
      }
    }
  }
  for (uint32_t x = 0; x < 256; ++x) {
    ix->interval1[x] = interval[0][x];
    ix->fraction1[x] = static_cast<uint8_t>(x - lut.axis1[interval[0][x]]);
  }
  for (int code = 0; code < 8; ++code) {
    const int tetrahedron = kCodeCase[code];
    for (int v = 0; v < 2; ++v) {
      const uint8_t mask = kCaseVertex[tetrahedron][v];
      ix->vertex[code][v] = ((mask >> 2) & 1) * step[0] + ((mask >> 1) & 1) * step[1] +
                            (mask & 1) * step[2];
    }
  }
  ix->farVertex = step[0] + step[1] + step[2];

  for (int k = 0; k < 3; ++k) ix->gridCount[k] = counts[k];
  ix->channelCount = lut.channelCount;
  std::memcpy(ix->axis[0], lut.axis1, sizeof lut.axis1);
  std::memcpy(ix->axis[1], lut.axis2, sizeof lut.axis2);
  std::memcpy(ix->axis[2], lut.axis3, sizeof lut.axis3);
  ix->built = true;
  return true;
}

void LutTranslateInForm(const LutAxisIndex &ix, const LutBlock &lut, PixelLayout layout, size_t count,
                        const uint8_t *source, uint8_t *destination, Form form) {
  if constexpr (FormBuilt(Form::kAvx2)) {
    if (form == Form::kAvx2) {
      const size_t done = LutTranslateAvx2(ix, lut, layout, count, source, destination);
      count -= done;
      source += done * PixelStride(layout);
      destination += done * static_cast<size_t>(lut.channelCount);
    }
  }
  switch (layout) {
    case PixelLayout::kRgb3: TranslateLayout<3, 0, 1, 2>(ix, lut, count, source, destination); break;
    case PixelLayout::kBgr3: TranslateLayout<3, 2, 1, 0>(ix, lut, count, source, destination); break;
    case PixelLayout::kXrgb4: TranslateLayout<4, 1, 2, 3>(ix, lut, count, source, destination); break;
  }
}

void LutTranslate(const LutAxisIndex &ix, const LutBlock &lut, PixelLayout layout, size_t count,
                  const uint8_t *source, uint8_t *destination) {
  // Short runs keep the plain form: the AVX2 form's per-run tables cost
  // about as much as translating a few dozen pixels.
  const Form form = count >= kWideRunMinimum ? BestForm() : Form::kPlain;
  LutTranslateInForm(ix, lut, layout, count, source, destination, form);
}

}  // namespace kohalf
