// test_chart.cc: drawing the built-in test chart.
#include "tools/kohalf/test_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kohalf_tools {
namespace {

// Paints a fixed chart into one RGB image, with each painter keeping to its own band of rows:
// ramps in 0 to 135, the hue sweep in 136 to 231, patches in 232 to 359, and gratings, rings and
// edges from 360 down. DrawTestChart makes the image and passes it to the painters in turn. Pixels
// are stored through Put, which checks no bounds, so the row numbers rely on the chart's 768 by
// 512 size.
struct Rgb {
  uint8_t r, g, b;
};

void Put(Image &image, int x, int y, Rgb c) {
  uint8_t *p = image.Row(y) + 3 * x;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// Clamps before the cast, which could not hold a value outside 0 to 255.
uint8_t Level(double v) {
  return static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : std::lround(v)));
}

// Fully saturated hue h in [0, 6).
Rgb Hue(double h) {
  const double f = h - std::floor(h);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h) % 6) {
    case 0: r = 1; g = f; break;
    case 1: r = 1 - f; g = 1; break;
    case 2: g = 1; b = f; break;
    case 3: g = 1 - f; b = 1; break;
    case 4: r = f; b = 1; break;
    default: r = 1; b = 1 - f; break;
  }
  return {Level(255 * r), Level(255 * g), Level(255 * b)};
}

Rgb Mix(Rgb a, Rgb b, double t) {
  return {Level(a.r + (b.r - a.r) * t), Level(a.g + (b.g - a.g) * t), Level(a.b + (b.b - a.b) * t)};
}

void Ramps(Image &img) {
  const int w = img.width;
  for (int x = 0; x < w; ++x) {
    // Dividing by w - 1 lets the last column reach exactly 255.
    const uint8_t v = Level(255.0 * x / (w - 1));
    // Sixteen flat steps: x * 16 / w runs from 0 to 15, and 17 spreads that over 0 to 255. At
    // width 768, x = 100 gives 2 * 17 = 34.
    const uint8_t step = static_cast<uint8_t>(std::min(255, (x * 16 / w) * 17));
    for (int y = 0; y < 40; ++y) Put(img, x, y, {v, v, v});
    for (int y = 40; y < 64; ++y) Put(img, x, y, {step, step, step});
    for (int y = 64; y < 88; ++y) Put(img, x, y, {v, 0, 0});
    for (int y = 88; y < 112; ++y) Put(img, x, y, {0, v, 0});
    for (int y = 112; y < 136; ++y) Put(img, x, y, {0, 0, v});
  }
}

void HueSweep(Image &img) {
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  for (int x = 0; x < img.width; ++x) {
    // Divided by the width, not width - 1, so h stays below 6 as Hue expects.
    const Rgb hue = Hue(6.0 * x / img.width);
    // Each half has 48 rows, so dividing by 47 brings its last row to t = 1. Rows 183 and 184 both
    // show the pure hue.
    for (int y = 136; y < 184; ++y) Put(img, x, y, Mix(white, hue, (y - 136) / 47.0));
    for (int y = 184; y < 232; ++y) Put(img, x, y, Mix(hue, black, (y - 184) / 47.0));
  }
}

void Patches(Image &img) {
  // Skin-like tones, everyday colors, saturated primaries and secondaries,
  // pastels and near-neutrals.
  const Rgb patches[16] = {
      {255, 224, 196}, {234, 192, 160}, {198, 144, 108}, {141, 94, 66},
      {96, 62, 44},    {112, 160, 216}, {84, 132, 60},   {128, 128, 128},
      {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {0, 255, 255},
      {255, 0, 255},   {255, 255, 0},   {248, 200, 216}, {24, 24, 32}};
  const int pw = img.width / 8;
  for (int i = 0; i < 16; ++i) {
    const int x0 = (i % 8) * pw, y0 = 232 + (i / 8) * 64;
    for (int y = y0 + 2; y < y0 + 62; ++y) {
      // The 2-pixel inset leaves a 4-pixel gap between neighbouring patches.
      for (int x = x0 + 2; x < x0 + pw - 2; ++x) Put(img, x, y, patches[i]);
    }
  }
}

void LinesAndEdges(Image &img) {
  const int top = 360, bottom = img.height;
  const int third = img.width / 3;
  // Left: line gratings of period 2, 4 and 8 pixels, one above the other.
  for (int y = top; y < bottom; ++y) {
    // Over 152 rows the bands start at offsets 0, 51 and 102.
    const int band = (y - top) * 3 / (bottom - top);
    const int period = 2 << band;
    for (int x = 0; x < third; ++x) {
      const uint8_t v = (x % period) < period / 2 ? 0 : 255;
      Put(img, x, y, {v, v, v});
    }
  }
  // Middle: a zone plate, rings getting finer outward.
  const double cx = third * 1.5, cy = (top + bottom) / 2.0;
  for (int y = top; y < bottom; ++y) {
    for (int x = third; x < 2 * third; ++x) {
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // At 128 pixels to the side the phase moves about 2.8 radians per pixel, just under the pi a
      // pixel grid can show.
      const uint8_t v = Level(127.5 + 127.5 * std::cos(r2 / 90.0));
      Put(img, x, y, {v, v, v});
    }
  }
  // Right: a slanted black/white edge over a checkerboard of 4-pixel cells,
  // and a thin colored cross.
  for (int y = top; y < bottom; ++y) {
    for (int x = 2 * third; x < img.width; ++x) {
      const int lx = x - 2 * third, ly = y - top;
      uint8_t v;
      if (ly < (bottom - top) / 2) {
        // The edge moves 2 pixels every 5 rows: white starts at lx = 41 when ly is 0.
        v = lx * 5 > ly * 2 + 200 ? 255 : 0;
      } else {
        v = ((lx / 4) + (ly / 4)) % 2 ? 230 : 25;
      }
      Put(img, x, y, {v, v, v});
    }
  }
  for (int x = 2 * third; x < img.width; ++x) Put(img, x, (top + bottom) / 2, {255, 0, 0});
  // The cross comes last so that it lies over the edge and checkerboard; blue wins where the lines
  // meet.
  for (int y = top; y < bottom; ++y) Put(img, 2 * third + third / 2, y, {0, 0, 255});
}

}  // namespace

Image DrawTestChart() {
  Image img = Image::Make(kChartWidth, kChartHeight, 3, 255);
  Ramps(img);
  HueSweep(img);
  Patches(img);
  LinesAndEdges(img);
  return img;
}

}  // namespace kohalf_tools
