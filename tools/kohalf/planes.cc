// planes.cc: dot planes and the proof picture.
#include "tools/kohalf/planes.h"

#include <algorithm>
#include <bit>

namespace kohalf_tools {
namespace {

// The color each ink gives on white paper (sRGB), in plane order.
constexpr uint8_t kInkColors[4][3] = {
    {0, 160, 227},   // cyan
    {228, 0, 124},   // magenta
    {255, 236, 0},   // yellow
    {30, 28, 30},    // black
};

}  // namespace

// Packs eight dots to a byte with the leftmost dot in the highest bit, and rounds rows up to whole
// bytes: a width of 10 takes 2. The planes start zeroed, meaning no dots.
DotPlanes DotPlanes::Make(int width, int height, int count) {
  DotPlanes p;
  p.width = width;
  p.height = height;
  p.count = count;
  p.rowBytes = (width + 7) / 8;
  p.planes.assign(count, std::vector<uint8_t>(static_cast<size_t>(p.rowBytes) * height, 0));
  return p;
}

// Inks multiply: each one scales the light left by the inks before it. Half coverage of yellow
// alone leaves 0.5 of the blue component, stored as 127.5 + 0.5 = 128. `count` may not exceed the
// four rows of kInkColors.
void CompositeInks(const double *coverage, int count, uint8_t *rgb) {
  double color[3] = {1, 1, 1};
  for (int k = 0; k < count; ++k) {
    // A single plane is black, which sits at index 3.
    const int ink = count == 1 ? 3 : k;
    for (int c = 0; c < 3; ++c) color[c] *= 1 - coverage[k] + coverage[k] * kInkColors[ink][c] / 255.0;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(color[c] * 255 + 0.5);
}

int64_t DotPlanes::CountDots(int plane) const {
  int64_t dots = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = Row(plane, y);
    for (int b = 0; b < rowBytes; ++b) {
      uint8_t byte = row[b];
      // Masks the padding bits of the last byte. At width 10, 10 & 7 is 2 and the mask becomes
      // 0xC0, keeping two dots.
      if (b == rowBytes - 1 && (width & 7) != 0) byte &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
      dots += std::popcount(byte);
    }
  }
  return dots;
}

Image DotPlanes::PlaneImage(int plane) const {
  Image image = Image::Make(width, height, 1);
  for (int y = 0; y < height; ++y) {
    uint8_t *out = image.Row(y);
    // The samples are 0 or 1, not 0 or 255.
    for (int x = 0; x < width; ++x) out[x] = Dot(plane, x, y) ? 1 : 0;
  }
  return image;
}

Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth) {
  // Cell of fx by fy dots per proof pixel, square on paper.
  const int dpi = std::min(resolutionX, resolutionY);
  // At 1440x720 the units are 2 and 1, so a cell covers equal distances both ways.
  const int unitX = resolutionX / dpi, unitY = resolutionY / dpi;
  // The smallest scale that fits is taken: 11906 dots with unitX 2 and maxWidth 1000 stops at
  // scale 6, giving 992 columns.
  int scale = 1;
  while (planes.width / (unitX * scale) > maxWidth) ++scale;
  const int fx = unitX * scale, fy = unitY * scale;
  // Division rounds down, so dots beyond the last whole cell are left out of the proof.
  const int width = std::max(1, planes.width / fx), height = std::max(1, planes.height / fy);
  Image proof = Image::Make(width, height, 3, 255);
  // Each byte of a row splits into runs of bits that fall in one proof
  // column: (column, mask) pairs, found once for the whole page.
  struct Piece {
    int32_t column;
    uint8_t mask;
  };
  std::vector<Piece> pieces;
  std::vector<int32_t> firstPiece(planes.rowBytes + 1, 0);
  const int usedDots = width * fx;
  // With fx 3, byte 0 splits into column 0 mask 0xE0, column 1 mask 0x1C and column 2 mask 0x03;
  // column 2 goes on in byte 1 with mask 0x80.
  for (int b = 0; b < planes.rowBytes; ++b) {
    firstPiece[b] = static_cast<int32_t>(pieces.size());
    for (int bit = 0; bit < 8; ++bit) {
      const int x = 8 * b + bit;
      if (x >= usedDots) break;
      const int32_t column = x / fx;
      // The size test starts a new piece at each byte, and also keeps back() from being called on
      // an empty vector.
      if (pieces.size() == static_cast<size_t>(firstPiece[b]) || pieces.back().column != column) {
        pieces.push_back({column, 0});
      }
      pieces.back().mask |= static_cast<uint8_t>(0x80 >> bit);
    }
  }
  // The end marker lets the loop below use firstPiece[b + 1] for the last byte too.
  firstPiece[planes.rowBytes] = static_cast<int32_t>(pieces.size());
  std::vector<int32_t> counts(static_cast<size_t>(width) * planes.count);
  for (int py = 0; py < height; ++py) {
    std::fill(counts.begin(), counts.end(), 0);
    // The limit matters when the page is shorter than one cell, where height was raised to 1.
    for (int y = py * fy; y < std::min(planes.height, (py + 1) * fy); ++y) {
      for (int k = 0; k < planes.count; ++k) {
        const uint8_t *row = planes.Row(k, y);
        for (int b = 0; b < planes.rowBytes; ++b) {
          if (row[b] == 0) continue;
          for (int32_t i = firstPiece[b]; i < firstPiece[b + 1]; ++i) {
            counts[static_cast<size_t>(pieces[i].column) * planes.count + k] += std::popcount(
                static_cast<uint8_t>(row[b] & pieces[i].mask));
          }
        }
      }
    }
    uint8_t *out = proof.Row(py);
    for (int px = 0; px < width; ++px) {
      double coverage[4];
      for (int k = 0; k < planes.count; ++k) {
        // Divides by the full cell: 18 dots in a 12 by 6 cell give 0.25.
        coverage[k] = counts[static_cast<size_t>(px) * planes.count + k] / double(fx * fy);
      }
      CompositeInks(coverage, planes.count, out + 3 * px);
    }
  }
  return proof;
}

}  // namespace kohalf_tools
