// minimal_kernels.h: the smallest kernels of each shape the module's
// benchmarks measure, written as plainly as the shape allows, so that a
// module figure can be read beside a figure of the same work with nothing
// else in it. The halftoning kernels take whole rows from column 0 of a
// 16 x 16 matrix row (`row16`), first dot in the top bit; a dot falls where
// the amount reaches the threshold (amount >= t). The color kernels
// translate pixels as the module's color translation and preview do.
//
// Every kernel has a plain form; the screening shapes have an AVX2 form
// too (built only where the compiler has the flag; Avx2Built() says
// whether it is, Avx2Runs() whether this CPU runs it).
#ifndef KOHALF_BENCH_MINIMAL_MINIMAL_KERNELS_H_
#define KOHALF_BENCH_MINIMAL_MINIMAL_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace minimal {

bool Avx2Built();
bool Avx2Runs();

// Ordered dither of `width` gray levels into one plane.
void DitherGrayPlain(const uint8_t *level, uint32_t width, const uint8_t *row16, uint8_t *plane);
void DitherGrayAvx2(const uint8_t *level, uint32_t width, const uint8_t *row16, uint8_t *plane);

// Ordered dither of `width` ink entries (C, M, Y, K bytes) into four planes
// `stride` bytes apart.
void DitherInksPlain(const uint8_t *inks, uint32_t width, const uint8_t *row16, uint8_t *planes,
                     size_t stride);
void DitherInksAvx2(const uint8_t *inks, uint32_t width, const uint8_t *row16, uint8_t *planes,
                    size_t stride);

// Four-ink screening from 4-byte pixels (R, G, B in bytes 1..3) through a
// 32 x 32 x 32 table of ink entries, nearest node (each component's top
// five bits), into four planes `stride` bytes apart.
inline constexpr size_t kTableEntries = 32 * 32 * 32;
void ScreenRgbPlain(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                    uint8_t *planes, size_t stride);
void ScreenRgbAvx2(const uint8_t *pixels, uint32_t width, const uint8_t *table, const uint8_t *row16,
                   uint8_t *planes, size_t stride);

// Serial error diffusion of `width` gray levels along one line of 16-bit
// error cells (in 32nds of a level) into one plane: one fixed filter of
// `left` + `right` taps for every pixel, the widths of the widest filter of
// each of the module's filter sets. `cells` has kDiffusionMargin spare cells
// either side of the line.
inline constexpr int kDiffusionMargin = 32;
enum class FilterWidth { kFine, kStandard, kTall };
void DiffuseGrayPlain(FilterWidth width, const uint8_t *level, uint32_t count, const uint8_t *row16,
                      int16_t *cells, uint8_t *plane);

// Tetrahedral interpolation of 4-byte pixels (R, G, B in bytes 1..3)
// through an n x n x n table of four-byte entries on evenly spaced axes,
// weights out of 255, into four-byte entries.
void InterpolateRgbPlain(const uint8_t *pixels, uint32_t count, const uint8_t *table, uint32_t n,
                         uint8_t *out);

// Three tone curves, one look-up per component of 3-byte pixels.
void CurvesRgbPlain(const uint8_t *pixels, uint32_t count, const uint8_t (*curves)[256], uint8_t *out);

}  // namespace minimal

#endif  // KOHALF_BENCH_MINIMAL_MINIMAL_KERNELS_H_
