// hybrid_single_kernels_avx2.cc: the AVX2 form's loop of single-plane
// screening: 32 pixels per step against the column levels, as 32-byte
// vectors (the plain vector types of the family, built with -mavx2).
#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_single_kernels.h"

namespace kohalf {
namespace {

typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef char Chars32 __attribute__((vector_size(32)));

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

}  // namespace

void ScreenLevelsAvx2(const ColumnLevels &levels, const uint8_t *source, uint32_t x, uint32_t count,
                      uint8_t *plane) {
  if (levels.everyColumnDots) {
    Screen<true>(levels, source, x, count, plane);
  } else {
    Screen<false>(levels, source, x, count, plane);
  }
}

}  // namespace kohalf
