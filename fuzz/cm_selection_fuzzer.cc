// cm_selection_fuzzer.cc: any bytes as the selection table of a
// color-management object, through the sized entry point; when a row
// matches, a small color table completes the object and a few pixels are
// translated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kohalf32.h"

namespace {

// A 2-point, 4-channel color table resource.
std::vector<uint8_t> SmallColorTable() {
  std::vector<uint8_t> r(76, 0);
  r[49] = r[51] = 100;
  r[72] = r[73] = r[74] = 2;
  r[75] = 4;
  for (int k = 0; k < 3; ++k) {
    r.push_back(0);
    r.push_back(255);
  }
  for (int e = 0; e < 8 * 4 + 2 + 8; ++e) r.push_back(static_cast<uint8_t>(e * 37));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  DeviceRecord device{};
  device.selectCode = 5;
  device.selectNumber = 1;
  HalftoneParams params{};
  params.method = 3;
  params.inputFormat = 3;
  params.colorInput = 1;
  params.resolutionX = params.resolutionY = 720;
  void *cm = nullptr;
  int32_t next = 0;
  if (CmNewThk(&device, nullptr, nullptr, nullptr, &params, nullptr, nullptr, &next, &cm) != 0) return 0;
  // An exact-size copy, so that a read past the text is seen.
  std::vector<uint8_t> text(data, data + size);
  text.shrink_to_fit();
  if (CmSetResourceSizedThk(cm, text.data(), static_cast<uint32_t>(size), &next) == 0) {
    const std::vector<uint8_t> table = SmallColorTable();
    if (CmSetResourceSizedThk(cm, table.data(), static_cast<uint32_t>(table.size()), &next) == 0) {
      uint8_t pixels[16] = {0, 1, 2, 3, 0, 255, 128, 7, 0, 9, 200, 100, 0, 255, 255, 255};
      uint8_t inks[16];
      CmTranslateColorsThk(cm, 4, pixels, inks, 0, nullptr);
    }
  }
  CmDeleteThk(cm);
  return 0;
}
