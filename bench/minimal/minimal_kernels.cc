// minimal_kernels.cc: the plain forms of the minimal kernels.
#include "bench/minimal/minimal_kernels.h"

#include "kohalf32/entry/forms.h"

namespace minimal {

#if !defined(MINIMAL_AVX2)
bool Avx2Built() { return false; }
bool Avx2Runs() { return false; }
void DitherGrayAvx2(const uint8_t *level, uint32_t width, const uint8_t *row16, uint8_t *plane) {
  DitherGrayPlain(level, width, row16, plane);
}
void DitherInksAvx2(const uint8_t *inks, uint32_t width, const uint8_t *row16, uint8_t *planes, size_t stride) {
  DitherInksPlain(inks, width, row16, planes, stride);
}
void ScreenRgbAvx2(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                   uint8_t *planes, size_t stride) {
  ScreenRgbPlain(pixels, width, table, row16, planes, stride);
}
#else
bool Avx2Built() { return true; }
bool Avx2Runs() { return kohalf::FormRuns(kohalf::Form::kAvx2); }
#endif

void DitherGrayPlain(const uint8_t *level, uint32_t width, const uint8_t *row16, uint8_t *plane) {
  for (uint32_t x = 0; x < width; x += 8) {
    unsigned byte = 0;
    for (uint32_t i = 0; i < 8 && x + i < width; ++i) {
      byte |= static_cast<unsigned>(level[x + i] >= row16[(x + i) & 15]) << (7 - i);
    }
    plane[x / 8] = static_cast<uint8_t>(byte);
  }
}

void DitherInksPlain(const uint8_t *inks, uint32_t width, const uint8_t *row16, uint8_t *planes,
                     size_t stride) {
  for (uint32_t x = 0; x < width; x += 8) {
    unsigned bytes[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 8 && x + i < width; ++i) {
      const uint8_t *entry = inks + 4 * (x + i);
      const unsigned t = row16[(x + i) & 15];
      for (int k = 0; k < 4; ++k) bytes[k] |= static_cast<unsigned>(entry[k] >= t) << (7 - i);
    }
    for (int k = 0; k < 4; ++k) planes[k * stride + x / 8] = static_cast<uint8_t>(bytes[k]);
  }
}

void ScreenRgbPlain(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                    uint8_t *planes, size_t stride) {
  for (uint32_t x = 0; x < width; x += 8) {
    unsigned bytes[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 8 && x + i < width; ++i) {
      const uint8_t *p = pixels + 4 * (x + i);
      const uint8_t *entry = table + 4 * ((p[1] >> 3) << 10 | (p[2] >> 3) << 5 | p[3] >> 3);
      const unsigned t = row16[(x + i) & 15];
      for (int k = 0; k < 4; ++k) bytes[k] |= static_cast<unsigned>(entry[k] >= t) << (7 - i);
    }
    for (int k = 0; k < 4; ++k) planes[k * stride + x / 8] = static_cast<uint8_t>(bytes[k]);
  }
}

namespace {

// kTap: the taps' weight in 32nds of the residual, or -1 for half of it
// (r >> 1); kCenter the weight of cell x. Each filter hands on about the
// whole residual, so the cells stay in range.
template <int kLeft, int kRight, int kTap, int kCenter>
void Diffuse(const uint8_t *level, uint32_t count, const uint8_t *row16, int16_t *cells, uint8_t *plane) {
  int16_t *e = cells + kDiffusionMargin;
  unsigned byte = 0;
  for (int32_t x = 0; x < static_cast<int32_t>(count); ++x) {
    const int32_t amount = level[x] * 32 + e[x];
    const bool dot = amount >= row16[x & 15] * 32;
    const int32_t r = (amount - (dot ? 255 * 32 : 0)) >> 5;
    const int32_t add = kTap < 0 ? r >> 1 : kTap * r;
#pragma GCC unroll 64
    for (int o = -kLeft; o <= kRight; ++o) {
      if (o != 0) e[x + o] = static_cast<int16_t>(e[x + o] + add);
    }
    e[x] = static_cast<int16_t>(kCenter * r);
    byte |= static_cast<unsigned>(dot) << (7 - (x & 7));
    if ((x & 7) == 7 || x + 1 == static_cast<int32_t>(count)) {
      plane[x / 8] = static_cast<uint8_t>(byte);
      byte = 0;
    }
  }
}

}  // namespace

// The reach of the widest filter of each set: fine 21 left and 23 right,
// standard 15 and 14, tall 4 and 4.
void DiffuseGrayPlain(FilterWidth width, const uint8_t *level, uint32_t count, const uint8_t *row16,
                      int16_t *cells, uint8_t *plane) {
  switch (width) {
    case FilterWidth::kFine: return Diffuse<21, 23, -1, 10>(level, count, row16, cells, plane);
    case FilterWidth::kStandard: return Diffuse<15, 14, 1, 3>(level, count, row16, cells, plane);
    case FilterWidth::kTall: return Diffuse<4, 4, 4, 0>(level, count, row16, cells, plane);
  }
}

}  // namespace minimal
