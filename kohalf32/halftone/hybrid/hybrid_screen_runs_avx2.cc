// hybrid_screen_runs_avx2.cc: AVX2 runs of the color screening kernels (built
// with -mavx2 on this file only; called only when the CPU has AVX2).
//
// A block is sixteen loop pixels, two vectors of eight 32-bit lanes. In the
// table mode every pixel goes through node choice and neighbor test, table
// word, the one serial step (the smoothed amounts: an and, an add and a
// shift per pixel), then threshold look-ups, screening tests and bit
// packing; everything but the serial step is done eight lanes at a time.
// The table look-ups are scalar loads put into vectors: AVX2 gathers were
// clearly slower on the CPUs measured.
#include <immintrin.h>

#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_screen_runs.h"

namespace kohalf {
namespace {

// Amount fields a0 | a1 << 10 | a3 << 20: two amounts and a rounding bit
// sum to at most 511, so one 32-bit add and shift smooth all three.
constexpr uint32_t kAmountFields = 0x0FF3FCFFu;
constexpr uint32_t kRoundFields = 0x00100401u;

inline __m256i Set(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }

// Sixteen dots of each plane, as four lane masks per eight pixels packed to
// 16-bit lanes (planes 0/1 and 2/3), to the planes: two bytes each, most
// significant bit first, after the `phase` bits already pending. With
// kSkipInk1 plane 1 is left to the caller.
template <bool kAligned, bool kSkipInk1 = false>
inline void Emit(ScreenRunState &run, const __m256i p01[2], const __m256i p23[2]) {
  const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  // After the permutation bytes 0..15 are plane 0 (then 2) pixels 0..15 and
  // bytes 16..31 plane 1 (then 3); reversing each eight puts pixel 0 on the
  // top bit of its byte of the mask.
  const uint32_t bits[2] = {
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(
          _mm256_permutevar8x32_epi32(_mm256_packs_epi16(p01[0], p01[1]), order), reverse))),
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(
          _mm256_permutevar8x32_epi32(_mm256_packs_epi16(p23[0], p23[1]), order), reverse)))};
  for (int k = 0; k < 4; ++k) {
    if (kSkipInk1 && k == 1) continue;
    const uint32_t two = (bits[k >> 1] >> (16 * (k & 1))) & 0xFFFFu;  // first byte low
    if constexpr (kAligned) {
      const auto word = static_cast<uint16_t>(two);
      std::memcpy(run.plane[k], &word, 2);
    } else {
      const uint32_t stream = ((two & 0xFF) << 8) | (two >> 8);  // first byte high
      const uint32_t w = (run.acc[k] << 16) | (stream << (8 - run.phase));
      run.plane[k][0] = static_cast<uint8_t>(w >> 16);
      run.plane[k][1] = static_cast<uint8_t>(w >> 8);
      run.acc[k] = w & 0xFF;
    }
    run.plane[k] += 2;
  }
}

// Matrix values of the sixteen columns from x.
inline void Columns(const ScreenRunTables &tables, uint32_t x, __m256i t[2]) {
  const int16_t *column = tables.column + (x & tables.periodMask);
  t[0] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(column)));
  t[1] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(column + 8)));
}

// A block of the table mode is taken when no pixel of it is blank and,
// unless kSharedPairs, every pair of it differs.
// kNoTable: byte 0 is ink 0's amount, so a pair differing only there differs.
// kSharedPairs: the run gives the odd pixel of a pair that does not differ
// the even pixel's evaluation itself.
template <bool kNoTable = false, bool kSharedPairs = false>
inline bool TableBlockTaken(const uint8_t *source) {
  const __m256i byteMask = Set(0xFF);
  __m256i refused = _mm256_setzero_si256();
  for (int v = 0; v < 2; ++v) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 32 * v));
    const __m256i blank = _mm256_cmpeq_epi32(_mm256_or_si256(w, byteMask), _mm256_set1_epi32(-1));
    refused = _mm256_or_si256(refused, blank);
    if constexpr (!kSharedPairs) {
      const __m256i partner = _mm256_shuffle_epi32(w, 0xB1);
      const __m256i same = _mm256_cmpeq_epi32(
          _mm256_and_si256(_mm256_xor_si256(w, partner), Set(kNoTable ? 0xFFFFFFFFu : 0xFFFFFF00u)),
          _mm256_setzero_si256());
      refused = _mm256_or_si256(refused, same);
    }
  }
  return _mm256_testz_si256(refused, refused) != 0;
}

