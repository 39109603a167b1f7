// targets.cc: drawing the targets.
#include "tools/quality/targets.h"

#include <cmath>
#include <iterator>

namespace kohalf_quality {
namespace {

// Draws the four test targets in memory and returns them in a fixed order. The drawing functions
// size a white canvas with Blank from inches times dots per inch, then either write pixels
// directly (the ramp) or hand patches to Fill, which paints a box and records it in the same step,
// so the picture and the patch list agree. Horizontal and vertical sizes use their own resolution,
// so cells stay square on paper when the two differ.
Target Blank(const std::string &name, bool color, int width, int height) {
  Target t;
  t.name = name;
  t.color = color;
  t.width = width;
  t.height = height;
  t.pixels.assign(static_cast<size_t>(width) * height * (color ? 3 : 1), 255);
  return t;
}

// The box is half open (x1 and y1 are not painted) and is not clipped, so it must lie inside the
// canvas. A gray target takes rgb[0] alone.
void Fill(Target *t, const TargetPatch &p) {
  const int channels = t->color ? 3 : 1;
  for (int y = p.box.y0; y < p.box.y1; ++y) {
    uint8_t *row = t->pixels.data() + (static_cast<size_t>(y) * t->width + p.box.x0) * channels;
    for (int x = 0; x < p.box.Width(); ++x) {
      for (int c = 0; c < channels; ++c) row[x * channels + c] = p.rgb[c];
    }
  }
  t->patches.push_back(p);
}

Target GrayRamp(Resolution dpi) {
  const int w = 6 * dpi.x, h = static_cast<int>(std::lround(0.75 * dpi.y));
  Target t = Blank("gray_ramp", false, w, h);
  t.ramp = true;
  t.rampBox = {0, 0, w, h};
  for (int x = 0; x < w; ++x) {
    // Dividing by w - 1 makes the last column exactly 0; w must therefore be at least 2.
    const uint8_t code = static_cast<uint8_t>(std::lround(255.0 * (1 - static_cast<double>(x) / (w - 1))));
    for (int y = 0; y < h; ++y) t.pixels[static_cast<size_t>(y) * w + x] = code;
  }
  return t;
}

Target GrayPatches(Resolution dpi) {
  Target t = Blank("gray_patches", false, 6 * dpi.x, 3 * dpi.y);
  t.toneRows = true;
  // 17 patches go into 18 cells; the last cell keeps the white from Blank.
  for (int i = 0; i <= 16; ++i) {
    const int cx = i % 6, cy = i / 6;
    const uint8_t code = static_cast<uint8_t>(std::lround(255 * (1 - i / 16.0)));
    TargetPatch p;
    p.box = {cx * dpi.x, cy * dpi.y, (cx + 1) * dpi.x, (cy + 1) * dpi.y};
    p.rgb[0] = p.rgb[1] = p.rgb[2] = code;
    // Taken from the rounded code, not from i / 16: patch 8 has code 128, so its coverage is 0.498
    // rather than 0.5.
    p.intended = 1 - code / 255.0;
    p.label = "code " + std::to_string(code);
    Fill(&t, p);
  }
  return t;
}

Target InkPatches(Resolution dpi) {
  Target t = Blank("ink_patches", true, 9 * dpi.x, 4 * dpi.y);
  t.toneRows = true;
  const char *names[4] = {"cyan", "magenta", "yellow", "gray"};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i <= 8; ++i) {
      const int amount = static_cast<int>(std::lround(255 * i / 8.0));
      TargetPatch p;
      p.box = {i * dpi.x, r * dpi.y, (i + 1) * dpi.x, (r + 1) * dpi.y};
      // Row r lowers the channel its ink absorbs, and row 3 lowers all three. Cyan 4/8 has amount
      // 128 and becomes (127, 255, 255).
      for (int c = 0; c < 3; ++c) p.rgb[c] = static_cast<uint8_t>(r == 3 || r == c ? 255 - amount : 255);
      p.row = "CMYK"[r];
      p.intended = amount / 255.0;
      p.label = std::string(names[r]) + " " + std::to_string(i) + "/8";
      Fill(&t, p);
    }
  }
  return t;
}

Target FlatColor(Resolution dpi) {
  // A mid gray, a light warm tone, and the three tones of a picture's
  // smoothly shaded background: a light sky blue at the top, a pale
  // near-gray where it turns, a light warm tone at the bottom.
  const struct {
    const char *label;
    uint8_t rgb[3];
  } kPatches[] = {{"mid gray", {128, 128, 128}}, {"background", {200, 190, 170}}, {"sky", {140, 179, 235}},
                  {"pale", {182, 186, 191}}, {"warm", {224, 194, 148}}};
  const int count = static_cast<int>(std::size(kPatches));
  Target t = Blank("flat_color", true, count * dpi.x, dpi.y);
  for (int i = 0; i < count; ++i) {
    TargetPatch p;
    p.box = {i * dpi.x, 0, (i + 1) * dpi.x, dpi.y};
    for (int c = 0; c < 3; ++c) p.rgb[c] = kPatches[i].rgb[c];
    p.label = kPatches[i].label;
    Fill(&t, p);
  }
  return t;
}

}  // namespace

std::vector<Target> MakeTargets(Resolution dpi) {
  return {GrayRamp(dpi), GrayPatches(dpi), InkPatches(dpi), FlatColor(dpi)};
}

}  // namespace kohalf_quality
