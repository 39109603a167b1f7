// matrix_color_prep.cc: color preparation on the 25-point table.
//
// Each component v is inverted (u = 255 - v) and looked up in gridIndex,
// which gives the grid interval of u and u's position in it; the node is
// the upper end of the interval when that position reaches the pixel's
// color-dither threshold, else the lower end. The axis index counts back
// from the last node, so node 0 of the inverted value is the table's last
// point. The four ink bytes of the chosen table node are the entry.
#include "kohalf32/halftone/matrix/matrix_color_prep.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kohalf {
namespace {

// The axis index of component v for dither threshold t. With t 0 and v 0
// the node would be one past the last (cell 24 of u = 255 rounded up); it
// is clamped to the last node.
inline uint32_t AxisIndex(const uint8_t *gridIndex, uint32_t last, uint32_t v, uint32_t t) {
  const uint8_t *pair = gridIndex + 2u * (255u - v);
  uint32_t node = pair[0] + (pair[1] >= t ? 1u : 0u);
  if (node > last) node = last;
  return last - node;
}

// AxisIndex of every component value, for both outcomes of the threshold
// test, already multiplied into byte offsets of the table along each axis:
// per pixel only the test and three look-ups remain. Built once per call.
struct PrepTables {
  uint8_t position[256];         // pair[1] of 255 - v, compared with t
  uint32_t offset[3][2][256];    // [axis][position >= t][v]
};

void BuildPrepTables(PrepTables &tables, const uint8_t *gridIndex, uint32_t n) {
  const uint32_t last = n - 1;
  const uint32_t step[3] = {n * n * 4u, n * 4u, 4u};
  for (uint32_t v = 0; v < 256; ++v) {
    tables.position[v] = gridIndex[2u * (255u - v) + 1];
    // t 0 passes every test, t 256 none (a position is at most 255).
    const uint32_t low = AxisIndex(gridIndex, last, v, 256), high = AxisIndex(gridIndex, last, v, 0);
    for (int k = 0; k < 3; ++k) {
      tables.offset[k][0][v] = low * step[k];
      tables.offset[k][1][v] = high * step[k];
    }
  }
}

// With a color-dither row of at most kColumnTableWidth columns, the test
// is taken out of the loop: for every column and axis, the byte offset of
// every component value under that column's threshold (16 bits: the table
// has at most 25 points a side, so an offset stays below 65536). Per pixel
// three look-ups and two additions remain.
constexpr uint32_t kColumnTableWidth = 16;
struct ColumnTables {
  uint16_t offset[kColumnTableWidth][3][256];  // [column][axis][v]
};

// Eight 16-bit lanes (SSE2 on x86-64, scalar code elsewhere); kept inside
// the one function that uses them.
typedef uint16_t Words8 __attribute__((vector_size(16)));

bool BuildColumnTables(ColumnTables &columns, const PrepTables &tables, const uint8_t *ditherRow,
                       uint32_t width, uint32_t n) {
  if (width > kColumnTableWidth || n * n * n * 4u > 65536u) return false;
  uint16_t outcome[3][2][256];
  for (int k = 0; k < 3; ++k) {
    for (int o = 0; o < 2; ++o) {
      for (uint32_t v = 0; v < 256; ++v) outcome[k][o][v] = static_cast<uint16_t>(tables.offset[k][o][v]);
    }
  }
  for (uint32_t column = 0; column < width; ++column) {
    const Words8 t = Words8{} + static_cast<uint16_t>(ditherRow[column]);
    for (uint32_t v = 0; v < 256; v += 8) {
      uint8_t bytes[8];
      std::memcpy(bytes, tables.position + v, 8);
      const Words8 position = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]};
      const auto upper = reinterpret_cast<Words8>(position >= t);
      for (int k = 0; k < 3; ++k) {
        Words8 low, high;
        std::memcpy(&low, outcome[k][0] + v, 16);
        std::memcpy(&high, outcome[k][1] + v, 16);
        const Words8 chosen = (high & upper) | (low & ~upper);
        std::memcpy(columns.offset[column][k] + v, &chosen, 16);
      }
    }
  }
  return true;
}

