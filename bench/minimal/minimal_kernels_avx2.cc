// minimal_kernels_avx2.cc: the AVX2 forms of the minimal kernels, 32 dots
// a step (four planes: four vectors of eight pixels), then eight pixels a
// step, the rest of a row by the plain form.
#include <immintrin.h>

#include <cstring>

#include "bench/minimal/minimal_kernels.h"

namespace minimal {
namespace {

// a >= t in every unsigned byte lane: 0xFF or 0.
inline __m256i AtLeast(__m256i a, __m256i t) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, t), a); }

// Bytes reversed within each group of eight, so that a byte mask puts the
// group's first byte in its top bit.
inline __m256i ReverseEights() {
  return _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14,
                          13, 12, 11, 10, 9, 8);
}

// The thresholds of eight pixels from column `phase` (0 or 8) of row16,
// each spread over the four bytes of its entry.
inline __m256i SpreadThresholds(const uint8_t *row16, int phase) {
  alignas(32) uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = row16[phase + i / 4];
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes));
}

// The 0 / 0xFF results of eight 4-byte entries as the four planes' bytes
// (byte k of the result = plane k, first entry in the top bit).
inline uint32_t PackEntries(__m256i dots) {
  // In each lane: ink k of entries 3, 2, 1, 0 at bytes 4k..4k+3.
  const __m256i byInk = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3, 12, 8, 4, 0, 13,
                                         9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
  const __m256i grouped = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(dots, byInk),
                                                      _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3));
  return static_cast<uint32_t>(_mm256_movemask_epi8(grouped));
}

// row16 from column x on, for the plain form's rest of a row.
struct RowFrom {
  uint8_t row[16];
  RowFrom(const uint8_t *row16, uint32_t x) {
    for (uint32_t i = 0; i < 16; ++i) row[i] = row16[(x + i) & 15];
  }
};

inline void StorePlanes(uint32_t bytes, uint8_t *planes, size_t stride, uint32_t at) {
  for (int k = 0; k < 4; ++k) planes[k * stride + at] = static_cast<uint8_t>(bytes >> (8 * k));
}

// Four PackEntries words (32 entries) as four bytes of each plane.
inline void StorePlanes32(const uint32_t words[4], uint8_t *planes, size_t stride, uint32_t at) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
  const __m128i byPlane = _mm_shuffle_epi8(w, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(bytes), byPlane);
  for (int k = 0; k < 4; ++k) std::memcpy(planes + k * stride + at, bytes + 4 * k, 4);
}

}  // namespace

void DitherGrayAvx2(const uint8_t *level, uint32_t width, const uint8_t *row16, uint8_t *plane) {
  const __m256i reverse = ReverseEights();
  __m256i t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row16)));
  t = _mm256_shuffle_epi8(t, reverse);
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(level + x)), reverse);
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(AtLeast(v, t)));
    std::memcpy(plane + x / 8, &bits, 4);
  }
  if (x < width) DitherGrayPlain(level + x, width - x, row16, plane + x / 8);
}

void DitherInksAvx2(const uint8_t *inks, uint32_t width, const uint8_t *row16, uint8_t *planes, size_t stride) {
  const __m256i t[2] = {SpreadThresholds(row16, 0), SpreadThresholds(row16, 8)};
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(inks + 4 * x + 32 * i));
      words[i] = PackEntries(AtLeast(v, t[i & 1]));
    }
    StorePlanes32(words, planes, stride, x / 8);
  }
  for (; x + 8 <= width; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(inks + 4 * x));
    StorePlanes(PackEntries(AtLeast(v, t[(x >> 3) & 1])), planes, stride, x / 8);
  }
  if (x < width) DitherInksPlain(inks + 4 * x, width - x, RowFrom(row16, x).row, planes + x / 8, stride);
}

void ScreenRgbAvx2(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                   uint8_t *planes, size_t stride) {
  const __m256i t[2] = {SpreadThresholds(row16, 0), SpreadThresholds(row16, 8)};
  const auto *entries = reinterpret_cast<const int *>(table);
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + 4 * x + 32 * i));
      const __m256i index = _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 1), _mm256_set1_epi32(0x7C00)),
                          _mm256_and_si256(_mm256_srli_epi32(p, 14), _mm256_set1_epi32(0x3E0))),
          _mm256_srli_epi32(p, 27));
      words[i] = PackEntries(AtLeast(_mm256_i32gather_epi32(entries, index, 4), t[i & 1]));
    }
    StorePlanes32(words, planes, stride, x / 8);
  }
  for (; x + 8 <= width; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + 4 * x));
    // (R >> 3) << 10 | (G >> 3) << 5 | B >> 3 with R, G, B in bytes 1..3.
    const __m256i index = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 1), _mm256_set1_epi32(0x7C00)),
                        _mm256_and_si256(_mm256_srli_epi32(p, 14), _mm256_set1_epi32(0x3E0))),
        _mm256_srli_epi32(p, 27));
    const __m256i v = _mm256_i32gather_epi32(entries, index, 4);
    StorePlanes(PackEntries(AtLeast(v, t[(x >> 3) & 1])), planes, stride, x / 8);
  }
  if (x < width) ScreenRgbPlain(pixels + 4 * x, width - x, table, RowFrom(row16, x).row, planes + x / 8, stride);
}

}  // namespace minimal
