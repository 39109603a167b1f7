// color_table.cc: color table resource load, ink corrections and gray curve.
//
// The resource is read through the ByteReader: the header bytes up to the
// axes first, then, once the counts are known and supported, the whole
// resource is checked to be present before any of it is stored.
#include "kohalf32/color/color_table.h"

#include <cstring>

#include "kohalf32/color/lut_interp.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

// Entry (j, j, j) of the grid table.
uint8_t *DiagonalEntry(const LutBlock &lut, int32_t j) {
  // Axis 3 varies fastest: on a 17-level grid with 4 channels, j = 2 gives entry (2 * 17 + 2) * 17
  // + 2 = 614, at byte 2456.
  const size_t index =
      (static_cast<size_t>(j) * lut.gridCount2 + j) * lut.gridCount3 + static_cast<size_t>(j);
  return lut.gridTable + index * lut.channelCount;
}

// Strictly ascending levels matter because LutInterpolate divides by the distance between
// neighbours, and ends at 0 and 255 put any byte value inside an interval. The caller must already
// know that the axis bytes are present.
bool AxisSupported(const ByteReader &data, size_t offset, uint32_t count) {
  if (data.U8(offset) != 0 || data.U8(offset + count - 1) != 255) return false;
  for (uint32_t i = 1; i < count; ++i) {
    if (data.U8(offset + i) <= data.U8(offset + i - 1)) return false;
  }
  return true;
}

// Counts and axes this module supports: three equal counts of 2..32, at
// least one channel, every axis strictly ascending from 0 to 255.
bool ResourceSupported(const ByteReader &data) {
  const uint32_t n = data.U8(kColorTableCounts);
  if (n < 2 || n > 32 || data.U8(kColorTableCounts + 1) != n ||
      data.U8(kColorTableCounts + 2) != n || data.U8(kColorTableCounts + 3) == 0) {
    return false;
  }
  for (uint32_t k = 0; k < 3; ++k) {
    // Equal counts put the axes n bytes apart: at 76, 93 and 110 for n = 17.
    if (!AxisSupported(data, kColorTableAxes + k * n, n)) return false;
  }
  return true;
}

void StoreFields(CmObject &cm, const ByteReader &data) {
  LutBlock &lut = *cm.lut;
  cm.grayAxisFlag = data.U8(kColorTableGrayFlag);
  const uint8_t kind = data.U8(kColorTableKind);
  // Kind 2 is folded into 1 here, so the later tests on lutKind need not name it.
  lut.lutKind = kind == 2 ? 1 : kind;
  for (int k = 0; k < 3; ++k) {
    cm.dominantCut[k] = data.U8(kColorTableDominantCut + k);
    cm.hueShift[k] = data.S8(kColorTableHueShift + k);
    cm.floorCut[k] = data.S8(kColorTableFloorCut + k);
  }
  cm.saturationBoost = data.S8(kColorTableSaturationBoost);
  for (int k = 0; k < 5; ++k) lut.toneWords[k] = data.Be16(kColorTableToneWords + 2 * k);
  for (int k = 0; k < 4; ++k) lut.engineWords[k] = data.Be16(kColorTableEngineWords + 2 * k);
  lut.gridCount1 = data.U8(kColorTableCounts);
  lut.gridCount2 = data.U8(kColorTableCounts + 1);
  lut.gridCount3 = data.U8(kColorTableCounts + 2);
  lut.channelCount = data.U8(kColorTableCounts + 3);
  const size_t n = static_cast<size_t>(lut.gridCount1);
  std::memcpy(lut.axis1, data.At(kColorTableAxes), n);
  std::memcpy(lut.axis2, data.At(kColorTableAxes + n), n);
  std::memcpy(lut.axis3, data.At(kColorTableAxes + 2 * n), n);
}

// Gray axis rewrite: the diagonal carries the gray black values, in the last
// channel only or (method 2) in every channel.
void RewriteGrayAxis(CmObject &cm, const uint8_t *grayBlack) {
  LutBlock &lut = *cm.lut;
  const int32_t channels = lut.channelCount;
  for (int32_t j = 0; j < lut.gridCount1; ++j) {
    uint8_t *entry = DiagonalEntry(lut, j);
    const uint8_t v = grayBlack[j];
    // A gray black value of 120 in a 4-channel table gives 0, 0, 0, 120, or four times 120 for
    // method 2. With one channel the loop does nothing and the value lands in entry[0].
    for (int32_t k = 0; k + 1 < channels; ++k) entry[k] = cm.params.method == 2 ? v : 0;
    entry[channels - 1] = v;
  }
  if (lut.lutKind == 3 && cm.params.colorInput != 0) {
    for (int32_t j = 0; j < lut.gridCount1; ++j) {
      uint8_t *last = DiagonalEntry(lut, j) + channels - 1;
      *last = InkCorrect(*last, lut.toneWords[0], lut.toneWords[1]);
    }
  }
}

void ReplaceGrayEntries(CmObject &cm, const uint8_t *grayEntries) {
  LutBlock &lut = *cm.lut;
  const size_t channels = static_cast<size_t>(lut.channelCount);
  for (int32_t j = 0; j < lut.gridCount1; ++j) {
    // The source holds the channels of entry j side by side, so the full ink set is replaced, not
    // just the last channel.
    std::memcpy(DiagonalEntry(lut, j), grayEntries + j * channels, channels);
  }
}

}  // namespace

