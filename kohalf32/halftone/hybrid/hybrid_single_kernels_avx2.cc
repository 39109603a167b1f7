// hybrid_single_kernels_avx2.cc: the AVX2 form's loop of single-plane
// screening: 32 pixels per step against the column levels, as 32-byte
// vectors (the plain vector types of the family, built with -mavx2).
#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_single_kernels.h"

namespace kohalf {
namespace {

typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef char Chars32 __attribute__((vector_size(32)));
typedef int16_t Shorts16 __attribute__((vector_size(32)));

inline Bytes32 Load(const uint8_t *p) {
  Bytes32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The dots (0xFF or 0) to 32 bits, pixel 8k + j at bit 8k + 7 - j: the
// bytes of each group of eight reversed, then their top bits.
inline uint32_t PackDots(Bytes32 dots) {
  const Bytes32 reversed = __builtin_shufflevector(dots, dots, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9,
                                                   8, 23, 22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24);
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<Chars32>(reversed)));
}

template <bool kEveryColumnDots>
void Screen(const ColumnLevels &levels, const uint8_t *source, uint32_t x, uint32_t count, uint8_t *plane) {
  const uint32_t periodMask = levels.period - 1;
  uint32_t at = x & periodMask;
  for (uint32_t i = 0; i < count; i += 32) {
    Bytes32 dots = reinterpret_cast<Bytes32>(Load(source + i) >= Load(levels.level + at));
    if constexpr (!kEveryColumnDots) dots &= Load(levels.allowed + at);
    const uint32_t bits = PackDots(dots);
    std::memcpy(plane + i / 8, &bits, sizeof bits);
    at = (at + 32) & periodMask;
  }
}

// Lanes of `v` that are set (0 or -1 each).
inline uint32_t CountSet(Shorts16 v) {
  return static_cast<uint32_t>(__builtin_popcount(__builtin_ia32_pmovmskb256(reinterpret_cast<Chars32>(v)))) / 2;
}

}  // namespace

bool ScreenThresholdsAvx2(const int16_t *dotThreshold, bool method3, int16_t threshold[256]) {
  Shorts16 falls{};
  for (int c = 0; c < 256; c += 16) {
    Shorts16 v;
    if (method3) {
      std::memcpy(&v, dotThreshold + c, sizeof v);
    } else {
      v = Shorts16{} + dotThreshold[c < 128 ? 0 : 255];
      if (c == 128) v[0] = dotThreshold[0];  // level 128 is still off
    }
    v |= (v == 0) & INT16_MIN;
    std::memcpy(threshold + c, &v, sizeof v);
  }
  // Level c against level c - 1, sixteen at a time (the last block overlaps).
  for (int c = 1; c < 256; c += 16) {
    const int at = c < 241 ? c : 240;
    Shorts16 now, before;
    std::memcpy(&now, threshold + at, sizeof now);
    std::memcpy(&before, threshold + at - 1, sizeof before);
    falls |= now < before;
  }
  return CountSet(falls) == 0;
}

void BuildColumnLevelsAvx2(ColumnLevels &levels, const int16_t *row, uint32_t columnMask,
                           const int16_t threshold[256]) {
  uint32_t period = 1;
  while (period <= columnMask) period <<= 1;
  levels.period = period;
  Shorts16 last;
  for (int k = 0; k < 16; ++k) last[k] = threshold[16 * k + 15];
  uint32_t blocked = 0;
  for (uint32_t j = 0; j < period; ++j) {
    const Shorts16 m = Shorts16{} + row[j & columnMask];
    // Blocks whose thresholds are all at most m, then the thresholds of
    // the next block at most m: the number of levels that do not dot.
    const uint32_t blocks = 16 - CountSet(last > m);
    uint32_t level = 256;
    if (blocks < 16) {
      Shorts16 block;
      std::memcpy(&block, threshold + 16 * blocks, sizeof block);
      level = 16 * blocks + 16 - CountSet(block > m);
    }
    levels.level[j] = static_cast<uint8_t>(level < 256 ? level : 255);
    levels.allowed[j] = level < 256 ? 0xFF : 0;
    blocked |= level < 256 ? 0 : 1;
  }
  // The span after the period repeats it: whole copies of what is there,
  // doubling (every copy a multiple of the period).
  for (uint32_t filled = period; filled < period + kColumnLevelsSpan; filled *= 2) {
    // No std::min: its instance would be a weak symbol of this file.
    const uint32_t rest = period + kColumnLevelsSpan - filled;
    const uint32_t n = filled < rest ? filled : rest;
    std::memcpy(levels.level + filled, levels.level, n);
    std::memcpy(levels.allowed + filled, levels.allowed, n);
  }
  levels.everyColumnDots = blocked == 0;
}

void ScreenLevelsAvx2(const ColumnLevels &levels, const uint8_t *source, uint32_t x, uint32_t count,
                      uint8_t *plane) {
  if (levels.everyColumnDots) {
    Screen<true>(levels, source, x, count, plane);
  } else {
    Screen<false>(levels, source, x, count, plane);
  }
}

}  // namespace kohalf
