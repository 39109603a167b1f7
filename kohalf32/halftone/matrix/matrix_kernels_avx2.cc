// matrix_kernels_avx2.cc: the AVX2 form of the kernels' whole-byte loop,
// 32 dots a step (built with -mavx2 on this file only; chosen only where
// the CPU runs it).
//
// The palette kernel's eight patterns are a byte shuffle: the color index
// of 32 pixels picks each plane's level from its eight pattern bytes at
// once. The black rules and the one-plane kernels compare in byte lanes.
// The coverage and stacking kernels work in 16-bit lanes, sixteen entries a
// vector, as their plain form's eight-lane code does; the coverage level is
// read from coverageLimit by scalar loads (faster here than two 4-byte
// gathers per sixteen entries).
#include <immintrin.h>

#include <cstring>

#include "kohalf32/halftone/matrix/matrix_kernel_forms.h"

namespace kohalf {
namespace {

// Bytes reversed within each eight: a byte mask then has each eight dots'
// first dot in the top bit of its byte.
inline __m256i ReverseEights() {
  return _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                          7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
}

// Four bytes of a plane from 32 byte lanes of 0 / 0xFF, first dot first.
inline void StoreDots(uint8_t *&out, __m256i dots) {
  const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(dots, ReverseEights())));
  std::memcpy(out, &bits, 4);
  out += 4;
}

// The same for byte lanes already in that order (each eight reversed).
inline void StoreReversedDots(uint8_t *&out, __m256i dots) {
  const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(dots));
  std::memcpy(out, &bits, 4);
  out += 4;
}

// a >= t in unsigned byte lanes.
inline __m256i AtLeast8(__m256i a, __m256i t) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, t), a); }

// a >= b in 16-bit lanes holding 0..32767.
inline __m256i AtLeast16(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(_mm256_max_epi16(a, b), a); }

// A matrix column moved on by 32 dots: 32 mod width is taken once, so that
// each step is an add and a compare (a column below width plus less than
// width needs at most one subtraction).
struct Columns {
  uint32_t width, advance;
  explicit Columns(uint32_t w) : width(w), advance(32 % w) {}
  uint32_t Next(uint32_t column) const {
    column += advance;
    return column >= width ? column - width : column;
  }
};

// Eight pixels at p as the dwords of a vector (byte i of pixel j at byte
// 4j + i), for the strides of the input formats: 4, 3, 1 and 0 (every
// entry reads the first pixel's byte). Stride 3 reads four bytes past the
// eighth pixel.
inline __m256i LoadPixels(const uint8_t *p, int32_t step) {
  switch (step) {
    case 4: return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    case 3: {
      const __m256i bytes = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
      const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                              0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
      return _mm256_shuffle_epi8(bytes, spread);
    }
    case 1: return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    default: return _mm256_set1_epi32(p[0]);
  }
}

// Four vectors of eight dwords (values below 256) as 32 bytes in order.
inline __m256i PackDwords(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Two vectors of sixteen 16-bit lane masks as 32 byte lane masks in order.
inline __m256i PackWords(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi16(first, second), 0xD8);
}

// Sixteen 16-bit lanes from two vectors of eight dwords (values below 65536).
inline __m256i Narrow(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
}

}  // namespace