// A block whose sixteen pixels are all blank: no dots, and the smoothing
// state stays as it is (blank pixels are not evaluated). With kDoubled the
// block has eight source pixels.
template <bool kDoubled>
inline bool BlankBlock(const uint8_t *source) {
  __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
  if constexpr (!kDoubled) {
    both = _mm256_and_si256(both, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 32)));
  }
  return _mm256_testc_si256(both, Set(0xFFFFFF00u)) != 0;
}

// With one source pixel per pair every pair shares its evaluation; a block
// of eight source pixels is taken when none is blank.
inline bool DoubledBlockTaken(const uint8_t *source) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source));
  const __m256i blank = _mm256_cmpeq_epi32(_mm256_or_si256(w, Set(0xFF)), _mm256_set1_epi32(-1));
  return _mm256_testz_si256(blank, blank) != 0;
}

// Blocks gathered into one stretch. The steps run as a pipeline over its
// groups of eight pixels: node choice of one group, table words of the group
// before, serial smoothing of the one before that, screening of the next
// older one, so that the look-up latencies and the serial step overlap.
constexpr uint32_t kStretch = kScreenStretch;
static_assert(kStretch % 16 == 0);

// kDiffusion: ink 1 is not screened; its amounts go to `level1` and the
// run ends after one stretch. kDoubled (not with kDiffusion): one source
// pixel per pair, evaluated with the even column's matrix value; the arrays
// then hold one entry per pair.
// kNoTable: the amounts are the source bytes (no nodes, no smoothing).
template <bool kAligned, bool kRising, bool kDiffusion, bool kDoubled = false, bool kNoTable = false>
uint32_t TableRun(const ScreenRunTables &tables, ScreenRunState &record, uint32_t pixels, int32_t *level1) {
  static_assert(!(kDiffusion && kDoubled) && !(kDoubled && kNoTable));
  // The state and the tables' pointers are held in locals: the byte stores
  // to the planes could alias the caller's records, and every one of them
  // would make the compiler read the pointers and the column mask again.
  ScreenRunState run = record;
  const uint8_t *const lut = tables.lut;
  const uint32_t periodMask = tables.periodMask;
  constexpr uint32_t kPerEval = kDoubled ? 2 : 1;  // loop pixels per evaluation
  // The plain member takes blocks with pairs that do not differ: the odd
  // pixel of such a pair takes the even pixel's nodes (so its table word
  // and ink-2 amount, and the neighbor test of the pixel after it), and the
  // serial step leaves the amounts as they are.
  constexpr bool kSharedPairs = !kDiffusion && !kDoubled && !kNoTable;
  // Without a table the plain member keeps no state: evaluating such an odd
  // pixel afresh gives the even pixel's evaluation.
  constexpr bool kStatelessPairs = !kDiffusion && kNoTable;
  const __m256i byteMask = Set(0xFF);
  const __m256i one = Set(1);
  const __m256i nodeWeights = Set(0x00202001u);  // bytes n3 * 1, n2 * 32, n1 * 32
  const __m256i rowWeights = Set((static_cast<uint32_t>(32 * tables.nodeBytes) << 16) |
                                 static_cast<uint32_t>(tables.nodeBytes));
  const __m256i lastMax = _mm256_set1_epi32(tables.lastMax);
  uint32_t done = 0;
  __m256i previousNodes = Set(run.nodes);
  uint32_t amounts = run.amounts;
  const uint8_t *source = run.source;
  alignas(32) uint32_t keeps[kStretch], sums[kStretch], smoothed[kStretch], amount2[kStretch];
  auto columns = [&](const int16_t *column, uint32_t at) {
    return _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + ((run.x + at) & periodMask))));
  };
  // Matrix values of the eight evaluations from `at`: with kDoubled those of
  // the even columns.
  auto evalColumns = [&](uint32_t at) {
    if constexpr (kDoubled) {
      const __m256i both = _mm256_loadu_si256(
          reinterpret_cast<const __m256i *>(tables.column + ((run.x + 2 * at) & periodMask)));
      return _mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16);
    } else {
      return columns(tables.column, at);
    }
  };

  // Nodes and neighbor test of the eight pixels at `at`.
  alignas(32) uint32_t offsets[kStretch], nears[kStretch], shared[kSharedPairs ? kStretch : 1];
  alignas(32) uint32_t shifts[kSharedPairs ? kStretch : 1];
  auto choose = [&](uint32_t at) {
    const __m256i t = evalColumns(at);
    // Nodes: index + 1 when fraction <= db (the compare is -1 otherwise).
    const __m256i db =
        _mm256_xor_si256(_mm256_slli_epi32(_mm256_and_si256(t, Set(0xFE)), 24), Set(0x80FFFFFFu));
    alignas(32) int32_t gl[3][8];
    // Pointers made once per group: 32-bit indices that may wrap cannot go
    // into the addresses, and would cost an add per load.
    const uint8_t *const group = source + 4 * static_cast<size_t>(at);
    for (int j = 0; j < 8; ++j) {
      const uint8_t *px = group + 4 * j;
      gl[0][j] = tables.grid[px[1]];
      gl[1][j] = tables.grid[px[2]];
      gl[2][j] = tables.grid[px[3]];
    }
    const __m256i g1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(gl[0]));
    const __m256i g2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(gl[1]));
    const __m256i g3 = _mm256_load_si256(reinterpret_cast<const __m256i *>(gl[2]));
    auto node = [&](__m256i g) {
      return _mm256_and_si256(_mm256_add_epi32(g, _mm256_andnot_si256(_mm256_cmpgt_epi32(g, db), one)), byteMask);
    };
    __m256i nodes = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(node(g1), 16), _mm256_slli_epi32(node(g2), 8)), node(g3));
    if constexpr (kSharedPairs) {
      // Odd lanes whose pixel's components equal the even lane's.
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(group));
      const __m256i same = _mm256_and_si256(
          _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(w, _mm256_shuffle_epi32(w, 0xA0)), Set(0xFFFFFF00u)),
                             _mm256_setzero_si256()),
          _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1));
      _mm256_store_si256(reinterpret_cast<__m256i *>(shared + at), same);
      nodes = _mm256_blendv_epi8(nodes, _mm256_shuffle_epi32(nodes, 0xA0), same);
    }
    // Neighbor test against the pixel before (lane 7 of the previous
    // vector for lane 0): every node within 1, bytewise.
    const __m256i before = _mm256_alignr_epi8(nodes, _mm256_permute2x128_si256(previousNodes, nodes, 0x21), 12);
    previousNodes = nodes;
    const __m256i step = _mm256_add_epi8(_mm256_sub_epi8(nodes, before), _mm256_set1_epi8(1));
    const __m256i nearBytes = _mm256_cmpeq_epi8(_mm256_min_epu8(step, _mm256_set1_epi8(2)), step);
    _mm256_store_si256(reinterpret_cast<__m256i *>(nears + at), _mm256_cmpeq_epi32(nearBytes, _mm256_set1_epi32(-1)));
    // Table word of node (n1 * 32 + n2) * 32 + n3.
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets + at),
                       _mm256_madd_epi16(_mm256_maddubs_epi16(nodes, nodeWeights), rowWeights));
  };

  // Table words and what the serial step adds of the eight pixels at `at`.
  auto look = [&](uint32_t at) {
    const __m256i t = evalColumns(at);
    const __m256i near = _mm256_load_si256(reinterpret_cast<const __m256i *>(nears + at));
    alignas(32) uint32_t words[8];
    const uint32_t *const offset = offsets + at;
    for (int j = 0; j < 8; ++j) std::memcpy(&words[j], lut + offset[j], 4);
    const __m256i q = _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
    const __m256i fields = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(q, byteMask), _mm256_and_si256(_mm256_slli_epi32(q, 2), Set(0x3FC00))),
        _mm256_and_si256(_mm256_srli_epi32(q, 4), Set(0x0FF00000)));
    const __m256i round = _mm256_and_si256(
        _mm256_cmpeq_epi32(_mm256_and_si256(t, Set(4)), _mm256_setzero_si256()), Set(kRoundFields));
    // Smoothed: (previous + q + round) >> 1; otherwise (0 + 2q) >> 1 = q.
    __m256i sum = _mm256_blendv_epi8(_mm256_slli_epi32(fields, 1), _mm256_add_epi32(fields, round), near);
    __m256i keep = _mm256_and_si256(near, Set(kAmountFields));
    if constexpr (kSharedPairs) {
      // The serial step's shift is 1, or 0 with the whole word kept and
      // nothing added for an odd pixel that shares its pair's evaluation.
      const __m256i same = _mm256_load_si256(reinterpret_cast<const __m256i *>(shared + at));
      sum = _mm256_andnot_si256(same, sum);
      keep = _mm256_or_si256(keep, same);
      _mm256_store_si256(reinterpret_cast<__m256i *>(shifts + at), _mm256_add_epi32(same, one));
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(sums + at), sum);
    _mm256_store_si256(reinterpret_cast<__m256i *>(keeps + at), keep);
    _mm256_store_si256(reinterpret_cast<__m256i *>(amount2 + at), _mm256_and_si256(_mm256_srli_epi32(q, 16), byteMask));
  };

  // Dots of the eight loop pixels from `x`, packed by plane pairs, from the
  // amounts and thresholds of their evaluations.
  auto dots = [&](uint32_t x, __m256i a1, __m256i a2, __m256i p0, __m256i p3, __m256i &p01, __m256i &p23) {
    const __m256i t = columns(tables.column, x);
    const __m256i u = _mm256_sub_epi32(lastMax, t);
    __m256i dot1 = _mm256_setzero_si256(), dot2;
    if constexpr (kRising) {
      // U < P[a] exactly when a reaches the first level whose threshold
      // lies above U.
      const __m256i level = columns(tables.levelAboveU, x);
      if constexpr (!kDiffusion) dot1 = _mm256_cmpgt_epi32(a1, level);
      dot2 = _mm256_cmpgt_epi32(a2, level);
    } else {
      if constexpr (!kDiffusion) dot1 = _mm256_cmpgt_epi32(_mm256_i32gather_epi32(tables.threshold, a1, 4), u);
      dot2 = _mm256_cmpgt_epi32(_mm256_i32gather_epi32(tables.threshold, a2, 4), u);
    }
    const __m256i dot3 = _mm256_cmpgt_epi32(p3, t);
    const __m256i p03 = _mm256_add_epi32(p0, p3);
    const __m256i dot0 = _mm256_blendv_epi8(_mm256_andnot_si256(dot3, _mm256_cmpgt_epi32(p03, t)),
                                            _mm256_cmpgt_epi32(p0, u), _mm256_cmpgt_epi32(p03, lastMax));
    p01 = _mm256_packs_epi32(dot0, dot1);
    p23 = _mm256_packs_epi32(dot2, dot3);
  };

  // Thresholds of the eight evaluations at `at` and the dots of their
  // pixels (sixteen with kDoubled, emitted here).
  auto screen = [&](uint32_t at, __m256i &p01, __m256i &p23) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i *>(smoothed + at));
    const __m256i a1 = _mm256_and_si256(_mm256_srli_epi32(a, 10), byteMask);
    const __m256i a2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(amount2 + at));
    if constexpr (kDiffusion) _mm256_storeu_si256(reinterpret_cast<__m256i *>(level1 + at), a1);
    alignas(32) int32_t pl[2][8];
    const uint32_t *const amounts = smoothed + at;
    for (int j = 0; j < 8; ++j) {
      const uint32_t amounts03 = amounts[j];
      pl[0][j] = tables.threshold[amounts03 & 0xFF];
      pl[1][j] = tables.threshold[(amounts03 >> 20) & 0xFF];
    }
    const __m256i p0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(pl[0]));
    const __m256i p3 = _mm256_load_si256(reinterpret_cast<const __m256i *>(pl[1]));
    if constexpr (kDoubled) {
      // Each evaluation serves the two pixels of its pair.
      __m256i d01[2], d23[2];
      for (int h = 0; h < 2; ++h) {
        const __m256i pairs = h == 0 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3) : _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
        dots(2 * at + 8 * h, _mm256_permutevar8x32_epi32(a1, pairs), _mm256_permutevar8x32_epi32(a2, pairs),
             _mm256_permutevar8x32_epi32(p0, pairs), _mm256_permutevar8x32_epi32(p3, pairs), d01[h], d23[h]);
      }
      Emit<kAligned, kDiffusion>(run, d01, d23);
    } else {
      dots(at, a1, a2, p0, p3, p01, p23);
    }
  };

  for (;;) {
    uint32_t count = 0;
    while (count < kStretch && pixels - done - count >= 16 && BlankBlock<kDoubled>(source + 4 * count / kPerEval)) {
      count += 16;
    }
    if (count != 0) {
      // Blank blocks; ink 1 of the diffusion member at level 0 clears its
      // cell and carry, as a blank pixel does.
      const __m256i none[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      for (uint32_t i = 0; i < count; i += 16) Emit<kAligned, kDiffusion>(run, none, none);
      if constexpr (kDiffusion) std::memset(level1, 0, 4 * count);
      done += count;
      source += 4 * count / kPerEval;
      run.x += count;
      if constexpr (kDiffusion) break;
      continue;
    }
    while (count < kStretch && pixels - done - count >= 16) {
      if (!(kDoubled ? DoubledBlockTaken(source + 2 * count)
                     : TableBlockTaken<kNoTable, kSharedPairs || kStatelessPairs>(source + 4 * count))) {
        break;
      }
      count += 16;
    }
    if (count == 0) break;
    const uint32_t groups = count / kPerEval / 8;
    if constexpr (kNoTable) {
      __m256i p01[2], p23[2];
      for (uint32_t g = 0; g < groups; ++g) {
        // The source bytes in the amount fields, byte 2 beside them.
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 32 * g));
        const __m256i fields = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(w, byteMask), _mm256_and_si256(_mm256_slli_epi32(w, 2), Set(0x3FC00))),
            _mm256_and_si256(_mm256_srli_epi32(w, 4), Set(0x0FF00000)));
        _mm256_store_si256(reinterpret_cast<__m256i *>(smoothed + 8 * g), fields);
        _mm256_store_si256(reinterpret_cast<__m256i *>(amount2 + 8 * g),
                           _mm256_and_si256(_mm256_srli_epi32(w, 16), byteMask));
        screen(8 * g, p01[g & 1], p23[g & 1]);
        if ((g & 1) != 0) Emit<kAligned, kDiffusion>(run, p01, p23);
      }
      done += count;
      source += 4 * count;
      run.x += count;
      if constexpr (kDiffusion) break;
      continue;
    }
    __m256i p01[2], p23[2];
    for (uint32_t g = 0; g < groups + 3; ++g) {
      if (g < groups) choose(8 * g);
      if (g >= 1 && g <= groups) look(8 * (g - 1));
      if (g >= 2 && g <= groups + 1) {
        const size_t first = 8 * static_cast<size_t>(g - 2);
        const uint32_t *const keep = keeps + first, *const sum = sums + first;
        uint32_t *const out = smoothed + first;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
          if constexpr (kSharedPairs) {
            amounts = ((amounts & keep[j]) + sum[j]) >> shifts[first + j];
          } else {
            amounts = ((amounts & keep[j]) + sum[j]) >> 1;
          }
          out[j] = amounts;
        }
      }
      if (g >= 3) {
        const uint32_t k = g - 3;
        screen(8 * k, p01[k & 1], p23[k & 1]);
        if (!kDoubled && (k & 1) != 0) Emit<kAligned, kDiffusion>(run, p01, p23);
      }
    }
    done += count;
    source += 4 * count / kPerEval;
    run.x += count;
    if constexpr (kDiffusion) break;
  }
  run.source = source;
  run.nodes = static_cast<uint32_t>(_mm256_extract_epi32(previousNodes, 7));
  run.amounts = amounts;
  record = run;
  return done;
}

