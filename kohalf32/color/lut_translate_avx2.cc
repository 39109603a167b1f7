// lut_translate_avx2.cc: four-channel tetrahedral translation, eight pixels
// per step in the 32-bit lanes of AVX2 registers.
//
// Each lane follows the plain kernel's steps for its pixel, with the same
// lookups and the same integer arithmetic, so the results are identical:
// - The first axis's facts for input x1 (entry offset, span, f1, the
//   reciprocal and the interval) are packed per call into two 256-word
//   tables, so one gather each brings them in.
// - f2, f3 and the axis 2 and 3 offsets are gathered from the index; a byte
//   table is read as 32-bit words and masked (the words stay inside the
//   index record).
// - The tetrahedron code picks the two middle vertices with a lane permute
//   from 8-entry tables; the four vertex words are gathered.
// - Channels 0 and 2 (then 1 and 3) are summed in the 16-bit halves of each
//   lane and divided by the reciprocal as in the plain kernel: the sums stay
//   below 65536 and every sum * reciprocal below 2^32.
#include "kohalf32/color/lut_translate_avx2.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace kohalf {
namespace {

// The entry offset (in four-byte entries), span and f1 of input x1 as
// offset | span << 15 | f1 << 23, and its reciprocal and interval as
// reciprocal | interval << 25. Entry offsets of a four-channel table stay
// below 31 * 32 * 32 < 2^15, reciprocals at or below 2^24, intervals below 31.
struct FirstAxisWords {
  alignas(32) uint32_t place[256];
  alignas(32) uint32_t divide[256];
};

void BuildFirstAxisWords(const LutAxisIndex &ix, FirstAxisWords *w) {
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t i = ix.interval1[x];
    w->place[x] = (ix.offset[0][x] >> 2) | static_cast<uint32_t>(ix.span[i]) << 15 |
                  static_cast<uint32_t>(ix.fraction1[x]) << 23;
    w->divide[x] = ix.reciprocal[i] | i << 25;
  }
}

// Eight pixels as lanes x1 | x2 << 8 | x3 << 16.
template <PixelLayout kLayout>
__m256i LoadPixels(const uint8_t *px) {
  if constexpr (kLayout == PixelLayout::kXrgb4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
    return _mm256_srli_epi32(v, 8);
  } else {
    // Pixels 0-3 lie in bytes 0-11 and pixels 4-7 in bytes 12-23; the upper
    // half is read from byte 8 so that no byte past the 24 is touched.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 8));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    constexpr bool kRgb = kLayout == PixelLayout::kRgb3;
    const __m256i order =
        kRgb ? _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1)
             : _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
    return _mm256_shuffle_epi8(v, order);
  }
}

template <int kScale>
__m256i Gather(const void *base, __m256i index) {
  return _mm256_i32gather_epi32(static_cast<const int *>(base), index, kScale);
}

