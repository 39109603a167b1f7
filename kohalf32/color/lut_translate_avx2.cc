// lut_translate_avx2.cc: four-channel tetrahedral translation, eight pixels
// per step in the 32-bit lanes of AVX2 registers.
//
// Each lane computes what the plain kernel computes for its pixel, with the
// same integer steps, so the results are identical:
// - Per run, four 256-word tables are made from the table's axes, each
//   indexed by one input byte (see RunTables). A pixel's lookups are then
//   four loads addressed by its own bytes, with no dependent lookup.
// - Loads go into the lanes one by one: this CPU family's gathers take
//   about three times as long as eight loads and inserts.
// - The tetrahedron code picks the two middle vertices with a lane permute
//   from 8-entry tables of offsets.
// - Channels 0 and 2 (then 1 and 3) are summed in the 16-bit halves of each
//   lane and divided by the reciprocal as in the plain kernel: the sums stay
//   below 65536 and every sum * reciprocal below 2^32.
#include "kohalf32/color/lut_translate_avx2.h"

#include <immintrin.h>

#include <cstring>

namespace kohalf {
namespace {

// Per-run tables, indexed by one input byte each, so that every lookup of
// a pixel is one 32-bit load addressed by a source byte:
// - place[x1] = entry offset of axis 1 (in four-byte entries, below
//   31 * 32 * 32 < 2^15) | span << 15 | f1 << 23;
// - divide[x1] = ceil(2^24 / span);
// - scale[k][x] for axes 2 and 3 = d * ceil(2^24 / width) | interval << 25,
//   with d = x - axis[interval] <= width: the fraction d * span / width is
//   (span * (d * ceil(2^24 / width))) >> 24, the reciprocal division of the
//   plain kernel applied to the sum d * span <= 255 * width, so it is exact
//   and equals the index's fraction table. d * ceil(2^24 / width) stays
//   below 2^24 + width, intervals below 31.
struct RunTables {
  uint32_t place[256];
  uint32_t divide[256];
  uint32_t scale[2][256];
};

// ceil(2^24 / w) for every width w 1..255, the reciprocal of the index.
struct Reciprocals {
  uint32_t of[256];
};
constexpr Reciprocals MakeReciprocals() {
  Reciprocals r{};
  for (uint32_t w = 1; w < 256; ++w) r.of[w] = ((1u << kReciprocalShift) + w - 1) / w;
  return r;
}
constexpr Reciprocals kReciprocals = MakeReciprocals();

// Fills the tables interval by interval: interval j covers the inputs above
// axis[j] up to axis[j + 1] (and input 0 for j = 0), as the index's search
// finds them.
void BuildRunTables(const LutAxisIndex &ix, RunTables *t) {
  const uint32_t rowEntries = static_cast<uint32_t>(ix.gridCount[1] * ix.gridCount[2]);
  const uint8_t *axis1 = ix.axis[0];
  for (uint32_t i = 0; i + 1 < static_cast<uint32_t>(ix.gridCount[0]); ++i) {
    const uint32_t low = axis1[i], span = axis1[i + 1] - low;
    const uint32_t word = i * rowEntries | span << 15;
    for (uint32_t x = i == 0 ? 0 : low + 1; x <= low + span; ++x) {
      t->place[x] = word | (x - low) << 23;
      t->divide[x] = kReciprocals.of[span];
    }
  }
  for (int k = 1; k < 3; ++k) {
    const uint8_t *axis = ix.axis[k];
    uint32_t *scale = t->scale[k - 1];
    for (uint32_t j = 0; j + 1 < static_cast<uint32_t>(ix.gridCount[k]); ++j) {
      const uint32_t low = axis[j], width = axis[j + 1] - low;
      const uint32_t reciprocal = kReciprocals.of[width];
      for (uint32_t x = j == 0 ? 0 : low + 1; x <= low + width; ++x) {
        scale[x] = (x - low) * reciprocal | j << 25;
      }
    }
  }
}

// Eight 32-bit values word(0) .. word(7) in lanes 0 .. 7, loaded one by one
// into the lanes (this CPU family's gathers take about three times as long).
// The helpers below are forced inline: out of line, each costs a call and a
// spill of the vectors per group (a third of the speed).
template <class Word>
[[gnu::always_inline]] inline __m256i Lanes(Word word) {
  __m128i lo = _mm_cvtsi32_si128(word(0));
  lo = _mm_insert_epi32(lo, word(1), 1);
  lo = _mm_insert_epi32(lo, word(2), 2);
  lo = _mm_insert_epi32(lo, word(3), 3);
  __m128i hi = _mm_cvtsi32_si128(word(4));
  hi = _mm_insert_epi32(hi, word(5), 1);
  hi = _mm_insert_epi32(hi, word(6), 2);
  hi = _mm_insert_epi32(hi, word(7), 3);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The words of run table `t` for eight pixels' bytes at kPosition.
template <int kStride, int kPosition>
[[gnu::always_inline]] inline __m256i Lookup(const uint32_t *t, const uint8_t *px) {
  return Lanes([&](int p) { return static_cast<int32_t>(t[px[p * kStride + kPosition]]); });
}

// The four-byte entries of `table` at eight byte offsets.
[[gnu::always_inline]] inline __m256i Fetch(const uint8_t *table, const uint32_t *offset) {
  return Lanes([&](int p) {
    int32_t w;
    std::memcpy(&w, table + offset[p], 4);
    return w;
  });
}

// The fraction of axis 2 or 3 in units of span, from its scale word.
[[gnu::always_inline]] inline __m256i Fraction(__m256i span, __m256i scale) {
  const __m256i product = _mm256_and_si256(scale, _mm256_set1_epi32(0x1FFFFFF));
  return _mm256_srli_epi32(_mm256_mullo_epi32(span, product), kReciprocalShift);
}

// Adds a vertex's weighted channels to the sums of channels 0 and 2 (even)
// and 1 and 3 (odd), kept in the 16-bit halves of each lane.
[[gnu::always_inline]] inline void Accumulate(__m256i q, __m256i weight, __m256i *even,
                                              __m256i *odd) {
  const __m256i halves = _mm256_set1_epi32(0x00FF00FF);
  *even = _mm256_add_epi32(*even, _mm256_mullo_epi32(weight, _mm256_and_si256(q, halves)));
  *odd = _mm256_add_epi32(*odd, _mm256_mullo_epi32(weight, _mm256_srli_epi16(q, 8)));
}

// The four results of each lane, byte k = sum k / span: quotient k is bits
// 24-31 of sum k * reciprocal, shifted or masked onto byte k.
[[gnu::always_inline]] inline __m256i Quotients(__m256i even, __m256i odd, __m256i reciprocal) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i q0 = _mm256_mullo_epi32(_mm256_and_si256(even, low16), reciprocal);
  const __m256i q1 = _mm256_mullo_epi32(_mm256_and_si256(odd, low16), reciprocal);
  const __m256i q2 = _mm256_mullo_epi32(_mm256_srli_epi32(even, 16), reciprocal);
  const __m256i q3 = _mm256_mullo_epi32(_mm256_srli_epi32(odd, 16), reciprocal);
  const __m256i b0 = _mm256_srli_epi32(q0, 24);
  const __m256i b1 = _mm256_and_si256(_mm256_srli_epi32(q1, 16), _mm256_set1_epi32(0xFF00));
  const __m256i b2 = _mm256_and_si256(_mm256_srli_epi32(q2, 8), _mm256_set1_epi32(0xFF0000));
  const __m256i b3 = _mm256_and_si256(q3, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
  return _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
}

template <int kStride, int kRed, int kGreen, int kBlue>
size_t TranslateGroups(const LutAxisIndex &ix, const uint8_t *table, size_t count,
                       const uint8_t *source, uint8_t *destination) {
  RunTables t;
  BuildRunTables(ix, &t);
  // Lane code (f2 > f1) << 2 | (f3 > f1) << 1 | (f3 > f2) is the plain
  // kernel's tetrahedron code with its two lower tests inverted (code ^ 3).
  alignas(32) int32_t middle[2][8];
  for (int c = 0; c < 8; ++c) {
    middle[0][c] = static_cast<int32_t>(ix.vertex[c ^ 3][0]);
    middle[1][c] = static_cast<int32_t>(ix.vertex[c ^ 3][1]);
  }
  const __m256i vertex1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(middle[0]));
  const __m256i vertex2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(middle[1]));
  const uint8_t *farTable = table + ix.farVertex;  // V(1,1,1) at the same offsets
  const __m256i rowEntries = _mm256_set1_epi32(ix.gridCount[2]);