template <bool kAligned, bool kDoubled>
uint32_t TwoLevelRun(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels) {
  auto table = [](const int32_t *entries) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(entries));
  };
  const __m256i below3 = table(tables.below3), above1 = table(tables.above1);
  const __m256i above2 = table(tables.above2), above0 = table(tables.above0);
  const __m256i below0 = table(tables.below0);
  const __m256i pairUp = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i patternBits = Set(0x01020400u);  // byte 1: 4, byte 2: 2, byte 3: 1
  uint32_t done = 0;
  const uint8_t *source = run.source;
  for (; pixels - done >= 16; done += 16, source += kDoubled ? 32 : 64, run.x += 16) {
    __m256i t[2];
    Columns(tables, run.x, t);
    __m256i p01[2], p23[2];
    for (int v = 0; v < 2; ++v) {
      __m256i w;
      if constexpr (kDoubled) {
        w = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16 * v))), pairUp);
      } else {
        w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 32 * v));
      }
      // Bytes above 128 (signed compare after flipping the top bit), then
      // the pattern 4 b1 + 2 b2 + b3 summed from the bytes of each lane.
      const __m256i high = _mm256_cmpgt_epi8(_mm256_xor_si256(w, _mm256_set1_epi8(-128)), _mm256_setzero_si256());
      const __m256i pattern = _mm256_madd_epi16(
          _mm256_maddubs_epi16(_mm256_and_si256(high, patternBits), _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
      const __m256i dot3 = _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(below3, pattern), t[v]);
      const __m256i dot1 = _mm256_cmpgt_epi32(t[v], _mm256_permutevar8x32_epi32(above1, pattern));
      const __m256i dot2 = _mm256_cmpgt_epi32(t[v], _mm256_permutevar8x32_epi32(above2, pattern));
      const __m256i dot0 = _mm256_and_si256(_mm256_cmpgt_epi32(t[v], _mm256_permutevar8x32_epi32(above0, pattern)),
                                            _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(below0, pattern), t[v]));
      p01[v] = _mm256_packs_epi32(dot0, dot1);
      p23[v] = _mm256_packs_epi32(dot2, dot3);
    }
    Emit<kAligned>(run, p01, p23);
  }
  run.source = source;
  return done;
}

