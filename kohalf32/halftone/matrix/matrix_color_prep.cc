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

// kPairMinimum: pixelRepeat < 0, each entry from the component-wise minimum
// of two neighbouring source pixels.
template <bool kPairMinimum>
void Prepare(const MatrixHalftoner &h, const BandArgs &args, uint32_t count) {
  const uint32_t n = h.gridCount;
  const uint32_t last = n - 1;
  const uint8_t *gridIndex = h.gridIndex;
  const uint8_t *table = h.lutCopy;
  const MatrixPlane &dither = h.colorDitherMatrix;
  const uint8_t *ditherRow = dither.data + static_cast<size_t>(args.row % dither.height) * dither.width;
  const uint32_t width = dither.width;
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
    const uint32_t t = ditherRow[column];
    const uint32_t i1 = AxisIndex(gridIndex, last, s1, t);
    const uint32_t i2 = AxisIndex(gridIndex, last, s2, t);
    const uint32_t i3 = AxisIndex(gridIndex, last, s3, t);
    std::memcpy(out, table + ((static_cast<size_t>(i1) * n + i2) * n + i3) * 4u, 4);
    out += 4;
    p += stride;
    column += dots;
    if (column >= width) column = 0;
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
