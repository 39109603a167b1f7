// hybrid_single_kernels.h: what the single-plane screening kernel's forms
// share: the first dotting level of every matrix column of a row, and the
// AVX2 form's loop over it (hybrid_single_kernels_avx2.cc).
//
// With thresholds that never fall as the level rises, "m < threshold[c]"
// holds exactly when c is at least the first level whose threshold lies
// above m. The row's columns then become one byte each, and a whole row
// segment is screened by comparing its source bytes against them, lane by
// lane, the way an ordered dither compares against a byte matrix.
//
// The AVX2 file includes nothing but this header: its code must not be
// shared, through inline functions of other headers, with plain code.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_SINGLE_KERNELS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_SINGLE_KERNELS_H_

#include <cstdint>

namespace kohalf {

// Entries past the period, so that the 32 columns from any column x mod
// period on are contiguous.
inline constexpr uint32_t kColumnLevelsSpan = 32;

// The column levels of one matrix row over one period P (the power of two
// above the column mask, at most 256) and kColumnLevelsSpan columns more.
struct ColumnLevels {
  alignas(32) uint8_t level[256 + kColumnLevelsSpan];    // the first level, 255 where none is
  alignas(32) uint8_t allowed[256 + kColumnLevelsSpan];  // 0xFF, or 0 where no level dots
  uint32_t period;
  bool everyColumnDots;  // no `allowed` entry is 0
};

// The AVX2 form's thresholds of a call: dotThreshold[c] (method 3) or
// dotThreshold[c > 128 ? 255 : 0] (method 0), a threshold of 0 (no dot) as
// INT16_MIN, into `threshold`; returns whether they never fall as the level
// rises.
bool ScreenThresholdsAvx2(const int16_t *dotThreshold, bool method3, int16_t threshold[256]);

// The AVX2 form's column levels of matrix row `row` (column x at
// row[x & columnMask]) from the rising thresholds `threshold` (a threshold
// of 0, no dot, as INT16_MIN): for each column a search of sixteen blocks
// of sixteen thresholds by their last ones, then of its block, each one
// compare of sixteen 16-bit lanes.
void BuildColumnLevelsAvx2(ColumnLevels &levels, const int16_t *row, uint32_t columnMask,
                           const int16_t threshold[256]);

// Screens `count` pixels (a multiple of 32) of one source byte each, from
// column x, into count / 8 whole bytes at `plane`, most significant bit
// first.
void ScreenLevelsAvx2(const ColumnLevels &levels, const uint8_t *source, uint32_t x, uint32_t count,
                      uint8_t *plane);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_SINGLE_KERNELS_H_