template <bool kDiffusion, bool kDoubled = false, bool kNoTable = false>
uint32_t TableRunFor(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels, int32_t *level1) {
  if (tables.rising) {
    return run.phase == 0 ? TableRun<true, true, kDiffusion, kDoubled, kNoTable>(tables, run, pixels, level1)
                          : TableRun<false, true, kDiffusion, kDoubled, kNoTable>(tables, run, pixels, level1);
  }
  return run.phase == 0 ? TableRun<true, false, kDiffusion, kDoubled, kNoTable>(tables, run, pixels, level1)
                        : TableRun<false, false, kDiffusion, kDoubled, kNoTable>(tables, run, pixels, level1);
}

}  // namespace

uint32_t ScreenTableRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels) {
  return TableRunFor<false>(tables, run, pixels, nullptr);
}

uint32_t ScreenDoubledRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels) {
  return TableRunFor<false, true>(tables, run, pixels, nullptr);
}

uint32_t ScreenNoTableRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels) {
  return TableRunFor<false, false, true>(tables, run, pixels, nullptr);
}

uint32_t ScreenDiffusionStretchAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                                    int32_t level1[kScreenStretch]) {
  return TableRunFor<true>(tables, run, pixels, level1);
}

uint32_t ScreenNoTableDiffusionStretchAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                                           int32_t level1[kScreenStretch]) {
  return TableRunFor<true, false, true>(tables, run, pixels, level1);
}

uint32_t ScreenTwoLevelRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                               bool doubled) {
  if (doubled) {
    return run.phase == 0 ? TwoLevelRun<true, true>(tables, run, pixels)
                          : TwoLevelRun<false, true>(tables, run, pixels);
  }
  return run.phase == 0 ? TwoLevelRun<true, false>(tables, run, pixels)
                        : TwoLevelRun<false, false>(tables, run, pixels);
}

}  // namespace kohalf
