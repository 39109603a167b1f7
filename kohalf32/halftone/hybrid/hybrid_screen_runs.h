// hybrid_screen_runs.h: vector runs of the color screening kernels, sixteen
// loop pixels at a time, and the per-call tables they read. The runs live in
// hybrid_screen_runs_avx2.cc, built with the AVX2 form; the AVX2 form of the
// row loops of hybrid_screen_kernels.cc calls them, and goes on pixel by
// pixel wherever a run stops.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_SCREEN_RUNS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_SCREEN_RUNS_H_

#include <cstdint>

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace kohalf {

// Made once per band call from the object's tables.
struct ScreenRunTables {
  // Grid index widened: ((fraction ^ 0x80) << 24) | index, so that one
  // signed compare against ((db ^ 0x80) << 24) | 0xFFFFFF tells fraction > db.
  alignas(32) int32_t grid[256];
  alignas(32) int32_t threshold[256];  // dotThreshold widened
  // Two-level member, by component-bit pattern 4 b1 + 2 b2 + b3: a pixel of
  // matrix value T gets ink 3 when T < below3, ink 1 when T > above1, ink 2
  // when T > above2, ink 0 when above0 < T < below0 (the screening rules
  // with U = lastMax - T solved for T; a blank pattern makes every test fail).
  alignas(32) int32_t below3[8];
  alignas(32) int32_t above1[8];
  alignas(32) int32_t above2[8];
  alignas(32) int32_t above0[8];
  alignas(32) int32_t below0[8];
  // Matrix value of column x at column[x & periodMask], and the fifteen
  // columns after it follow it: the masked column index depends on x modulo
  // the power of two at or above the matrix width (256 at most).
  alignas(32) int16_t column[256 + 16];
  // With `rising` (dotThreshold never falls as the level rises): for the
  // same columns, the first level whose threshold lies above U = lastMax - T,
  // minus 1 (U < dotThreshold[a] exactly when a > levelAboveU).
  alignas(32) int16_t levelAboveU[256 + 16];
  bool rising;
  uint32_t periodMask;
  const uint8_t *lut;
  int32_t nodeBytes;  // at most 1023, so that 32 * nodeBytes is a 16-bit weight
  int32_t lastMax;    // matrixCells - 1
};

// What a run carries in and hands back: the source and column of the next
// loop pixel (the even pixel of a pair), the smoothing state and the planes.
struct ScreenRunState {
  const uint8_t *source;
  uint32_t x;
  // Previous table nodes n1 << 16 | n2 << 8 | n3; 0xFEFEFE (-2 each) when
  // no pixel was evaluated yet.
  uint32_t nodes;
  // Previous amounts of inks 0, 1, 3 as a0 | a1 << 10 | a3 << 20; bits 8, 9,
  // 18 and 19 are undefined.
  uint32_t amounts;
  uint8_t *plane[4];
  uint32_t acc[4];  // each plane's pending byte, its first `phase` bits set
  uint32_t phase;   // bits already in the pending byte (0..7)
};

// Color screening kernel, table mode, two source pixels per pair: screens
// blocks of sixteen loop pixels while no pixel of the block is blank (the odd
// pixel of a pair that does not differ takes the even pixel's evaluation),
// or all sixteen are blank; returns the pixels done (a multiple of 16, at
// most `pixels`).
uint32_t ScreenTableRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels);

// The same with one source pixel per pair (pixelRepeat 1): every block of
// sixteen loop pixels whose eight source pixels are not blank, or are all
// blank.
uint32_t ScreenDoubledRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels);

// Loop pixels of one stretch of the table mode (at most).
inline constexpr uint32_t kScreenStretch = 256;

// The same for the diffusion member, one stretch at most: inks 0, 2 and 3
// are screened, plane 1 is left as it is and ink 1's amount of each pixel
// goes to `level1` for the caller's diffusion step.
uint32_t ScreenDiffusionStretchAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                                    int32_t level1[kScreenStretch]);

// The no-table mode (inputFormat 4; the amounts are the source bytes, a
// pair differs in any of its four bytes), as the table-mode run and the
// diffusion stretch above.
uint32_t ScreenNoTableRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels);
uint32_t ScreenNoTableDiffusionStretchAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                                           int32_t level1[kScreenStretch]);

// Two-level color kernel: every block of sixteen loop pixels; `doubled`
// when one source pixel serves a pair.
uint32_t ScreenTwoLevelRunAvx2(const ScreenRunTables &tables, ScreenRunState &run, uint32_t pixels,
                               bool doubled);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_SCREEN_RUNS_H_
