// matrix_resources_fuzzer.cc: the threshold-matrix engine through the public
// interface: a fuzzed screen table and matrices through the sized Set
// resource call, then band calls with fuzzed arguments.
//
// Input: four bytes of params and a word of row width, then the resources
// the object asks for (16-bit length and bytes each), then band calls of
// eight bytes and a chunk of source pixels each. Sources and planes are
// exactly as large as the call may touch (the engine reads and writes by
// the dot and source counts of its pixelRepeat rule), so any access beyond
// is seen; every call must end in a documented status, a segment past the
// row must be refused, and a refused band call must leave the planes as
// they were.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"
#include "kohalf32/entry/memory.h"

namespace {

using kohalf_fuzz::ExactBuffer;
using kohalf_fuzz::FuzzInput;
using kohalf_fuzz::Require;

bool KnownStatus(StatusCode s) { return s == 0 || s == 256 || s == 257 || s == 258 || s == 512 || s == 768; }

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

// Source entries of a call of `dots` dots, and the dots they make.
size_t SourceCount(int32_t repeat, uint32_t dots) {
  if (repeat == 0) return dots;
  if (repeat > 0) return dots / static_cast<uint32_t>(repeat + 1);
  return 2 * static_cast<size_t>(dots);
}

void BandCall(FuzzInput &in, void *halftoner, const HalftoneParams &params) {
  // Mostly inside the row; now and then past its end (refused).
  const uint32_t startX = in.Word() % (static_cast<uint32_t>(params.maxPixels) + 2);
  const uint32_t pixelCount = in.Word() % (static_cast<uint32_t>(params.maxPixels) + 1);
  const int32_t bitOffset = in.Byte() % 8;
  const uint32_t row = in.Word();
  const uint8_t shape = in.Byte();
  const std::vector<uint8_t> pixels = in.Chunk();

  const size_t entries = SourceCount(params.pixelRepeat, pixelCount);
  const size_t dots = params.pixelRepeat > 0 ? entries * static_cast<size_t>(params.pixelRepeat + 1) : entries;
  // One byte per entry for single-plane input, else at most four; color
  // preparation with a negative pixelRepeat makes each entry from a pair of
  // source pixels.
  const bool singlePlane = params.colorInput == 0;
  const bool colorPreparation = params.inputFormat != 0 && params.inputFormat != 4;
  const size_t entryBytes = singlePlane && params.inputFormat == 0 ? 1 : 4;
  const size_t pixelsPerEntry = colorPreparation && params.pixelRepeat < 0 ? 2 : 1;
  ExactBuffer source(entries * entryBytes * pixelsPerEntry, 0);
  for (size_t i = 0; i < source.size(); ++i) {
    source.data()[i] = pixels.empty() ? static_cast<uint8_t>(i * 53 + 11)
                                      : static_cast<uint8_t>(pixels[i % pixels.size()] + i / pixels.size() * 41);
  }
  const int32_t planeBytes = static_cast<int32_t>((dots + bitOffset + 7) / 8);
  int32_t stride = planeBytes + (shape & 3);
  if (shape & 4) stride = -stride;
  const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
  ExactBuffer planes(singlePlane ? planeBytes : 3 * reach + planeBytes, static_cast<uint8_t>(shape * 29));
  uint8_t *destination = planes.data() + (stride < 0 && !singlePlane ? 3 * reach : 0);
  const std::vector<uint8_t> before = planes.Snapshot();

  const StatusCode status =
      HalftoneThk(halftoner, source.data(), destination, stride, bitOffset, pixelCount, startX, 0, row, 0, nullptr);
  Require(KnownStatus(status));
  if (static_cast<uint64_t>(startX) + pixelCount > static_cast<uint32_t>(params.maxPixels)) Require(status == 256);
  if (status != 0) Require(planes.Equals(before));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzInput in(data, size);
  HalftoneParams params{};
  params.method = 2;
  params.inputFormat = in.Byte() % 6;
  params.colorInput = in.Byte() % 2;
  params.pixelRepeat = static_cast<int8_t>(in.Byte()) % 3;
  LutBlock lut;
  MakeLut(lut, in.Byte());
  params.maxPixels = in.Word() % 1025;

  void *halftoner = nullptr;
  int32_t next = -1;
  StatusCode status = HalftoneNewThk(&params, nullptr, &lut, nullptr, &next, &halftoner);
  Require(KnownStatus(status));
  bool ready = false;
  for (int step = 0; status == KOHALF_OK && next != -1 && step < 8; ++step) {
    const std::vector<uint8_t> resource = in.Chunk();
    status = HalftoneSetResourceSizedThk(halftoner, resource.data(), static_cast<uint32_t>(resource.size()), &next);
    Require(KnownStatus(status));
    if (status != 0) Require(next == -1);
    ready = status == 0 && next == -1;
  }
  if (ready) {
    // Nothing is pending any more: refused, and the object stays usable.
    Require(HalftoneSetResourceSizedThk(halftoner, nullptr, 0, &next) == 512 && next == -1);
  }
  for (int call = 0; call < 8 && halftoner != nullptr && !in.empty(); ++call) {
    BandCall(in, halftoner, params);
  }
  if (halftoner != nullptr) Require(HalftoneDeleteThk(halftoner) == 0);
  (void)kohalf::MemFree(lut.gridTableHandle);
  return 0;
}
