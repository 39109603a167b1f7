// minimal_kernels.cc: the plain forms of the minimal kernels.
#include "bench/minimal/minimal_kernels.h"

#include <algorithm>
#include <utility>

#include "kohalf32/entry/forms.h"

namespace minimal {

#if !defined(MINIMAL_AVX2)
// Scalar row kernels: four turn tones into dots packed eight to a byte, two translate pixels
// through tables. Without MINIMAL_AVX2 the AVX2 entry points forward to the plain forms, so
// callers link and get the same planes either way. With it, the vector forms still call these
// plain forms for the pixels left at the end of a row. The only state that outlives a call is the
// error line the caller passes to DiffuseGrayPlain.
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
      // The matrix column counts from the pointer passed in, so a caller starting mid-row must do
      // so at a multiple of 16 or pass a rotated row16.
      byte |= static_cast<unsigned>(level[x + i] >= row16[(x + i) & 15]) << (7 - i);
    }
    // The byte is assigned, not merged, so the plane needs no clearing. With a width of 10 the
    // second byte holds two dots and six zero bits.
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
    // The stride must be at least (width + 7) / 8, or one plane's bytes overwrite the next.
    for (int k = 0; k < 4; ++k) planes[k * stride + x / 8] = static_cast<uint8_t>(bytes[k]);
  }
}

void ScreenRgbPlain(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                    uint8_t *planes, size_t stride) {
  for (uint32_t x = 0; x < width; x += 8) {
    unsigned bytes[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 8 && x + i < width; ++i) {
      const uint8_t *p = pixels + 4 * (x + i);
      // R = 255, G = 128, B = 7 gives 31 << 10 | 16 << 5 | 0 = 32256, the entry at byte 129024.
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
  // Moves cell 0 past the margin, so taps from the first and last pixels land in spare cells and
  // the loop needs no bounds test.
  int16_t *e = cells + kDiffusionMargin;
  unsigned byte = 0;
  for (int32_t x = 0; x < static_cast<int32_t>(count); ++x) {
    const int32_t amount = level[x] * 32 + e[x];
    const bool dot = amount >= row16[x & 15] * 32;
    // The residual drops back from 32nds to whole levels: level 200 with an empty cell and a dot
    // gives (6400 - 8160) >> 5 = -55.
    const int32_t r = (amount - (dot ? 255 * 32 : 0)) >> 5;
    const int32_t add = kTap < 0 ? r >> 1 : kTap * r;
#pragma GCC unroll 64
    for (int o = -kLeft; o <= kRight; ++o) {
      // Taps to the right change cells this line has yet to read; taps to the left reach cells
      // already passed, which count when the caller reuses the line.
      if (o != 0) e[x + o] = static_cast<int16_t>(e[x + o] + add);
    }
    // Overwrites, because the old error was already spent in amount.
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
  // Each filter's weights sum to 32: fine 44 / 2 + 10, standard 29 + 3, tall 8 * 4 + 0.
  switch (width) {
    case FilterWidth::kFine: return Diffuse<21, 23, -1, 10>(level, count, row16, cells, plane);
    case FilterWidth::kStandard: return Diffuse<15, 14, 1, 3>(level, count, row16, cells, plane);
    case FilterWidth::kTall: return Diffuse<4, 4, 4, 0>(level, count, row16, cells, plane);
  }
}

// Needs n of at least 2, so that every cell has a node on both sides.
void InterpolateRgbPlain(const uint8_t *pixels, uint32_t count, const uint8_t *table, uint32_t n,
                         uint8_t *out) {
  // Per axis and value: the cell's byte offset and the fraction in 256ths
  // (the last node is the top of the last cell).
  uint32_t offset[3][256];
  uint32_t fraction[256];
  const uint32_t step[3] = {n * n * 4, n * 4, 4};
  for (uint32_t v = 0; v < 256; ++v) {
    // With n = 17, v = 128 gives position 2056: cell 8, fraction 8. v = 255 gives 4096, which the
    // clamp turns into cell 15 with fraction 256.
    const uint32_t position = (v * (n - 1) * 256 + 127) / 255;
    const uint32_t cell = std::min(position >> 8, n - 2);
    fraction[v] = position - cell * 256;
    for (int a = 0; a < 3; ++a) offset[a][v] = cell * step[a];
  }
  for (uint32_t j = 0; j < count; ++j, pixels += 4, out += 4) {
    const uint32_t r = pixels[1], g = pixels[2], b = pixels[3];
    uint32_t f[3] = {fraction[r], fraction[g], fraction[b]};
    uint32_t s[3] = {step[0], step[1], step[2]};
    // The axes by falling fraction: the tetrahedron's corners are reached
    // by stepping along them in that order.
    auto order = [&](int i, int k) {
      if (f[i] < f[k]) {
        std::swap(f[i], f[k]);
        std::swap(s[i], s[k]);
      }
    };
    // Three compare-and-swap steps sort three values, each step moving with its fraction. Ties may
    // stay in either order, since the corner between them gets weight 0.
    order(0, 1);
    order(1, 2);
    order(0, 1);
    const uint8_t *c0 = table + offset[0][r] + offset[1][g] + offset[2][b];
    const uint8_t *c1 = c0 + s[0], *c2 = c1 + s[1], *c3 = c2 + s[2];
    // The weights sum to 256, so the result cannot pass 255: fractions 200, 100, 50 give 56, 100,
    // 50, 50.
    const uint32_t w0 = 256 - f[0], w1 = f[0] - f[1], w2 = f[1] - f[2], w3 = f[2];
    for (int k = 0; k < 4; ++k) {
      out[k] = static_cast<uint8_t>((c0[k] * w0 + c1[k] * w1 + c2[k] * w2 + c3[k] * w3 + 128) >> 8);
    }
  }
}

void CurvesRgbPlain(const uint8_t *pixels, uint32_t count, const uint8_t (*curves)[256], uint8_t *out) {
  // Components sit in bytes 0..2 here, not 1..3. Each byte is read before its place is written, so
  // out may be the same buffer as pixels.
  for (uint32_t j = 0; j < 3 * count; j += 3) {
    out[j] = curves[0][pixels[j]];
    out[j + 1] = curves[1][pixels[j + 1]];
    out[j + 2] = curves[2][pixels[j + 2]];
  }
}

}  // namespace minimal
