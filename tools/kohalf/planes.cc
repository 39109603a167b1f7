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

// Dots among `count` bits of `row` from bit `start`.
int32_t CountBits(const uint8_t *row, int start, int count) {
  int32_t dots = 0;
  int bit = start;
  const int end = start + count;
  while (bit < end && (bit & 7) != 0) {
    dots += (row[bit >> 3] >> (7 - (bit & 7))) & 1;
    ++bit;
  }
  for (; bit + 8 <= end; bit += 8) dots += std::popcount(row[bit >> 3]);
  for (; bit < end; ++bit) dots += (row[bit >> 3] >> (7 - (bit & 7))) & 1;
  return dots;
}

}  // namespace

DotPlanes DotPlanes::Make(int width, int height, int count) {
  DotPlanes p;
  p.width = width;
  p.height = height;
  p.count = count;
  p.rowBytes = (width + 7) / 8;
  p.planes.assign(count, std::vector<uint8_t>(static_cast<size_t>(p.rowBytes) * height, 0));
  return p;
}

void CompositeInks(const double *coverage, int count, uint8_t *rgb) {
  double color[3] = {1, 1, 1};
  for (int k = 0; k < count; ++k) {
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
    for (int x = 0; x < width; ++x) out[x] = Dot(plane, x, y) ? 1 : 0;
  }
  return image;
}

Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth) {
  // Cell of fx by fy dots per proof pixel, square on paper.
  const int dpi = std::min(resolutionX, resolutionY);
  const int unitX = resolutionX / dpi, unitY = resolutionY / dpi;
  int scale = 1;
  while (planes.width / (unitX * scale) > maxWidth) ++scale;
  const int fx = unitX * scale, fy = unitY * scale;
  const int width = std::max(1, planes.width / fx), height = std::max(1, planes.height / fy);
  Image proof = Image::Make(width, height, 3, 255);
  std::vector<int32_t> counts(static_cast<size_t>(width) * planes.count);
  for (int py = 0; py < height; ++py) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = py * fy; y < std::min(planes.height, (py + 1) * fy); ++y) {
      for (int k = 0; k < planes.count; ++k) {
        const uint8_t *row = planes.Row(k, y);
        for (int px = 0; px < width; ++px) {
          counts[static_cast<size_t>(px) * planes.count + k] += CountBits(row, px * fx, fx);
        }
      }
    }
    uint8_t *out = proof.Row(py);
    for (int px = 0; px < width; ++px) {
      double coverage[4];
      for (int k = 0; k < planes.count; ++k) {
        coverage[k] = counts[static_cast<size_t>(px) * planes.count + k] / double(fx * fy);
      }
      CompositeInks(coverage, planes.count, out + 3 * px);
    }
  }
  return proof;
}

}  // namespace kohalf_tools