uint32_t MatrixPaletteRunAvx2(MatrixWideRun &run, uint32_t dots) {
  const int32_t step = run.step;
  if (step != 0 && step != 1 && step != 3 && step != 4) return 0;
  uint32_t groups = dots / 32;
  // Stride 3 reads four bytes past a group's last pixel.
  if (step == 3 && groups != 0 && dots * 3 < groups * 96 + 4) --groups;
  // Bit k of the color index is set for component k below 128.
  const __m256i shift0 = _mm256_set1_epi32(8 * run.offset[0] + 7);
  const __m256i shift1 = _mm256_set1_epi32(8 * run.offset[1] + 6);
  const __m256i shift2 = _mm256_set1_epi32(8 * run.offset[2] + 5);
  const __m256i bit0 = _mm256_set1_epi32(1), bit1 = _mm256_set1_epi32(2), bit2 = _mm256_set1_epi32(4);
  __m256i pattern[4];
  for (int k = 0; k < 4; ++k) {
    pattern[k] = _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(run.table + 8 * k)));
  }
  const uint8_t *p = run.entries;
  const Columns thresholdColumns(run.thresholdWidth);
  const size_t eight = static_cast<size_t>(8 * step);
  for (uint32_t g = 0; g < groups; ++g) {
    __m256i index[4];
    for (int s = 0; s < 4; ++s, p += eight) {
      const __m256i inverse = _mm256_xor_si256(LoadPixels(p, step), _mm256_set1_epi32(-1));
      index[s] = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srlv_epi32(inverse, shift0), bit0),
                                                 _mm256_and_si256(_mm256_srlv_epi32(inverse, shift1), bit1)),
                                 _mm256_and_si256(_mm256_srlv_epi32(inverse, shift2), bit2));
    }
    const __m256i color = PackDwords(index[0], index[1], index[2], index[3]);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(run.threshold + run.thresholdColumn));
    const __m256i black = AtLeast8(_mm256_shuffle_epi8(pattern[3], color), t);
    for (int k = 0; k < 3; ++k) {
      StoreDots(run.out[k], _mm256_andnot_si256(black, AtLeast8(_mm256_shuffle_epi8(pattern[k], color), t)));
    }
    StoreDots(run.out[3], black);
    run.thresholdColumn = thresholdColumns.Next(run.thresholdColumn);
  }
  run.entries = p;
  return 32 * groups;
}

namespace {

// Sixteen ink entries, their coverage levels, thresholds and coverage
// values in 16-bit lanes.
struct CoverageLanes {
  __m256i c, m, y, k, level, t, cover;
};

// Sixteen ink entries at p and their thresholds in 16-bit lanes.
inline void LoadInkLanes(const uint8_t *p, const uint8_t *t, CoverageLanes &l) {
  const __m256i e0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i e1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
  const __m256i low = _mm256_set1_epi32(0xFF);
  l.c = Narrow(_mm256_and_si256(e0, low), _mm256_and_si256(e1, low));
  l.m = Narrow(_mm256_and_si256(_mm256_srli_epi32(e0, 8), low), _mm256_and_si256(_mm256_srli_epi32(e1, 8), low));
  l.y = Narrow(_mm256_and_si256(_mm256_srli_epi32(e0, 16), low), _mm256_and_si256(_mm256_srli_epi32(e1, 16), low));
  l.k = Narrow(_mm256_srli_epi32(e0, 24), _mm256_srli_epi32(e1, 24));
  l.t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

inline CoverageLanes LoadCoverageLanes(const uint8_t *p, const uint8_t *limit, const uint8_t *t,
                                       const uint8_t *cover) {
  CoverageLanes l;
  LoadInkLanes(p, t, l);
  // coverageLimit[max(C + M + Y - 2K, 0)].
  __m256i index = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(l.c, l.m), l.y), _mm256_slli_epi16(l.k, 1));
  index = _mm256_max_epi16(index, _mm256_setzero_si256());
  alignas(32) uint16_t at[16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(at), index);
  alignas(16) uint8_t levels[16];
  for (int j = 0; j < 16; ++j) levels[j] = limit[at[j]];
  l.level = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(levels)));
  l.cover = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cover)));
  return l;
}

// The planes' dots of sixteen entries, as 16-bit lane masks.
struct PlaneLanes {
  __m256i plane[4];
};

