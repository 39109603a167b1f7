// cm_resources_fuzzer.cc: any bytes as the color table and the calibration
// resources of a color-management object, through the sized entry point.
//
// Input: one byte of job flags, then up to five resources (color table, 980,
// 990, 900, curves), each a 16-bit little-endian length and that many bytes.
// Each resource is fed from an exact-size copy, so that a read past its end
// is seen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"

namespace {

const char kSelection[] =
    "/\r\nh\r\n1000 300 Screen A 720 720 Normal 1\r\n1000 300 Screen A 720 720 Gray 1\r\n"
    "1000 300 Matrix A 720 720 Normal 1\r\n1000 300 Matrix A 720 720 Gray 1\r\n/\r\n"
    "None Diffuse Matrix Screen\r\n5 A\r\nNormal Photo Fine Draft Gray\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  kohalf_fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  DeviceRecord device{};
  device.selectCode = 5;
  device.selectNumber = 1;
  device.modeRequest = flags & 2 ? 2 : 0;
  device.modeOverride = flags & 4 ? 1 : 0;
  device.grayOption = flags & 8 ? 50 : 0;
  device.brightness = flags & 16 ? 20 : 0;
  const uint8_t calibration[] = {'C', 'W', ':', 1, 50, 40, 60, 55, 0xFE, 0xFF};
  struct {
    int32_t count;
    OptionEntry entries[1];
  } options{1, {{512, calibration}}};
  const auto *list = reinterpret_cast<const OptionList *>(&options);
  HalftoneParams params{};
  params.method = flags & 32 ? 2 : 3;
  params.inputFormat = (flags >> 6) & 3;
  params.colorInput = flags & 1;
  params.resolutionX = params.resolutionY = 720;

  void *cm = nullptr;
  int32_t next = 0;
  if (CmNewThk(&device, nullptr, nullptr, (flags & 1) ? list : nullptr, &params, nullptr, nullptr,
               &next, &cm) != 0) {
    return 0;
  }
  StatusCode status = CmSetResourceSizedThk(cm, reinterpret_cast<const uint8_t *>(kSelection),
                                            sizeof kSelection - 1, &next);
  while (status == 0 && next != -1 && !input.empty()) {
    const std::vector<uint8_t> resource = input.Chunk();
    status = CmSetResourceSizedThk(cm, resource.data(), static_cast<uint32_t>(resource.size()), &next);
  }
  uint8_t pixels[64];
  for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(i * 67);
  std::vector<uint8_t> inks(16 * 255);
  CmTranslateColorsThk(cm, 16, pixels, inks.data(), 0, nullptr);
  CmDeleteThk(cm);
  return 0;
}