size_t ColorTableSize(uint32_t n1, uint32_t n2, uint32_t n3, uint32_t channels) {
  // For 17 levels and 4 channels this is 76 + 51 + 19652 + 17 + 68 = 19864 bytes.
  const size_t entries = static_cast<size_t>(n1) * n2 * n3 * channels;
  return kColorTableAxes + 3 * static_cast<size_t>(n1) + entries + n1 +
         static_cast<size_t>(n1) * channels;
}

StatusCode ColorTableLoad(CmObject &cm, ByteReader data) {
  LutBlock &lut = *cm.lut;
  lut.lutResourceId = cm.selectedId;
  lut.firstHalftoneResourceId = cm.selectedHalftoneId;
  // The checks build on each other: the header must be present before the counts are read, the
  // counts give the full size, and once that is known to be present ResourceSupported can read the
  // axes without bounds checks of its own.
  if (!data.Has(0, kColorTableAxes)) return kStatusNoUsableEntry;
  const uint32_t n = data.U8(kColorTableCounts);
  const uint32_t n2 = data.U8(kColorTableCounts + 1);
  const uint32_t n3 = data.U8(kColorTableCounts + 2);
  const uint32_t channels = data.U8(kColorTableCounts + 3);
  if (!data.Has(0, ColorTableSize(n, n2, n3, channels))) return kStatusNoUsableEntry;
  if (!ResourceSupported(data)) return kStatusNoUsableEntry;

  StoreFields(cm, data);
  lut.keepGrayAxis = cm.params.inputFormat != 0 && cm.device.grayOption != 50 ? 1 : 0;
  if (cm.device.modeOverride == 1) lut.keepGrayAxis = 1;

  const size_t entries = static_cast<size_t>(n) * n2 * n3 * channels;
  MemHandle handle = nullptr;
  void *address = nullptr;
  // With counts up to 32 and at most 255 channels the size stays within 8355840, so the cast to 32
  // bits loses nothing.
  const StatusCode status =
      MemAllocLocked(static_cast<uint32_t>(entries), true, &handle, &address);
  if (status != kStatusOk) return status;
  lut.gridTable = static_cast<uint8_t *>(address);
  lut.gridTableHandle = handle;
  const size_t gridOffset = kColorTableAxes + 3 * static_cast<size_t>(n);
  std::memcpy(lut.gridTable, data.At(gridOffset), entries);

  const uint8_t *grayBlack = data.At(gridOffset + entries);
  // This rewrite needs keepGrayAxis 0 and the replacement below needs 1, so at most one of them
  // touches the diagonal.
  if (lut.keepGrayAxis == 0 && (lut.lutKind == 1 || lut.lutKind == 3)) {
    RewriteGrayAxis(cm, grayBlack);
  }
  if (cm.device.modeRequest == 2 && lut.keepGrayAxis == 1 && cm.grayAxisFlag == 50 &&
      cm.device.modeOverride == 0) {
    // Skips the n gray black values that precede the gray entries.
    ReplaceGrayEntries(cm, grayBlack + n);
  }
  return kStatusOk;
}

uint8_t InkCorrect(int32_t m, int32_t t0, int32_t t1) {
  // Widened: (255 - m)^2 * (t0 - t1) passes 2^31 for toneWords far apart.
  const int64_t inverse = 255 - m;
  // p is 255 times the percentage that applies at m, over 100. For m = 100, t0 = 120 and t1 = 100,
  // the squared inverse 24025 adds 1884 to 25500, so p is 273 and the byte becomes (25500 + 136) /
  // 273 = 93.
  const int64_t p = (255 * static_cast<int64_t>(t1) + (inverse * inverse * (t0 - t1) + 1) / 255) / 100;
  if (p <= 0) return static_cast<uint8_t>(m);
  const int64_t value = (255 * static_cast<int64_t>(m) + p / 2) / p;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

void InkCorrectTable(CmObject &cm) {
  LutBlock &lut = *cm.lut;
  uint8_t corrected[256];
  // The result depends on the byte value alone, so 256 calls serve a table of any size.
  for (int32_t m = 0; m < 256; ++m) corrected[m] = InkCorrect(m, lut.toneWords[0], lut.toneWords[1]);
  const size_t bytes = static_cast<size_t>(lut.gridCount1) * lut.gridCount2 * lut.gridCount3 *
                       static_cast<size_t>(lut.channelCount);
  uint8_t *table = lut.gridTable;  // a local: stores through uint8_t could alias the field
  for (size_t b = 0; b < bytes; ++b) table[b] = corrected[table[b]];
}

void GrayCurveBuild(CmObject &cm) {
  LutBlock &lut = *cm.lut;
  const int32_t last = lut.channelCount - 1;
  // channelCount is loaded from a single resource byte, so 255 is the largest ink set
  // LutInterpolate writes here.
  uint8_t inks[255];
  for (uint32_t i = 0; i < 256; ++i) {
    LutInterpolate(lut, i, i, i, inks);
    uint8_t v = inks[last];
    // Keeps the end value for input 255: with kind 0, input 250 that interpolates to 255 is stored
    // as 254; with other kinds a 0 there is stored as 1.
    if (lut.lutKind == 0 && v == 255 && i != 255) v = 254;
    if (lut.lutKind != 0 && v == 0 && i != 255) v = 1;
    lut.grayToLastChannel[i] = v;
  }
}

}  // namespace kohalf