// Type 3: dots only where m <= L; magenta where 256 - m <= L.
struct CoverageDots {
  static PlaneLanes Dots(const CoverageLanes &l) {
    const __m256i allowed = AtLeast16(l.level, l.cover);
    const __m256i black = AtLeast16(l.k, l.t);
    const __m256i magentaAllowed = AtLeast16(_mm256_add_epi16(l.cover, l.level), _mm256_set1_epi16(256));
    return {{_mm256_andnot_si256(black, _mm256_and_si256(AtLeast16(l.c, l.t), allowed)),
             _mm256_andnot_si256(black, _mm256_and_si256(AtLeast16(l.m, l.t), magentaAllowed)),
             _mm256_andnot_si256(black, _mm256_and_si256(AtLeast16(l.y, l.t), allowed)),
             _mm256_and_si256(black, allowed)}};
  }
};

// relief(x) = L + ((255 - L)(192 - min(x, 192)) >> 6) / 3, the division as
// a multiplication: (q * 21846) >> 16 is q / 3 for q below 32768 (q is at
// most 765 here).
inline __m256i Relief(__m256i level, __m256i spare, __m256i x) {
  const __m256i less = _mm256_sub_epi16(_mm256_set1_epi16(192), _mm256_min_epi16(x, _mm256_set1_epi16(192)));
  const __m256i q = _mm256_srli_epi16(_mm256_mullo_epi16(spare, less), 6);
  return _mm256_add_epi16(level, _mm256_mulhi_epu16(q, _mm256_set1_epi16(21846)));
}

// Type 5: as type 3 with the limits relaxed for light cyan, magenta and
// black (not yellow).
struct LightCoverageDots {
  static PlaneLanes Dots(const CoverageLanes &l) {
    const __m256i spare = _mm256_sub_epi16(_mm256_set1_epi16(255), l.level);
    const __m256i black = AtLeast16(l.k, l.t);
    return {{_mm256_andnot_si256(
                 black, _mm256_and_si256(AtLeast16(l.c, l.t), AtLeast16(Relief(l.level, spare, l.c), l.cover))),
             _mm256_andnot_si256(
                 black, _mm256_and_si256(AtLeast16(l.m, l.t), AtLeast16(Relief(l.level, spare, l.m), l.cover))),
             _mm256_andnot_si256(black, _mm256_and_si256(AtLeast16(l.y, l.t), AtLeast16(l.level, l.cover))),
             _mm256_and_si256(black, AtLeast16(Relief(l.level, spare, l.k), l.cover))}};
  }
};

template <class Rule>
uint32_t CoverageRun(MatrixWideRun &run, uint32_t dots) {
  const uint32_t groups = dots / 32;
  if (groups == 0) return 0;
  const uint8_t *const limit = run.table;  // 768 levels
  const uint8_t *p = run.entries;
  const Columns thresholdColumns(run.thresholdWidth), coverageColumns(run.coverageWidth);
  for (uint32_t g = 0; g < groups; ++g, p += 128) {
    const uint8_t *t = run.threshold + run.thresholdColumn;
    const uint8_t *cover = run.coverage + run.coverageColumn;
    const PlaneLanes first = Rule::Dots(LoadCoverageLanes(p, limit, t, cover));
    const PlaneLanes second = Rule::Dots(LoadCoverageLanes(p + 64, limit, t + 16, cover + 16));
    for (int k = 0; k < 4; ++k) StoreDots(run.out[k], PackWords(first.plane[k], second.plane[k]));
    run.thresholdColumn = thresholdColumns.Next(run.thresholdColumn);
    run.coverageColumn = coverageColumns.Next(run.coverageColumn);
  }
  run.entries = p;
  return 32 * groups;
}

// Thirty-two ink entries at p as one byte vector per ink, entries in order.
struct InkBytes {
  __m256i c, m, y, k;
};