  const size_t groups = count / 8;
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t *px = source + g * 8 * kStride;
    const __m256i place = Lookup<kStride, kRed>(t.place, px);
    const __m256i reciprocal = Lookup<kStride, kRed>(t.divide, px);
    const __m256i scale2 = Lookup<kStride, kGreen>(t.scale[0], px);
    const __m256i scale3 = Lookup<kStride, kBlue>(t.scale[1], px);

    const __m256i span = _mm256_and_si256(_mm256_srli_epi32(place, 15), _mm256_set1_epi32(0xFF));
    const __m256i f1 = _mm256_srli_epi32(place, 23);
    const __m256i f2 = Fraction(span, scale2);
    const __m256i f3 = Fraction(span, scale3);
    const __m256i entry = _mm256_add_epi32(
        _mm256_and_si256(place, _mm256_set1_epi32(0x7FFF)),
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(scale2, 25), rowEntries),
                         _mm256_srli_epi32(scale3, 25)));
    const __m256i base = _mm256_slli_epi32(entry, 2);  // bytes

    const __m256i code = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(f2, f1), _mm256_set1_epi32(4)),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(f3, f1), _mm256_set1_epi32(2)),
                        _mm256_and_si256(_mm256_cmpgt_epi32(f3, f2), _mm256_set1_epi32(1))));
    alignas(32) uint32_t at[3][8];  // vertex offsets, read back one by one by Fetch
    _mm256_store_si256(reinterpret_cast<__m256i *>(at[0]), base);
    _mm256_store_si256(reinterpret_cast<__m256i *>(at[1]),
                       _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(vertex1, code)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(at[2]),
                       _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(vertex2, code)));

    // Weights: span - max, max - mid, mid - min, min.
    const __m256i hi12 = _mm256_max_epu32(f1, f2), lo12 = _mm256_min_epu32(f1, f2);
    const __m256i fa = _mm256_max_epu32(hi12, f3), fc = _mm256_min_epu32(lo12, f3);
    const __m256i fb = _mm256_max_epu32(lo12, _mm256_min_epu32(hi12, f3));
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    Accumulate(Fetch(table, at[0]), _mm256_sub_epi32(span, fa), &even, &odd);
    Accumulate(Fetch(table, at[1]), _mm256_sub_epi32(fa, fb), &even, &odd);
    Accumulate(Fetch(table, at[2]), _mm256_sub_epi32(fb, fc), &even, &odd);
    Accumulate(Fetch(farTable, at[0]), fc, &even, &odd);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + g * 32),
                        Quotients(even, odd, reciprocal));
  }
  return groups * 8;
}

}  // namespace

size_t LutTranslateAvx2(const LutAxisIndex &ix, const LutBlock &lut, PixelLayout layout,
                        size_t count, const uint8_t *source, uint8_t *destination) {
  if (lut.channelCount != 4 || count < 8) return 0;
  switch (layout) {
    case PixelLayout::kRgb3:
      return TranslateGroups<3, 0, 1, 2>(ix, lut.gridTable, count, source, destination);
    case PixelLayout::kBgr3:
      return TranslateGroups<3, 2, 1, 0>(ix, lut.gridTable, count, source, destination);
    case PixelLayout::kXrgb4:
      return TranslateGroups<4, 1, 2, 3>(ix, lut.gridTable, count, source, destination);
  }
  return 0;
}

}  // namespace kohalf
