// minimal_dither_avx2.cc: the scale for single-plane screening: a minimal
// AVX2 ordered dither of a gray row against one row of a 16 x 16 byte
// threshold matrix (a dot where gray > threshold), 32 pixels per step,
// packed most significant bit first. Built with -mavx2 (AVX2 form only).
#include "bench/halftone/hybrid/minimal_dither.h"

#include <immintrin.h>

#include <cstring>

namespace bench_minimal {

void OrderedDitherRowAvx2(const uint8_t *gray, const uint8_t threshold[16], uint8_t *out, uint32_t pixels) {
  const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(threshold));
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i t = _mm256_xor_si256(_mm256_broadcastsi128_si256(row), flip);
  // Byte j of each group of eight to position 7 - j, so that the mask's
  // lowest bit of each byte is the group's last pixel.
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                           2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (uint32_t i = 0; i + 32 <= pixels; i += 32) {
    const __m256i g = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(gray + i)), flip);
    const __m256i dots = _mm256_shuffle_epi8(_mm256_cmpgt_epi8(g, t), reverse);
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(dots));
    std::memcpy(out + i / 8, &bits, 4);
  }
}

}  // namespace bench_minimal
