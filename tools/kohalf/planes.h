// planes.h: the dot planes of a printed page (one bit per dot, most
// significant bit first, rows padded to whole bytes), and the proof picture
// made from them.
#ifndef KOHALF_TOOLS_KOHALF_PLANES_H_
#define KOHALF_TOOLS_KOHALF_PLANES_H_

#include <cstdint>
#include <vector>

#include "tools/kohalf/image.h"

namespace kohalf_tools {

struct DotPlanes {
  int width = 0;     // dots per row
  int height = 0;    // rows
  int count = 0;     // planes: 1 (black only) or 4 (cyan, magenta, yellow, black)
  int rowBytes = 0;  // (width + 7) / 8
  std::vector<std::vector<uint8_t>> planes;

  static DotPlanes Make(int width, int height, int count);
  uint8_t *Row(int plane, int y) { return planes[plane].data() + static_cast<size_t>(y) * rowBytes; }
  const uint8_t *Row(int plane, int y) const {
    return planes[plane].data() + static_cast<size_t>(y) * rowBytes;
  }
  bool Dot(int plane, int x, int y) const { return (Row(plane, y)[x >> 3] >> (7 - (x & 7))) & 1; }
  // Dots set in a plane.
  int64_t CountDots(int plane) const;
  // One byte per dot (1 for a dot), for writing a plane as a picture.
  Image PlaneImage(int plane) const;
};

// The color of paper under `count` inks (1: black only; 4: cyan, magenta,
// yellow, black) with the given coverages 0..1, each ink a filter over white.
void CompositeInks(const double *coverage, int count, uint8_t *rgb);

// The printed page as a person would see it: the dots of every ink
// composited (each ink's coverage over a cell of dots, inks multiplied as
// filters over white paper) and reduced so the proof is at most `maxWidth`
// pixels wide, keeping the page's proportions for the two resolutions.
Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PLANES_H_