// Each eight entries come last first, the order in which a byte mask has
// the first dot in its top bit: the dots then need no shuffle of their own,
// and the thresholds are put in the same order (ReversedThresholds).
inline InkBytes LoadInkBytes(const uint8_t *p) {
  // In each lane: ink k of its four entries, last first, at bytes
  // 4k..4k+3; then the lanes' halves joined, the upper half first, so that
  // each quarter of the vector is one ink of eight entries, last first.
  const __m256i byInk = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3,  //
                                         12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
  const __m256i join = _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3);
  __m256i v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i)), byInk), join);
  }
  // v[i]: C | M | Y | K of entries 8i+7..8i, eight bytes each.
  const __m256i cy01 = _mm256_unpacklo_epi64(v[0], v[1]), mk01 = _mm256_unpackhi_epi64(v[0], v[1]);
  const __m256i cy23 = _mm256_unpacklo_epi64(v[2], v[3]), mk23 = _mm256_unpackhi_epi64(v[2], v[3]);
  return {_mm256_permute2x128_si256(cy01, cy23, 0x20), _mm256_permute2x128_si256(mk01, mk23, 0x20),
          _mm256_permute2x128_si256(cy01, cy23, 0x31), _mm256_permute2x128_si256(mk01, mk23, 0x31)};
}

// The 32 thresholds from `cells` in the order of LoadInkBytes.
inline __m256i ReversedThresholds(const uint8_t *cells) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells)), ReverseEights());
}

// Types 1 and 2 in byte lanes, 32 entries a step.
template <bool kCommonBlack>
uint32_t InkByteRun(MatrixWideRun &run, uint32_t dots) {
  const uint32_t groups = dots / 32;
  const uint8_t *p = run.entries;
  const Columns thresholdColumns(run.thresholdWidth);
  for (uint32_t g = 0; g < groups; ++g, p += 128) {
    const __m256i t = ReversedThresholds(run.threshold + run.thresholdColumn);
    const InkBytes e = LoadInkBytes(p);
    const __m256i c = AtLeast8(e.c, t), m = AtLeast8(e.m, t), y = AtLeast8(e.y, t);
    // Type 1: all three become black alone. Type 2: black where K reaches t.
    const __m256i black = kCommonBlack ? _mm256_and_si256(_mm256_and_si256(c, m), y) : AtLeast8(e.k, t);
    StoreReversedDots(run.out[0], _mm256_andnot_si256(black, c));
    StoreReversedDots(run.out[1], _mm256_andnot_si256(black, m));
    StoreReversedDots(run.out[2], _mm256_andnot_si256(black, y));
    StoreReversedDots(run.out[3], black);
    run.thresholdColumn = thresholdColumns.Next(run.thresholdColumn);
  }
  run.entries = p;
  return 32 * groups;
}

// Types 6..8 in byte lanes: the stack ends K, K + ov, K + C and
// K + C + M - ov only meet thresholds of at most 255, so a sum that
// saturates at 255 decides as the exact one does; K + C + M - ov is then
// K + C + M saturated (with an overlap both are past 255). ov is
// C + M - 256 at least 0: C less (255 - M), less 1, both saturating.
// Yellow where t + Y >= 256, that is Y > 255 - t.
uint32_t StackingRun(MatrixWideRun &run, uint32_t dots) {
  const uint32_t groups = dots / 32;
  const uint8_t *p = run.entries;
  const Columns thresholdColumns(run.thresholdWidth);
  const __m256i ones = _mm256_set1_epi8(-1);
  for (uint32_t g = 0; g < groups; ++g, p += 128) {
    const __m256i t = ReversedThresholds(run.threshold + run.thresholdColumn);
    const InkBytes e = LoadInkBytes(p);
    const __m256i overlap = _mm256_subs_epu8(_mm256_subs_epu8(e.c, _mm256_xor_si256(e.m, ones)), _mm256_set1_epi8(1));
    const __m256i kc = _mm256_adds_epu8(e.k, e.c);
    const __m256i in1 = AtLeast8(e.k, t);
    const __m256i in2 = AtLeast8(_mm256_adds_epu8(e.k, overlap), t);
    const __m256i in3 = AtLeast8(kc, t);
    const __m256i in4 = AtLeast8(_mm256_adds_epu8(kc, e.m), t);
    StoreReversedDots(run.out[0], _mm256_andnot_si256(in1, in3));
    StoreReversedDots(run.out[1], _mm256_or_si256(_mm256_andnot_si256(in3, in4), _mm256_andnot_si256(in1, in2)));
    StoreReversedDots(run.out[2], _mm256_xor_si256(AtLeast8(_mm256_xor_si256(t, ones), e.y), ones));
    StoreReversedDots(run.out[3], in1);
    run.thresholdColumn = thresholdColumns.Next(run.thresholdColumn);
  }
  run.entries = p;
  return 32 * groups;
}

