// hybrid_resources_fuzzer.cc: the hybrid engine through the public interface:
// fuzzed params and color table block, the identifier list, grid definition
// and threshold matrix through the sized Set resource call, then band calls
// with fuzzed arguments.
//
// Input: six bytes of params, a word of row width, five bytes describing the
// color table block, up to four resources (16-bit length and bytes; a fourth
// call after a complete sequence must be refused), then band calls of eight bytes
// and a chunk of source pixels each. Every call must end in a documented status; a refused band call
// must leave the planes as they were. Sources and planes are exactly as
// large as the call may touch, so any access beyond is seen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"
#include "kohalf32/entry/memory.h"

namespace {

using kohalf_fuzz::ExactBuffer;
using kohalf_fuzz::FuzzInput;
using kohalf_fuzz::Require;

bool KnownStatus(StatusCode s) {
  switch (s) {
    case 0: case 257: case 258: case 512: case 513: case 514: case 515:
    case 518: case 522: case 523: case 768:
      return true;
    default:
      return false;
  }
}

HalftoneParams ReadParams(FuzzInput &in) {
  static const int32_t kMethods[] = {0, 1, 3, 4, 5, 7};
  static const int32_t kResolutions[][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360},
                                            {360, 720}, {720, 1440}, {300, 300}, {720, 500}};
  static const int32_t kRepeats[] = {0, 1, -1, 2};
  HalftoneParams params{};
  params.method = kMethods[in.Byte() % 6];
  params.variant = in.Byte() % 4;
  params.colorInput = in.Byte() % 4;
  params.inputFormat = in.Byte() % 6;
  const uint8_t r = in.Byte();
  params.resolutionX = kResolutions[r % 8][0];
  params.resolutionY = kResolutions[r % 8][1];
  params.pixelRepeat = kRepeats[in.Byte() % 4];
  const int16_t width = static_cast<int16_t>(in.Word());
  // Mostly ordinary rows; a negative width must be refused.
  params.maxPixels = width >= 0 ? width % 1025 : width;
  return params;
}

// A color table block of the kind a color-management object hands out,
// with fuzzed counts, channels, axis, tone words and entries. The caller
// releases gridTableHandle.
LutBlock ReadLut(FuzzInput &in) {
  LutBlock lut;
  std::memset(&lut, 0, sizeof lut);
  lut.lutKind = 1;
  const uint8_t countByte = in.Byte();
  int32_t n1 = 2 + countByte % 31, n2 = n1, n3 = n1;
  if (countByte >= 230) {
    n1 = n2 = n3 = static_cast<int8_t>(countByte) + 24;  // -2 .. 1 and 254.. : outside 2..32
  } else if (countByte >= 200) {
    n2 = n1 % 32 + 1;  // counts that differ
  }
  lut.gridCount1 = n1;
  lut.gridCount2 = n2;
  lut.gridCount3 = n3;
  const uint8_t channelByte = in.Byte();
  lut.channelCount = channelByte < 192 ? 4 : 1 + channelByte % 8;
  const uint8_t axisByte = in.Byte();
  for (int i = 0; i < 32; ++i) {
    const int32_t last = n1 > 1 ? n1 - 1 : 1;
    uint8_t v = static_cast<uint8_t>(i <= last ? (255 * i + last / 2) / last : 255);
    if (axisByte >= 224 && i == axisByte % 32) v = static_cast<uint8_t>(axisByte * 7);  // out of order
    lut.axis1[i] = lut.axis2[i] = lut.axis3[i] = v;
  }
  static const int32_t kTones[] = {250, 350, 500, 300};
  lut.toneWords[0] = kTones[in.Byte() % 4];
  const uint8_t toneByte = in.Byte();
  lut.toneWords[1] = toneByte < 200 ? 100 : static_cast<int32_t>(toneByte) * 67 - 13500;
  for (int i = 0; i < 256; ++i) lut.grayToLastChannel[i] = static_cast<uint8_t>(255 - i);
  size_t entries = 1;
  for (int32_t n : {n1, n2, n3}) entries *= n > 0 && n <= 255 ? static_cast<size_t>(n) : 1;
  const size_t bytes = entries * static_cast<size_t>(lut.channelCount);
  lut.gridTableHandle = kohalf::MemAlloc(static_cast<uint32_t>(bytes), false);
  lut.gridTable = static_cast<uint8_t *>(lut.gridTableHandle);
  for (size_t i = 0; i < bytes; ++i) lut.gridTable[i] = static_cast<uint8_t>(i * 151 + 17);
  lut.firstHalftoneResourceId = 501;
  return lut;
}

