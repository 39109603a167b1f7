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
struct ColorTableRecipe {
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

std::vector<uint8_t> MakeColorTable(const ColorTableRecipe &recipe);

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

// The records of a typical job: method 3 ("Screen"), inputFormat 3,
// colorInput 1, 720 x 720, code 5 ("A"), number 1, all adjustments 0.
DeviceRecord JobDevice();
HalftoneParams JobParams();

// The selection table of a job: color table 1000 with halftone resource 300
// in mode "Normal" (tableMode 0), 1004 with 304 in mode "Gray" (tableMode 4).
std::string JobSelection();

// A color-management object driven through the C entry points, feeding
// every resource through the sized form.
struct CmRun {
  void *cm = nullptr;
  int32_t next = -7;
  StatusCode created = -7;

  CmRun(const DeviceRecord &device, const HalftoneParams &params) {
    created = CmNewThk(&device, nullptr, nullptr, device.options, &params, nullptr, nullptr,
                       &next, &cm);
  }
  ~CmRun() {
    if (cm != nullptr) CmDeleteThk(cm);
  }
  CmRun(const CmRun &) = delete;
  CmRun &operator=(const CmRun &) = delete;

  StatusCode Feed(const std::vector<uint8_t> &resource) {
    return CmSetResourceSizedThk(cm, resource.data(), static_cast<uint32_t>(resource.size()), &next);
  }
  StatusCode Feed(const std::string &text) { return Feed(Bytes(text)); }
  LutBlock &lut() { return *CmGetLutThk(cm); }
  std::vector<uint8_t> Table() {
    const LutBlock &l = lut();
    const size_t size = static_cast<size_t>(l.gridCount1) * l.gridCount2 * l.gridCount3 * l.channelCount;
    return l.gridTable == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(l.gridTable, l.gridTable + size);
  }
};

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_COLOR_COLOR_RESOURCES_H_
