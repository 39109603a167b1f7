// table_rebuild.cc: the table rebuild through a preview translator.
//
// Each (i1, i2) line of grid points is laid out as work pixels (byte 0
// unused, then red, green, blue), adjusted in place by the preview
// translator, optionally corrected on its complements, and looked up in the
// loaded table; the results form the new table in the same entry order. The
// grid corners (0, 0, 0) and (255, 255, 255) are not adjusted.
#include "kohalf32/color/table_rebuild.h"

#include <cstddef>

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/preview/preview_translator.h"

namespace kohalf {
namespace {

constexpr int32_t kWorkPixelLayout = 3;  // preview layout X, R, G, B
constexpr int kMaxGrid = 32;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

bool ComponentCutsApply(const CmObject &cm) {
  return cm.device.modeRequest == 2 && cm.device.modeOverride == 0;
}

void CorrectLine(const CmObject &cm, uint8_t *line, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    uint8_t *px = line + 4 * k;
    int32_t cmy[3] = {255 - px[1], 255 - px[2], 255 - px[3]};
    DominantCut(cmy, cm.dominantCut);
    FloorCut(cmy, cm.floorCut);
    HueShift(cmy, cm.hueShift);
    for (int j = 0; j < 3; ++j) px[1 + j] = static_cast<uint8_t>(255 - cmy[j]);
  }
}

void ReleaseBlock(MemHandle handle, void *address) {
  (void)MemUnlock(address);
  (void)MemFree(handle);
}

// Fills the new table line by line; false when a translation fails.
bool FillTable(CmObject &cm, PreviewTranslator *translator, uint8_t *table) {
  const LutBlock &lut = *cm.lut;
  const int32_t n = lut.gridCount1;
  const size_t lineBytes = static_cast<size_t>(n) * lut.channelCount;
  uint8_t line[4 * kMaxGrid];
  for (int32_t i1 = 0; i1 < n; ++i1) {
    for (int32_t i2 = 0; i2 < lut.gridCount2; ++i2) {
      for (int32_t k = 0; k < lut.gridCount3; ++k) {
        line[4 * k] = 0;
        line[4 * k + 1] = lut.axis1[i1];
        line[4 * k + 2] = lut.axis2[i2];
        line[4 * k + 3] = lut.axis3[k];
      }
      uint32_t first = 0, count = static_cast<uint32_t>(n);
      if (i1 == 0 && i2 == 0) first = 1, count = n - 1;
      if (i1 == n - 1 && i2 == n - 1) count = n - 1;
      uint8_t *adjusted = line + 4 * first;
      if (PreviewTranslatorTranslate(translator, count, adjusted, adjusted) != kStatusOk) {
        return false;
      }
      if (ComponentCutsApply(cm)) CorrectLine(cm, line, n);
      if (!CmObjectTranslate(cm, PixelLayout::kXrgb4, static_cast<size_t>(n), line, table)) return false;
      table += lineBytes;
    }
  }
  return true;
}

}  // namespace

void DominantCut(int32_t (&v)[3], const int16_t (&p)[3]) {
  for (int j = 0; j < 3; ++j) {
    const int32_t other = Max(v[(j + 1) % 3], v[(j + 2) % 3]);
    if (v[j] > other) v[j] = Max(0, v[j] - p[j] * (v[j] - other) / 100);
  }
}

void FloorCut(int32_t (&v)[3], const int16_t (&q)[3]) {
  for (int j = 0; j < 3; ++j) {
    const int32_t a = v[(j + 1) % 3], b = v[(j + 2) % 3];
    if (!(v[j] < a && v[j] < b)) continue;
    const int32_t d = Min(a, b) - v[j];
    const int32_t t = -(q[j] * d) / 100;
    v[(j + 1) % 3] += t;
    v[(j + 2) % 3] += t;
  }
  for (int32_t &c : v) c = Max(0, c);
}

void HueShift(int32_t (&v)[3], const int16_t (&h)[3]) {
  for (int j = 0; j < 3; ++j) {
    const int32_t a = v[(j + 1) % 3], b = v[(j + 2) % 3];
    if (!(v[j] < a && v[j] < b)) continue;
    const int32_t d = Min(a, b) - v[j];
    const int32_t r = h[j] >= 0 ? 50 : -50;
    // h >= 0 lowers the next component (c: m, m: y, y: c), h < 0 the one
    // after it (c: y, m: c, y: m).
    if (h[j] >= 0) {
      v[(j + 1) % 3] += (r + d * h[j]) / -100;
    } else {
      v[(j + 2) % 3] += (r + d * h[j]) / 100;
    }
  }
  for (int32_t &c : v) c = Min(255, Max(0, c));
}

StatusCode TableRebuild(CmObject &cm) {
  LutBlock &lut = *cm.lut;
  DeviceRecord device = cm.device;
  if (ComponentCutsApply(cm)) device.saturation = Min(50, device.saturation + cm.saturationBoost);

  const size_t bytes = static_cast<size_t>(lut.gridCount1) * lut.gridCount2 * lut.gridCount3 *
                       static_cast<size_t>(lut.channelCount);
  MemHandle tableHandle = nullptr;
  void *tableAddress = nullptr;
  StatusCode status = MemAllocLocked(static_cast<uint32_t>(bytes), true, &tableHandle, &tableAddress);
  if (status != kStatusOk) return status;

  PreviewTranslator *translator = nullptr;
  const PreviewExtra extra{0, nullptr};
  status = PreviewTranslatorNew(device, extra, kWorkPixelLayout, &translator);
  if (status == kStatusOk &&
      !FillTable(cm, translator, static_cast<uint8_t *>(tableAddress))) {
    status = kStatusGeneralFailure;
  }
  if (translator != nullptr) (void)PreviewTranslatorDelete(translator);
  if (status != kStatusOk) {
    ReleaseBlock(tableHandle, tableAddress);
    return status;
  }
  ReleaseBlock(lut.gridTableHandle, lut.gridTable);
  lut.gridTable = static_cast<uint8_t *>(tableAddress);
  lut.gridTableHandle = tableHandle;
  return kStatusOk;
}

}  // namespace kohalf
