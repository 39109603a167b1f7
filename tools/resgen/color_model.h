// color_model.h: the RGB-to-ink model from which the default color tables
// are computed.
//
// For an RGB point (each 0..1):
//  1. complement: c = 1 - r, m = 1 - g, y = 1 - b;
//  2. black generation: with the gray component g = min(c, m, y),
//     k = B((g - blackStart) / (1 - blackStart)), 0 below blackStart, where
//     B is a soft ramp: a parabola from t = 0 to t = blackSoft (black
//     enters with zero slope), then a straight line to B(1) = 1, the two
//     joined with the same slope; blackSoft 0 makes B(t) = t;
//  3. under-color removal: underColor * k is taken out of c, m and y;
//  4. ink limit: when c + m + y + k exceeds inkLimit (in full inks),
//     c, m and y are scaled down together until it does not (black kept);
//  5. tone response, per ink: T(x) = x - lighten * x * (1 - x), smooth and
//     monotone for |lighten| <= 1, with T(0) = 0 and T(1) = 1;
//  6. bytes: round(255 * amount).
// On the gray axis every ink then rises with darkness as long as
// underColor * B' / (1 - blackStart) stays at most 1 (B' is at most
// 1 / (1 - blackSoft / 2)) and the ink limit is not reached there
// (3 (1 - underColor) + 1 <= inkLimit). With blackStart 0, blackSoft 0 and
// underColor 1 the model is full gray-component replacement: grays are
// black alone. The separate gray black values and
// gray entries of the format hold black alone, T(g), for the modes that
// print neutrals with black ink only.
#ifndef KOHALF_TOOLS_RESGEN_COLOR_MODEL_H_
#define KOHALF_TOOLS_RESGEN_COLOR_MODEL_H_

#include <cstdint>
#include <vector>

namespace kohalf_resources {

struct InkModel {
  double blackStart = 0.1;
  double blackSoft = 0.5;
  double underColor = 0.58;
  double inkLimit = 2.4;
  double lighten = 0.0;
};

// Cyan, magenta, yellow and black amounts (0..255) for an RGB point (0..255).
void InkForRgb(const InkModel &model, int r, int g, int b, uint8_t ink[4]);

// Black alone for the gray of input level v (0 black .. 255 white).
uint8_t BlackForGray(const InkModel &model, int v);

// Header fields of a color table; the names are those of the format.
struct ColorTableParams {
  int gridCount = 17;
  int lutKind = 1;
  int grayAxisFlag = 50;
  int toneWords[5] = {100, 100, 0, 0, 0};
  int engineWords[4] = {200, 0, 300, 0};
  int dominantCut[3] = {0, 0, 0};
  int hueShift[3] = {0, 0, 0};
  int saturationBoost = 0;
  int floorCut[3] = {0, 0, 0};
  InkModel model;
};

// Axis levels round(255 * i / (count - 1)), halves up. With 25 points these
// are the matrix engine's own levels, so its regrid reproduces the table.
std::vector<uint8_t> EvenLevels(int count);

// A complete color table resource of four channels.
std::vector<uint8_t> BuildColorTable(const ColorTableParams &params);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_COLOR_MODEL_H_
