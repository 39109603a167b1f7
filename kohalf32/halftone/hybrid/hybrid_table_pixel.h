// hybrid_table_pixel.h: what the color-table kernels do for every pixel
// before any error is diffused: the call's tables, the dithered node of the
// 32 x 32 x 32 table and the neighbor smoothing of its four amounts.
//
// The records are plain data shared by every file of the kernels. The
// functions sit in an unnamed namespace on purpose: the file is compiled
// both for the baseline instruction set and, in the AVX2 file, with -mavx2;
// internal linkage keeps the linker from handing one file's copy to the
// other (an AVX2 copy would then run on a CPU without it).
#ifndef KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_PIXEL_H_
#define KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_PIXEL_H_

#include <cstdint>

namespace kohalf {

inline constexpr int kTableSide = 32;

// The tables of one call. nodeIndex[c * stride] and nodeFraction[c * stride]
// are the grid index of component value c (stride 1 for the call's own
// copy, 2 for the object's interleaved entries).
struct TableView {
  const int16_t *dotThreshold;
  const int16_t *dotValue;
  const int16_t *diffusionThreshold;
  const uint8_t *nodeIndex;
  const uint8_t *nodeFraction;
};

// One diffused ink: its error line (at column 0), carry and activity window.
struct DiffusedInk {
  int16_t *line;
  int32_t carry;
  uint32_t window;  // 5 bits: the last five pixels' amounts were non-zero
};

// What one call reads besides the tables: the regridded table and its node
// size, the limits, the matrix row, and the smoothing state.
struct TableCall {
  const uint8_t *lut;
  int32_t nodeBytes;
  const int32_t *limits;
  int32_t lastMax;  // matrixCells - 1
  const int16_t *matrixRow;
  uint32_t columnMask;  // the matrix value of column x is matrixRow[x & columnMask]
  int32_t pn[3];        // previous nodes; -2: the first pixel is never smoothed
  uint32_t pv;          // previous (smoothed) amounts, ink k in byte k
};

namespace {

template <int kStride>
inline int32_t NodeOf(const TableView &t, uint32_t c, int32_t limit) {
  return t.nodeIndex[c * kStride] + (t.nodeFraction[c * kStride] <= limit ? 1 : 0);
}

inline const uint8_t *TableNode(const TableCall &call, const int32_t n[3]) {
  return call.lut + ((n[0] * kTableSide + n[1]) * kTableSide + n[2]) * call.nodeBytes;
}

// Amounts of a loop pixel in table mode, ink k in byte k: dithered node, then
// smoothing with the previous pixel when every node is within one of its
// predecessor. The four amounts are handled as the four bytes of one word:
// byte k of (p & q) + ((p ^ q) >> 1) is (p[k] + q[k]) >> 1, and of
// (p | q) - ((p ^ q) >> 1) it is (p[k] + q[k] + 1) >> 1 (the mask keeps each
// byte's shifted-out bit from reaching the byte below).
template <int kStride>
inline uint32_t TableAmounts(TableCall &call, const TableView &t, const uint8_t *px, int32_t e) {
  const int32_t db = e & 0xFE;
  const int32_t n[3] = {NodeOf<kStride>(t, px[1], db), NodeOf<kStride>(t, px[2], db),
                        NodeOf<kStride>(t, px[3], db)};
  const uint8_t *node = TableNode(call, n);
  // Branch-free: the neighbor test is unpredictable on textured images.
  const bool near = (static_cast<uint32_t>(n[0] - call.pn[0] + 1) <= 2u) &
                    (static_cast<uint32_t>(n[1] - call.pn[1] + 1) <= 2u) &
                    (static_cast<uint32_t>(n[2] - call.pn[2] + 1) <= 2u);
  const uint32_t q = static_cast<uint32_t>(node[0]) | static_cast<uint32_t>(node[1]) << 8 |
                     static_cast<uint32_t>(node[2]) << 16 | static_cast<uint32_t>(node[3]) << 24;
  const uint32_t p = call.pv;
  const uint32_t halfDiff = ((p ^ q) >> 1) & 0x7F7F7F7Fu;
  const uint32_t smoothed = (e & 1) == 0 ? (p | q) - halfDiff : (p & q) + halfDiff;
  const uint32_t amounts = near ? smoothed : q;
  call.pv = amounts;
  for (int k = 0; k < 3; ++k) call.pn[k] = n[k];
  return amounts;
}

// The four source bytes as amounts, for the no-table mode.
inline uint32_t SourceAmounts(const uint8_t *px) {
  return static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 8 |
         static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[3]) << 24;
}

// Components 1..3 all 255: the pixel is blank.
inline bool BlankPixel(const uint8_t *px) { return px[1] == 255 && px[2] == 255 && px[3] == 255; }

}  // namespace
}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_HYBRID_HYBRID_TABLE_PIXEL_H_
