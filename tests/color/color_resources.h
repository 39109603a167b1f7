// color_resources.h: builders of the color-management resources for tests
// (color tables, selection texts, calibration data), made by code so that
// every test shows the bytes it depends on.
#ifndef KOHALF_TESTS_COLOR_COLOR_RESOURCES_H_
#define KOHALF_TESTS_COLOR_COLOR_RESOURCES_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kohalf32.h"

namespace kohalf_testing {

// A color table resource, with the counts, axes and entries chosen.
struct ColorTableSpec {
  int n = 3;            // gridCount1 (and the length of every axis)
  int n2 = -1, n3 = -1; // -1: same as n
  int channels = 4;
  std::vector<uint8_t> axis1, axis2, axis3;  // empty: evenly spread levels
  uint8_t kind = 0;
  uint8_t grayFlag = 0;
  uint8_t dominantCut[3] = {0, 0, 0};
  int8_t hueShift[3] = {0, 0, 0};
  int8_t saturationBoost = 0;
  int8_t floorCut[3] = {0, 0, 0};
  int16_t toneWords[5] = {100, 100, 0, 0, 0};
  int16_t engineWords[4] = {0, 0, 0, 0};
  // Channel k of entry (i1, i2, i3); the default is a table of complements
  // (c = 255 - red level, ...) with black the smallest of them.
  std::function<uint8_t(int, int, int, int)> entry;
  std::vector<uint8_t> grayBlack;    // n bytes; empty: 10 * j + 5
  std::vector<uint8_t> grayEntries;  // n * channels bytes; empty: 200 + j
};

// Levels round(255 * i / (n - 1)).
std::vector<uint8_t> EvenLevels(int n);

std::vector<uint8_t> MakeColorTable(const ColorTableSpec &spec);

// The resource's lines joined with CR LF (and a final CR LF).
std::string CrLf(std::initializer_list<std::string> lines);

inline std::vector<uint8_t> Bytes(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A selection table whose method list is "None Diffuse Matrix Screen" (so
// method 3 is "Screen"), code list "5 A B" and mode list "Normal Photo Fine
// Draft Gray" (tableMode 4 is "Gray"), with the given rows.
std::string SelectionText(std::initializer_list<std::string> rows);

// The calibration option data: "CW:", selector, measured values, 0xFE 0xFF.
std::vector<uint8_t> CalibrationOptionData(uint8_t selector, std::vector<uint8_t> measured);

// 21 curves; curve k maps v to (v + k) & 0xFF, so a table byte tells which
// curve it went through.
std::vector<uint8_t> ShiftCurves();

// An option list of up to four entries with its storage.
struct Options {
  struct {
    int32_t count;
    OptionEntry entries[4];
  } storage{};
  const OptionList *list() const { return reinterpret_cast<const OptionList *>(&storage); }
  void Add(int32_t key, const void *value) {
    storage.entries[storage.count++] = OptionEntry{key, value};
  }
};

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_COLOR_COLOR_RESOURCES_H_