// The first byte of 32 entries of kStep bytes at p, in order; the input
// formats' strides 1, 3, 4 and 0 as in LoadPixels. The stride is a template
// argument so that the loop below holds no call and no switch.
template <int32_t kStep>
inline __m256i LoadFirstBytes(const uint8_t *&p) {
  if constexpr (kStep == 1) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    p += 32;
    return v;
  } else {
    const __m256i low = _mm256_set1_epi32(0xFF);
    __m256i part[4];
    for (int s = 0; s < 4; ++s, p += 8 * kStep) part[s] = _mm256_and_si256(LoadPixels(p, kStep), low);
    return PackDwords(part[0], part[1], part[2], part[3]);
  }
}

// Types 9 and 10: one plane from the first byte of each entry.
template <bool kBilevel, int32_t kStep>
uint32_t OnePlaneLoop(MatrixWideRun &run, uint32_t groups) {
  const __m256i dark = _mm256_set1_epi8(static_cast<char>(run.dark));
  const uint8_t *p = run.entries;
  uint8_t *out = run.out[0];
  uint32_t column = run.thresholdColumn;
  const Columns thresholdColumns(run.thresholdWidth);
  for (uint32_t g = 0; g < groups; ++g) {
    const __m256i v = LoadFirstBytes<kStep>(p);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(run.threshold + column));
    // Type 9: t <= 255 - v. Type 10: t <= D where v < 128, t <= 0 elsewhere.
    const __m256i level = kBilevel ? _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1)), dark)
                                   : _mm256_xor_si256(v, _mm256_set1_epi8(-1));
    StoreDots(out, AtLeast8(level, t));
    column = thresholdColumns.Next(column);
  }
  run.entries = p;
  run.out[0] = out;
  run.thresholdColumn = column;
  return 32 * groups;
}

template <bool kBilevel>
uint32_t OnePlaneRun(MatrixWideRun &run, uint32_t dots) {
  const int32_t step = run.step;
  uint32_t groups = dots / 32;
  switch (step) {
    case 0: return OnePlaneLoop<kBilevel, 0>(run, groups);
    case 1: return OnePlaneLoop<kBilevel, 1>(run, groups);
    case 3:
      if (groups != 0 && dots * 3 < groups * 96 + 4) --groups;
      return OnePlaneLoop<kBilevel, 3>(run, groups);
    case 4: return OnePlaneLoop<kBilevel, 4>(run, groups);
    default: return 0;
  }
}

}  // namespace

uint32_t MatrixCommonBlackRunAvx2(MatrixWideRun &run, uint32_t dots) { return InkByteRun<true>(run, dots); }

uint32_t MatrixBlackFirstRunAvx2(MatrixWideRun &run, uint32_t dots) { return InkByteRun<false>(run, dots); }

uint32_t MatrixStackingRunAvx2(MatrixWideRun &run, uint32_t dots) { return StackingRun(run, dots); }

uint32_t MatrixGrayRunAvx2(MatrixWideRun &run, uint32_t dots) { return OnePlaneRun<false>(run, dots); }

uint32_t MatrixBilevelRunAvx2(MatrixWideRun &run, uint32_t dots) { return OnePlaneRun<true>(run, dots); }

uint32_t MatrixCoverageRunAvx2(MatrixWideRun &run, uint32_t dots) { return CoverageRun<CoverageDots>(run, dots); }

uint32_t MatrixLightCoverageRunAvx2(MatrixWideRun &run, uint32_t dots) {
  return CoverageRun<LightCoverageDots>(run, dots);
}

}  // namespace kohalf
