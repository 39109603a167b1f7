// matrix_resources_fuzzer.cc: the threshold-matrix engine through the public
// interface: a fuzzed screen table and matrices through the sized Set
// resource call, then band calls with fuzzed arguments on buffers sized for
// what the call may touch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"
#include "kohalf32/entry/memory.h"

namespace {

constexpr int32_t kMaxPixels = 600;

// A 5-point table with inks from the complement of the color.
void MakeLut(LutBlock &lut, int32_t selector) {
  std::memset(&lut, 0, sizeof lut);
  const int n = 5;
  const uint8_t levels[n] = {0, 64, 128, 192, 255};
  lut.channelCount = 4;
  lut.gridCount1 = lut.gridCount2 = lut.gridCount3 = n;
  std::memcpy(lut.axis1, levels, n);
  std::memcpy(lut.axis2, levels, n);
  std::memcpy(lut.axis3, levels, n);
  lut.gridTableHandle = kohalf::MemAlloc(n * n * n * 4, true);
  lut.gridTable = static_cast<uint8_t *>(lut.gridTableHandle);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        uint8_t *e = lut.gridTable + ((a * n + b) * n + c) * 4;
        e[0] = 255 - levels[a];
        e[1] = 255 - levels[b];
        e[2] = 255 - levels[c];
        e[3] = static_cast<uint8_t>(std::min({e[0], e[1], e[2]}) / 2);
      }
  lut.engineWords[0] = 200;
  lut.engineWords[2] = 300;
  lut.firstHalftoneResourceId = selector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kohalf_fuzz::FuzzInput in(data, size);
  HalftoneParams params{};
  params.method = 2;
  params.inputFormat = in.Byte() % 6;
  params.colorInput = in.Byte() % 2;
  params.pixelRepeat = static_cast<int8_t>(in.Byte()) % 3;
  params.maxPixels = kMaxPixels;
  LutBlock lut;
  MakeLut(lut, in.Byte());

  void *halftoner = nullptr;
  int32_t next = -1;
  StatusCode status = HalftoneNewThk(&params, nullptr, &lut, nullptr, &next, &halftoner);
  for (int step = 0; status == KOHALF_OK && next != -1 && step < 8; ++step) {
    const std::vector<uint8_t> resource = in.Chunk();
    status = HalftoneSetResourceSizedThk(halftoner, resource.data(),
                                         static_cast<uint32_t>(resource.size()), &next);
  }
  // Band calls, ready or not. A call may read four source pixels of four
  // bytes per dot and write two dots per output pixel.
  std::vector<uint8_t> source(static_cast<size_t>(kMaxPixels) * 16);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + in.Byte());
  const int32_t planeBytes = (2 * kMaxPixels + 7) / 8 + 2;
  std::vector<uint8_t> planes(static_cast<size_t>(planeBytes) * 4);
  for (int call = 0; call < 6 && halftoner != nullptr && !in.empty(); ++call) {
    const uint32_t startX = in.Word() % (kMaxPixels + 1);
    const uint32_t pixelCount = in.Word() % (kMaxPixels - startX + 1);
    const int32_t bitOffset = in.Byte() % 8;
    const uint32_t row = in.Word();
    (void)HalftoneThk(halftoner, source.data(), planes.data(), planeBytes, bitOffset, pixelCount,
                      startX, 0, row, 0, nullptr);
  }
  if (halftoner != nullptr) (void)HalftoneDeleteThk(halftoner);
  (void)kohalf::MemFree(lut.gridTableHandle);
  return 0;
}
