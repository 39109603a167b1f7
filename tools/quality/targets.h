// targets.h: the targets `kohalf measure` prints, drawn in memory at a dot
// resolution (one pixel per dot; at 1440x720 a pixel is 1/1440 inch wide
// and 1/720 inch tall, so a square patch is twice as many pixels across).
// Sizes are in inches, so every resolution prints the same paper size.
//
//   gray_ramp     gray, 6 x 0.75 inch: column x of w has the code
//                 round(255 (1 - x / (w - 1))), white on the left to black
//   gray_patches  gray, a grid of 6 x 3 one-inch cells; patch i (0..16) in
//                 column i % 6, row i / 6, code round(255 (1 - i / 16)),
//                 i.e. 255, 239, ..., 16, 0; the last cell is white
//   ink_patches   RGB, 9 x 4 one-inch cells: rows of pure cyan (255-a, 255,
//                 255), magenta (255, 255-a, 255), yellow (255, 255, 255-a)
//                 and gray (255-a three times), a = round(255 i / 8)
//   flat_color    RGB, five one-inch patches side by side: mid gray (128,
//                 128, 128), a light background tone (200, 190, 170), and a
//                 shaded picture background's sky (140, 179, 235), pale
//                 turn (182, 186, 191) and warm foot (224, 194, 148)
//
// The intended coverage of a patch's ink is 1 - code / 255 of its channel
// (for gray, of any channel): the plain reading of the codes, against
// which a color-managed job shows its own tone curve.
#ifndef KOHALF_TOOLS_QUALITY_TARGETS_H_
#define KOHALF_TOOLS_QUALITY_TARGETS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/quality/eye_filter.h"

namespace kohalf_quality {

struct TargetPatch {
  Rect box;
  uint8_t rgb[3] = {255, 255, 255};
  char row = 'K';         // C, M, Y or K (gray): the ink the patch's row steps
  double intended = 0;    // 1 - code / 255 of that ink
  std::string label;      // "cyan 4/8", "code 128", "mid gray", ...
};

struct Target {
  std::string name;
  bool color = false;     // printed in color (RGB); otherwise black only
  bool ramp = false;      // a ramp (figures along x) rather than flat patches
  bool toneRows = false;  // the patches step one ink per row (tone curves)
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;      // RGB (color) or gray, rows top to bottom
  std::vector<TargetPatch> patches;
  Rect rampBox;                     // the ramp's band (ramp targets)
};

// The four targets above, in that order.
std::vector<Target> MakeTargets(Resolution dpi);

}  // namespace kohalf_quality

#endif  // KOHALF_TOOLS_QUALITY_TARGETS_H_