template <PixelLayout kLayout, int kStride>
size_t TranslateGroups(const LutAxisIndex &ix, const uint8_t *table, size_t count,
                       const uint8_t *source, uint8_t *destination) {
  FirstAxisWords first;
  BuildFirstAxisWords(ix, &first);
  // Lane index (f2 > f1) << 2 | (f3 > f1) << 1 | (f3 > f2) is the plain
  // kernel's tetrahedron code with its two lower tests inverted (code ^ 3).
  alignas(32) int32_t middle[2][8];
  for (int c = 0; c < 8; ++c) {
    middle[0][c] = static_cast<int32_t>(ix.vertex[c ^ 3][0]);
    middle[1][c] = static_cast<int32_t>(ix.vertex[c ^ 3][1]);
  }
  const __m256i vertex1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(middle[0]));
  const __m256i vertex2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(middle[1]));
  const __m256i farVertex = _mm256_set1_epi32(static_cast<int32_t>(ix.farVertex));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i halves = _mm256_set1_epi32(0x00FF00FF);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const uint8_t *fraction2 = ix.fraction[0][0];
  const uint8_t *fraction3 = ix.fraction[1][0];

  const size_t groups = count / 8;
  for (size_t g = 0; g < groups; ++g) {
    const __m256i x = LoadPixels<kLayout>(source + g * 8 * kStride);
    const __m256i x1 = _mm256_and_si256(x, byte);
    const __m256i x2 = _mm256_and_si256(_mm256_srli_epi32(x, 8), byte);
    const __m256i x3 = _mm256_srli_epi32(x, 16);

    const __m256i place = Gather<4>(first.place, x1);
    const __m256i divide = Gather<4>(first.divide, x1);
    const __m256i row = _mm256_and_si256(_mm256_srli_epi32(divide, 17), _mm256_set1_epi32(0x1F00));
    const __m256i f1 = _mm256_srli_epi32(place, 23);
    const __m256i f2 = _mm256_and_si256(Gather<1>(fraction2, _mm256_add_epi32(row, x2)), byte);
    const __m256i f3 = _mm256_and_si256(Gather<1>(fraction3, _mm256_add_epi32(row, x3)), byte);
    const __m256i span = _mm256_and_si256(_mm256_srli_epi32(place, 15), byte);
    const __m256i reciprocal = _mm256_and_si256(divide, _mm256_set1_epi32(0x1FFFFFF));

    const __m256i base = _mm256_add_epi32(
        _mm256_slli_epi32(_mm256_and_si256(place, _mm256_set1_epi32(0x7FFF)), 2),
        _mm256_add_epi32(Gather<4>(ix.offset[1], x2), Gather<4>(ix.offset[2], x3)));

    const __m256i code = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(f2, f1), _mm256_set1_epi32(4)),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(f3, f1), _mm256_set1_epi32(2)),
                        _mm256_and_si256(_mm256_cmpgt_epi32(f3, f2), _mm256_set1_epi32(1))));
    const __m256i hi12 = _mm256_max_epu32(f1, f2), lo12 = _mm256_min_epu32(f1, f2);
    const __m256i fa = _mm256_max_epu32(hi12, f3), fc = _mm256_min_epu32(lo12, f3);
    const __m256i fb = _mm256_max_epu32(lo12, _mm256_min_epu32(hi12, f3));
    const __m256i w0 = _mm256_sub_epi32(span, fa), w1 = _mm256_sub_epi32(fa, fb);
    const __m256i w2 = _mm256_sub_epi32(fb, fc), w3 = fc;

    const __m256i q0 = Gather<1>(table, base);
    const __m256i q1 = Gather<1>(table, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(vertex1, code)));
    const __m256i q2 = Gather<1>(table, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(vertex2, code)));
    const __m256i q3 = Gather<1>(table, _mm256_add_epi32(base, farVertex));

    const __m256i even = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(w0, _mm256_and_si256(q0, halves)),
                         _mm256_mullo_epi32(w1, _mm256_and_si256(q1, halves))),
        _mm256_add_epi32(_mm256_mullo_epi32(w2, _mm256_and_si256(q2, halves)),
                         _mm256_mullo_epi32(w3, _mm256_and_si256(q3, halves))));
    const __m256i odd = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(w0, _mm256_and_si256(_mm256_srli_epi32(q0, 8), halves)),
                         _mm256_mullo_epi32(w1, _mm256_and_si256(_mm256_srli_epi32(q1, 8), halves))),
        _mm256_add_epi32(_mm256_mullo_epi32(w2, _mm256_and_si256(_mm256_srli_epi32(q2, 8), halves)),
                         _mm256_mullo_epi32(w3, _mm256_and_si256(_mm256_srli_epi32(q3, 8), halves))));

    // Quotient k is bits 24-31 of its sum * reciprocal; each lands on byte k.
    const __m256i r0 = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(even, low16), reciprocal), 24);
    const __m256i r1 = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(odd, low16), reciprocal), 16),
        _mm256_set1_epi32(0xFF00));
    const __m256i r2 = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(even, 16), reciprocal), 8),
        _mm256_set1_epi32(0xFF0000));
    const __m256i r3 = _mm256_and_si256(_mm256_mullo_epi32(_mm256_srli_epi32(odd, 16), reciprocal),
                                        _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + g * 32),
                        _mm256_or_si256(_mm256_or_si256(r0, r1), _mm256_or_si256(r2, r3)));
  }
  return groups * 8;
}

}  // namespace

bool LutTranslateAvx2Supported() { return __builtin_cpu_supports("avx2"); }

size_t LutTranslateAvx2(const LutAxisIndex &ix, const LutBlock &lut, PixelLayout layout,
                        size_t count, const uint8_t *source, uint8_t *destination) {
  if (lut.channelCount != 4 || count < 8) return 0;
  switch (layout) {
    case PixelLayout::kRgb3:
      return TranslateGroups<PixelLayout::kRgb3, 3>(ix, lut.gridTable, count, source, destination);
    case PixelLayout::kBgr3:
      return TranslateGroups<PixelLayout::kBgr3, 3>(ix, lut.gridTable, count, source, destination);
    case PixelLayout::kXrgb4:
      return TranslateGroups<PixelLayout::kXrgb4, 4>(ix, lut.gridTable, count, source, destination);
  }
  return 0;
}

}  // namespace kohalf

#else  // no AVX2 in this build

namespace kohalf {

bool LutTranslateAvx2Supported() { return false; }

size_t LutTranslateAvx2(const LutAxisIndex &, const LutBlock &, PixelLayout, size_t,
                        const uint8_t *, uint8_t *) {
  return 0;
}

}  // namespace kohalf

#endif