// kPairMinimum: pixelRepeat < 0, each entry from the component-wise minimum
// of two neighbouring source pixels. kColumns: the offsets come from the
// column tables.
template <bool kPairMinimum, bool kColumns>
void PrepareRow(const MatrixHalftoner &h, const BandArgs &args, uint32_t count, const PrepTables &tables,
                const ColumnTables &columns, const uint8_t *ditherRow) {
  const uint8_t *table = h.lutCopy;
  const uint32_t width = h.colorDitherMatrix.width;
  const uint32_t dots = MatrixDotsPerPixel(h.params.pixelRepeat);
  // The column offset is taken as an unsigned 16-bit value (-1 is 65535)
  // and added to startX at full width.
  const uint32_t columnOffset = static_cast<uint16_t>(h.selection->ditherColumnOffset);
  uint32_t column = (args.startX + columnOffset) % width;
  const size_t stride = static_cast<size_t>(h.pixelStride);
  const size_t offset0 = static_cast<size_t>(h.channelOffset[0]);
  const size_t offset1 = static_cast<size_t>(h.channelOffset[1]);
  const size_t offset2 = static_cast<size_t>(h.channelOffset[2]);

  const uint8_t *p = args.source;
  uint8_t *out = h.bandBuffer;
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t s1 = p[offset0];
    uint32_t s2 = p[offset1];
    uint32_t s3 = p[offset2];
    if constexpr (kPairMinimum) {
      p += stride;
      s1 = std::min<uint32_t>(s1, p[offset0]);
      s2 = std::min<uint32_t>(s2, p[offset1]);
      s3 = std::min<uint32_t>(s3, p[offset2]);
    }
    uint32_t o1, o2, o3;
    if constexpr (kColumns) {
      const uint16_t (*offsets)[256] = columns.offset[column];
      o1 = offsets[0][s1];
      o2 = offsets[1][s2];
      o3 = offsets[2][s3];
    } else {
      const uint32_t t = ditherRow[column];
      o1 = tables.offset[0][tables.position[s1] >= t][s1];
      o2 = tables.offset[1][tables.position[s2] >= t][s2];
      o3 = tables.offset[2][tables.position[s3] >= t][s3];
    }
    std::memcpy(out, table + (static_cast<size_t>(o1) + o2 + o3), 4);
    out += 4;
    p += stride;
    column += dots;
    if (column >= width) column = 0;
  }
}

template <bool kPairMinimum>
void Prepare(const MatrixHalftoner &h, const BandArgs &args, uint32_t count) {
  PrepTables tables;
  BuildPrepTables(tables, h.gridIndex, h.gridCount);
  const MatrixPlane &dither = h.colorDitherMatrix;
  const uint8_t *ditherRow = dither.data + static_cast<size_t>(args.row % dither.height) * dither.width;
  ColumnTables columns;
  // The column tables cost 768 entries a column: worth it from about 90
  // entries a column on.
  if (count >= 128 * dither.width && BuildColumnTables(columns, tables, ditherRow, dither.width, h.gridCount)) {
    PrepareRow<kPairMinimum, true>(h, args, count, tables, columns, ditherRow);
  } else {
    PrepareRow<kPairMinimum, false>(h, args, count, tables, columns, ditherRow);
  }
}

}  // namespace

void MatrixPrepareColors(const MatrixHalftoner &h, const BandArgs &args) {
  const uint32_t count = MatrixSourceCount(h.params.pixelRepeat, args.pixelCount);
  if (count == 0) return;
  if (h.params.pixelRepeat < 0) {
    Prepare<true>(h, args, count);
  } else {
    Prepare<false>(h, args, count);
  }
}

}  // namespace kohalf
