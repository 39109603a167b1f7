// hybrid_diffusion_rows.h: the single-plane diffusion row as prepared
// tables for the vector form of the kernel: a per-call entry for every
// (variant bit, source byte), a per-call entry for every matrix column, and
// the constant weight rows of each filter set.
//
// The vector form splits every filter into its forward taps (cells right of
// x, read again by the next pixels of the row: the serial part) and its
// backward part (cells left of x, the center and the carry: only read by the
// next row). The serial loop records r, the filter code and, in the fine
// set, a running sum of the half residuals of its tier-5 dots; the backward
// part is then summed sixteen cells at a time from those records. Cell sums
// wrap at 16 bits, so the order of the additions does not change a bit.
//
// The vector form's file includes nothing but this header: its code must not
// be shared, through inline functions of other headers, with plain code.
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_DIFFUSION_ROWS_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_DIFFUSION_ROWS_H_

#include <cstdint>

#include "kohalf32/entry/status.h"

namespace kohalf {

struct BandArgs;
struct HybridHalftoner;
struct MatrixRow;

// Codes of the filters of a set (with the variant bit where the filter has
// variant cells or a variant center). Code 0 is the empty filter of a
// level-0 pixel: no taps, and it drops the carry into its cell. In the fine
// set code 8, and only it, is the tier-5 dot filter (code bit 3).
inline constexpr int kDiffusionCodeCount = 16;
inline constexpr int kDiffusionFineHalfCode = 8;

// Recorded form of a code: low byte the code, high byte 0x80 (so that a byte
// shuffle of a weight table by the record gives the 16-bit weight), bits 21
// and up the code again (bits 16.. are then the byte offset of its forward
// row). Code 8 thereby sets bit 24.
constexpr uint32_t DiffusionCodeRecord(uint32_t code) { return 0x8000u | code | code << 21; }

// Widest reach of the weights of r left of x (the center and the carry
// aside) in each set: the backward rows beyond it are zero.
inline constexpr int32_t kDiffusionReachStandard = 15;
inline constexpr int32_t kDiffusionReachFine = 14;
inline constexpr int32_t kDiffusionReachTall = 10;

// Fields of the entry of one (variant bit, source byte), each an array of
// 512 words indexed 256 * b + c.
enum DiffusionEntryField : int32_t {
  kEntryLevel,      // v = levelCurve[c]
  kEntryLastNoDot,  // diffusionThreshold[v] - 1; for v 0 a value no sum exceeds
  kEntryDotValue,   // dotValue[v]
  // The share of cell x + 1, shifted up 16 bits so that the 16-bit wrap is
  // the 32-bit one: w1NoDot * a, plus w1Step * a + kdDot after a dot
  // (w1Step = w1Dot - w1NoDot, kdDot = -(w1Dot * dotValue), both << 16).
  kEntryW1NoDot,
  kEntryW1Step,
  kEntryKdDot,
  kEntryCodeNoDot,  // DiffusionCodeRecord of the no-dot filter
  kEntryCodeFlip,   // its XOR with the record of the dot filter
  kEntryHalfDot,    // -1 where the dot filter is the fine set's tier-5 one, else 0
  kEntryFieldCount
};

// Constant per filter set.
struct DiffusionWeights {
  alignas(32) int16_t forward[kDiffusionCodeCount][16];  // [code][k]: weight of r at offset k + 3
  int16_t second[kDiffusionCodeCount];  // weight of r at offset 2
  int16_t next[kDiffusionCodeCount];    // weight of r at offset 1
  // [d + 1][code], the 16 bytes twice: d -1 the carry, d 0 the center,
  // d >= 1 the weight of r at offset -d. Half weights are not in these rows.
  uint8_t backward[24][32];
};

enum class DiffusionSet : int32_t { kStandard, kFine, kTall };
enum class DiffusionStep : int32_t { kSingle, kDoubled, kPaired };

// The tables the serial loop reads, in one block (one base address).
struct DiffusionTables {
  alignas(32) int16_t forward[kDiffusionCodeCount][16];  // the set's forward rows
  uint32_t second[kDiffusionCodeCount][8];  // [code][0]: weight at offset 2 << 16 (rows' stride)
  // Matrix columns: [k] for column x at k = x AND (period - 1), then 16
  // more (k AND columnMask): the byte offset in this block of the entries
  // of its b (b = 1 for an even value) and its modulation m.
  alignas(32) uint16_t columnEntries[256 + 16];
  alignas(32) int32_t columnModulation[256 + 16];
  uint32_t entry[kEntryFieldCount][512];
};
static_assert(sizeof(DiffusionTables) + 4 * 512 < 65536, "entry offsets are 16-bit");

// Fields of the filters of one (b, tier), as the entries take them.
enum DiffusionFilterField : int32_t {
  kFilterW1NoDot,
  kFilterW1Step,
  kFilterCodeNoDot,
  kFilterCodeFlip,
  kFilterW1Dot,  // weight of r at offset 1 of the dot filter (not shifted)
  kFilterHalfDot,
  kFilterFieldCount
};

// A threshold no accumulated level reaches (|a| stays below 2^11).
inline constexpr int32_t kDiffusionNeverDots = 1 << 20;

// One call of the kernel, prepared. The vector form fills the entries of
// `tables` from the level tables and the filter fields.
struct DiffusionRowCall {
  DiffusionTables *tables;
  const int16_t *curve;
  const int16_t *diffusionThreshold;
  const int16_t *dotValue;
  int32_t limits[3];  // L0, L1, L2
  int32_t l3[2];      // the tier-4 limit for b = 0 and 1
  uint32_t filters[2][kFilterFieldCount][8];  // [b][field][tier], tier 0 for a level of 0
  uint32_t period;  // a power of two above the column mask
  const DiffusionWeights *weights;
  DiffusionSet set;
  DiffusionStep step;
  int16_t *line;  // cell of column 0
  const uint8_t *source;
  uint8_t *destination;
  int32_t bitOffset;
  uint32_t pixelCount;
  uint32_t startX;
};

// The vector form's row loops (hybrid_diffusion_rows_avx2.cc, built with
// the AVX2 form), one per set and step, at [set][step]: each fills the
// entries of call.tables, then diffuses the row. Plain functions behind
// pointers, so that no code of that file is shared with plain code.
using DiffusionRowLoop = void (*)(const DiffusionRowCall &call);
extern const DiffusionRowLoop kDiffusionRowLoopsAvx2[3][3];

// Prepares the tables of one accepted call (row reset done) and runs the
// vector form, which must be built and run here.
template <DiffusionSet kSet, DiffusionStep kStep>
void DiffuseRowVector(HybridHalftoner &h, const BandArgs &args, const MatrixRow &matrix);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_DIFFUSION_ROWS_H_
