// color_resources.cc: resource builders for the color-management tests.
#include "color/color_resources.h"

#include <algorithm>

#include "testing/halftone_params.h"

namespace kohalf_testing {

// Adding n - 1 before the division by 2 * (n - 1) rounds to nearest in integers: for n = 3 the
// middle level is (510 + 2) / 4 = 128. n must be at least 2, because n = 1 would divide by zero.
std::vector<uint8_t> EvenLevels(int n) {
  std::vector<uint8_t> levels(n);
  for (int i = 0; i < n; ++i) levels[i] = static_cast<uint8_t>((255 * i * 2 + (n - 1)) / (2 * (n - 1)));
  return levels;
}

// Builds a 76-byte header, three axes of n bytes, the grid with i3 running faster than i2 and i1,
// n gray blacks and n * c gray entries. With n = 2 and c = 2 that is 76 + 6 + 16 + 2 + 4 = 104
// bytes.
std::vector<uint8_t> MakeColorTable(const ColorTableRecipe &recipe) {
  const int n = recipe.n;
  const int n2 = recipe.n2 < 0 ? n : recipe.n2;
  const int n3 = recipe.n3 < 0 ? n : recipe.n3;
  const int c = recipe.channels;
  // A one-point table gets the single level 0, since EvenLevels cannot take n = 1.
  const std::vector<uint8_t> even = n >= 2 ? EvenLevels(n) : std::vector<uint8_t>(n, 0);
  const std::vector<uint8_t> &a1 = recipe.axis1.empty() ? even : recipe.axis1;
  const std::vector<uint8_t> &a2 = recipe.axis2.empty() ? even : recipe.axis2;
  const std::vector<uint8_t> &a3 = recipe.axis3.empty() ? even : recipe.axis3;
  auto entry = recipe.entry;
  if (!entry) {
    // The modulo keeps the lookup inside an axis when n2 or n3 is larger than n, as in the tests
    // of unequal counts.
    entry = [&](int i1, int i2, int i3, int k) -> uint8_t {
      const int cmy[3] = {255 - a1[i1 % n], 255 - a2[i2 % n], 255 - a3[i3 % n]};
      return static_cast<uint8_t>(k < 3 ? cmy[k] : std::min({cmy[0], cmy[1], cmy[2]}));
    };
  }

  std::vector<uint8_t> r(76, 0);
  r[15] = recipe.grayFlag;
  r[24] = recipe.kind;
  for (int k = 0; k < 3; ++k) {
    r[32 + k] = recipe.dominantCut[k];
    r[36 + k] = static_cast<uint8_t>(recipe.hueShift[k]);
    r[42 + k] = static_cast<uint8_t>(recipe.floorCut[k]);
  }
  r[39] = static_cast<uint8_t>(recipe.saturationBoost);
  // Words are stored high byte first: -300 is 0xFED4 and becomes 0xFE, 0xD4.
  auto word = [&](size_t at, int16_t v) {
    r[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    r[at + 1] = static_cast<uint8_t>(v);
  };
  for (int k = 0; k < 5; ++k) word(48 + 2 * k, recipe.toneWords[k]);
  for (int k = 0; k < 4; ++k) word(64 + 2 * k, recipe.engineWords[k]);
  r[72] = static_cast<uint8_t>(n);
  r[73] = static_cast<uint8_t>(n2);
  r[74] = static_cast<uint8_t>(n3);
  r[75] = static_cast<uint8_t>(c);
  // Each axis takes n bytes whatever n2 and n3 are. A shorter axis is padded with zeros and a
  // longer one is cut, so the grid starts at 76 + 3 * n.
  for (const auto *axis : {&a1, &a2, &a3}) {
    for (int i = 0; i < n; ++i) r.push_back(i < static_cast<int>(axis->size()) ? (*axis)[i] : 0);
  }
  for (int i1 = 0; i1 < n; ++i1) {
    for (int i2 = 0; i2 < n2; ++i2) {
      for (int i3 = 0; i3 < n3; ++i3) {
        for (int k = 0; k < c; ++k) r.push_back(entry(i1, i2, i3, k));
      }
    }
  }
  // The default blacks run 5, 15, 25 and so on, and wrap past 255 from j = 26.
  for (int j = 0; j < n; ++j) {
    r.push_back(recipe.grayBlack.empty() ? static_cast<uint8_t>(10 * j + 5) : recipe.grayBlack[j]);
  }
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < c; ++k) {
      r.push_back(recipe.grayEntries.empty() ? static_cast<uint8_t>(200 + j)
                                           : recipe.grayEntries[j * c + k]);
    }
  }
  return r;
}

std::string CrLf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\r\n";
  return text;
}

std::string SelectionText(std::initializer_list<std::string> rows) {
  std::string text = "selection of color tables\r\n/ table\r\nid ht method code rx ry mode num\r\n";
  for (const std::string &row : rows) text += row + "\r\n";
  text += "/ end of rows\r\n";
  text += "None Diffuse Matrix Screen\r\n5 A B\r\nNormal Photo Fine Draft Gray\r\nend\r\n";
  return text;
}

std::vector<uint8_t> CalibrationOptionData(uint8_t selector, std::vector<uint8_t> measured) {
  std::vector<uint8_t> data;
  for (uint8_t b : {uint8_t{'C'}, uint8_t{'W'}, uint8_t{':'}, selector}) data.push_back(b);
  for (uint8_t v : measured) data.push_back(v);
  data.push_back(0xFE);
  data.push_back(0xFF);
  return data;
}

std::vector<uint8_t> ShiftCurves() {
  std::vector<uint8_t> curves(21 * 256);
  for (int k = 0; k < 21; ++k) {
    for (int v = 0; v < 256; ++v) curves[k * 256 + v] = static_cast<uint8_t>(v + k);
  }
  return curves;
}

DeviceRecord JobDevice() {
  DeviceRecord d{};
  d.selectCode = 5;
  d.selectNumber = 1;
  return d;
}

HalftoneParams JobParams() {
  return MakeParams({.method = 3, .inputFormat = 3, .colorInput = 1, .maxPixels = 0});
}

// These rows must stay in step with JobDevice and JobParams, which ask for method 3 (Screen), code
// 5 (A) and number 1.
std::string JobSelection() {
  return SelectionText({"1000 300 Screen A 720 720 Normal 1", "1004 304 Screen A 720 720 Gray 1"});
}

}  // namespace kohalf_testing