// Bytes of source a band call may read, by the engine's source layouts.
size_t SourceBytes(const HalftoneParams &params, uint32_t pixelCount) {
  if (params.colorInput == 0) {
    if (params.pixelRepeat == -1) return 2 * static_cast<size_t>(pixelCount);
    if (params.pixelRepeat == 1) return (static_cast<size_t>(pixelCount) + 1) / 2;
    return pixelCount;
  }
  if (params.pixelRepeat == 1) return 4 * ((static_cast<size_t>(pixelCount) + 1) / 2);
  return 4 * static_cast<size_t>(pixelCount);
}

// Source pixels: the chunk's bytes repeated (varied on each pass), or a
// fixed pattern when the chunk is empty.
void FillSource(ExactBuffer &source, const std::vector<uint8_t> &pixels) {
  for (size_t i = 0; i < source.size(); ++i) {
    source.data()[i] = pixels.empty() ? static_cast<uint8_t>(i * 53 + 11)
                                      : static_cast<uint8_t>(pixels[i % pixels.size()] + i / pixels.size() * 41);
  }
}

void BandCall(FuzzInput &in, void *halftoner, const HalftoneParams &params, bool ready) {
  // The row check compares with maxPixels taken as unsigned, so a negative
  // width (accepted by the kernels that keep no error line) admits any
  // segment.
  const uint64_t width = static_cast<uint32_t>(params.maxPixels);
  const uint16_t startWord = in.Word(), countWord = in.Word();
  // Mostly inside the row; now and then past its end (518).
  const uint32_t startX = static_cast<uint32_t>(startWord % (width + 2));
  const uint32_t pixelCount =
      countWord & 0x8000 ? countWord & 0x7FFF : static_cast<uint32_t>(countWord % (width + 2));
  const uint8_t offsetByte = in.Byte();
  const int32_t bitOffset = offsetByte < 240 ? offsetByte % 8 : static_cast<int8_t>(offsetByte);
  const uint32_t row = in.Word();
  const uint8_t shape = in.Byte();
  const int32_t reservedFlag = shape == 255 ? 1 : 0;
  void *reservedPointer = shape == 254 ? &in : nullptr;
  const bool inside = static_cast<uint64_t>(startX) + pixelCount <= width;
  const bool fourPlanes = params.colorInput != 0;

  const uint32_t used = inside && bitOffset >= 0 && bitOffset < 8 ? pixelCount + bitOffset : 0;
  const int32_t planeBytes = static_cast<int32_t>((used + 7) / 8);
  int32_t stride = planeBytes + (shape & 3);
  if (shape & 4) stride = -stride;
  const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
  ExactBuffer planes(fourPlanes ? 3 * reach + planeBytes : planeBytes, static_cast<uint8_t>(shape * 29));
  uint8_t *destination = planes.data() + (stride < 0 && fourPlanes ? 3 * reach : 0);
  ExactBuffer source(inside ? SourceBytes(params, pixelCount) : 0, 0);
  FillSource(source, in.Chunk());
  const std::vector<uint8_t> before = planes.Snapshot();

  const StatusCode status = HalftoneThk(halftoner, source.data(), destination, stride, bitOffset,
                                        pixelCount, startX, 0, row, reservedFlag, reservedPointer);
  Require(KnownStatus(status));
  if (status != 0) Require(planes.Equals(before));
  // A ready object answers every call inside the row with the documented
  // checks only.
  if (ready && inside && reservedFlag == 0 && bitOffset >= 0 && bitOffset < 8 &&
      (reservedPointer == nullptr || fourPlanes)) {
    Require(status == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzInput in(data, size);
  const HalftoneParams params = ReadParams(in);
  LutBlock lut = ReadLut(in);
  const LutBlock callerCopy = lut;

  void *halftoner = nullptr;
  int32_t next = 0;
  StatusCode status = HalftoneNewThk(&params, nullptr, &lut, nullptr, &next, &halftoner);
  Require(KnownStatus(status));
  Require(std::memcmp(&lut, &callerCopy, sizeof lut) == 0);  // the caller's block is never written
  bool ready = false;
  if (halftoner != nullptr && status == 0) {
    for (int step = 0; step < 4 && !in.empty(); ++step) {
      const std::vector<uint8_t> resource = in.Chunk();
      status = HalftoneSetResourceSizedThk(halftoner, resource.data(),
                                           static_cast<uint32_t>(resource.size()), &next);
      Require(KnownStatus(status));
      // Once the three resources are in, nothing more is taken. (An empty
      // identifier list answers -1 after the first call; the object is not
      // ready then, and later calls still count as its steps.)
      if (ready) Require(status != 0);
      if (status != 0) break;
      if (next == -1 && step == 2) ready = true;
    }
  }
  for (int call = 0; call < 8 && halftoner != nullptr && !in.empty(); ++call) {
    BandCall(in, halftoner, params, ready);
  }
  if (halftoner != nullptr) Require(HalftoneDeleteThk(halftoner) == 0);
  (void)kohalf::MemFree(lut.gridTableHandle);
  return 0;
}
