// planes.h: the dot planes of a printed page (one bit per dot, most
// significant bit first, rows padded to whole bytes), and the proof picture
// made from them.
#ifndef KOHALF_TOOLS_KOHALF_PLANES_H_
#define KOHALF_TOOLS_KOHALF_PLANES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/color/printer_model.h"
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

// How the proof shows a print: the printer model at the job's resolution,
// and whether the paper keeps its own tint (absolute colorimetry) or shows
// as white (media-relative, the default).
struct ProofStyle {
  kohalf_color::PrintResponse response;
  bool paperTint = false;
};
// The style of the built-in printer model at a resolution; false when the
// model has no dot growth for it.
bool DefaultProofStyle(int resolutionX, int resolutionY, bool paperTint, ProofStyle *style,
                       std::string *error);

// sRGB bytes of a print's overprint fractions.
void ProofColor(const ProofStyle &style, const double area[kohalf_color::kOverprints], uint8_t *rgb);

// The color of paper under `count` inks (1: black only; 4: cyan, magenta,
// yellow, black) with the given coverages 0..1, placed independently of
// each other (Demichel's fractions), through the printer model.
void CompositeInks(const ProofStyle &style, const double *coverage, int count, uint8_t *rgb);

// Overprint fractions of the dots in columns x0..x1-1, rows y0..y1-1.
void OverprintAreas(const DotPlanes &planes, int x0, int y0, int x1, int y1,
                    double area[kohalf_color::kOverprints]);

// The printed page as a person would see it: over each proof pixel's cell
// of dots, the fraction of every overprint of the inks (counted from the
// planes), rendered through the printer model, reduced so the proof is at
// most `maxWidth` pixels wide, keeping the page's proportions for the two
// resolutions.
Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth,
                const ProofStyle &style);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PLANES_H_
