// preview_translator_fuzzer.cc: the preview translator through its three
// entry points: a translator made from fuzzed settings, sharpening mode,
// layout and options (gamma, tone curves, unknown and repeated keys), then
// runs of fuzzed pixels translated, in place or not, then deleted.
//
// Input: layout, sharpening mode, the seven settings, an option-flags byte
// and a gamma word, the curves chunk, then translation calls of a count
// word, a flags byte and a chunk of pixels each. The curves and every pixel
// run are exactly as large as the call may read, so any access beyond is
// seen. Every call must end in a documented status; creation must refuse
// exactly what its checks refuse; translation leaves the source alone
// (apart from an in-place run), the byte X of the X,R,G,B layout untouched,
// and with no adjustment at all it copies the pixels, with tone curves
// alone it applies them and nothing more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"

namespace {

using kohalf_fuzz::ExactBuffer;
using kohalf_fuzz::FuzzInput;
using kohalf_fuzz::Require;

// Mostly within -50..50; the top values of the byte give settings far
// outside (and the extremes of int32).
int32_t Setting(uint8_t b) {
  if (b < 232) return static_cast<int32_t>(b % 101) - 50;
  const int32_t wide[24] = {51,       -51,      100,   -100,   127,       -128,      1000,      -1000,
                            32767,    -32768,   65536, -65536, INT32_MAX, INT32_MIN, 0x40000000, -0x40000000,
                            99,       -99,      200,   -200,   255,       -255,      256,       -256};
  return wide[b - 232];
}

// Option flags.
constexpr uint8_t kGamma = 1, kCurves = 2, kUnknownFirst = 4, kRepeatGamma = 8, kNoCount = 16;

struct Options {
  std::vector<uint8_t> block;  // count, then {key, value} entries, as OptionList
  bool gammaSeen = false, curvesSeen = false;
};

void AddEntry(std::vector<OptionEntry> &entries, int32_t key, const void *value) {
  OptionEntry e{};
  e.key = key;
  e.value = value;
  entries.push_back(e);
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The status creation must give, by the order of its checks: layout first,
// then (without tone curves) the settings, sharpening mode and gamma.
StatusCode ExpectedCreation(const DeviceRecord &d, int32_t sharpenMode, int32_t layout, bool curves,
                            int32_t gamma) {
  if (layout < 1 || layout > 3) return 515;
  if (curves) return 0;
  if (d.adjustMode != 0) return 513;
  for (int32_t v : {d.brightness, d.contrast, d.saturation, d.redBalance, d.greenBalance, d.blueBalance}) {
    if (!InRange(v, -50, 50)) return 513;
  }
  if (!InRange(sharpenMode, 0, 3)) return 514;
  if (!InRange(gamma == 0 ? 150 : gamma, 100, 300)) return 514;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzInput in(data, size);
  const int32_t layout = in.Byte() % 5;
  const uint8_t sharpenByte = in.Byte();
  const int32_t sharpenMode = sharpenByte < 240 ? sharpenByte % 4 : static_cast<int8_t>(sharpenByte);
  DeviceRecord device{};
  const uint8_t modeByte = in.Byte();
  device.adjustMode = modeByte < 224 ? 0 : Setting(modeByte);
  device.brightness = Setting(in.Byte());
  device.contrast = Setting(in.Byte());
  device.saturation = Setting(in.Byte());
  device.redBalance = Setting(in.Byte());
  device.greenBalance = Setting(in.Byte());
  device.blueBalance = Setting(in.Byte());
  const uint8_t flags = in.Byte();
  const uint16_t gammaWord = in.Word();
  // 60..319 (in and out of range) mostly, else 0 (meaning 150) or a wide value.
  const int32_t gamma = gammaWord < 60000 ? gammaWord % 260 + 60 : gammaWord == 60000 ? 0 : gammaWord - 60000 + 301;
  const std::vector<uint8_t> curveBytes = in.Chunk();

  ExactBuffer curves(768, 0);
  for (size_t i = 0; i < 768; ++i) {
    curves.data()[i] = curveBytes.empty() ? static_cast<uint8_t>(i) : curveBytes[i % curveBytes.size()];
  }
  const int32_t otherGamma = 77;  // a later entry of the same key is never taken
  std::vector<OptionEntry> entries;
  if (flags & kUnknownFirst) AddEntry(entries, 2, &otherGamma);
  if (flags & kGamma) AddEntry(entries, 1, &gamma);
  if (flags & kCurves) AddEntry(entries, 256, curves.data());
  if (flags & kRepeatGamma) AddEntry(entries, 1, &otherGamma);
  const bool counted = (flags & kNoCount) == 0;
  const bool gammaOption = counted && ((flags & kGamma) || (flags & kRepeatGamma));
  const int32_t gammaUsed = !gammaOption ? 0 : (flags & kGamma) ? gamma : otherGamma;
  const bool curvesOption = counted && (flags & kCurves);

  // The list in its native layout, exactly as large as its entries.
  const size_t listBytes = offsetof(OptionList, entries) + entries.size() * sizeof(OptionEntry);
  ExactBuffer list(listBytes, 0);
  const int32_t count = counted ? static_cast<int32_t>(entries.size()) : (flags & 32 ? 0 : -1);
  std::memcpy(list.data(), &count, sizeof count);
  if (!entries.empty()) {
    std::memcpy(list.data() + offsetof(OptionList, entries), entries.data(), entries.size() * sizeof(OptionEntry));
  }
  const OptionList *options = flags & 64 ? nullptr : reinterpret_cast<const OptionList *>(list.data());
  const bool anyOption = options != nullptr;

  PreviewExtra extra{};
  extra.sharpenMode = sharpenMode;
  void *translator = nullptr;
  const StatusCode created =
      PreviewNewThk(&device, nullptr, nullptr, options, &extra, nullptr, layout, &translator);
  Require(created == ExpectedCreation(device, sharpenMode, layout, anyOption && curvesOption,
                                      anyOption ? gammaUsed : 0));
  Require(translator != nullptr);
  if (created != 0) {
    Require(PreviewDeleteThk(translator) == 0);
    return 0;
  }

  const size_t stride = layout == 3 ? 4 : 3;
  const size_t red = layout == 1 ? 0 : layout == 2 ? 2 : 1, blue = layout == 1 ? 2 : layout == 2 ? 0 : 3;
  const size_t green = layout == 3 ? 2 : 1;
  const size_t at[3] = {red, green, blue};
  const bool curvesOnly = anyOption && curvesOption && device.saturation == 0 && sharpenMode == 0;
  const bool identity = !(anyOption && curvesOption) && sharpenMode == 0 && device.brightness == 0 &&
                        device.contrast == 0 && device.saturation == 0 && device.redBalance == 0 &&
                        device.greenBalance == 0 && device.blueBalance == 0 &&
                        (!anyOption || gammaUsed == 0 || gammaUsed == 150);

  for (int call = 0; call < 8 && !in.empty(); ++call) {
    const uint32_t pixelCount = in.Word() % 2049;
    const uint8_t callFlags = in.Byte();
    const std::vector<uint8_t> pixels = in.Chunk();
    const size_t bytes = pixelCount * stride;
    ExactBuffer source(bytes, 0);
    for (size_t i = 0; i < bytes; ++i) {
      source.data()[i] = pixels.empty() ? static_cast<uint8_t>(i * 53 + 11)
                                        : static_cast<uint8_t>(pixels[i % pixels.size()] + i / pixels.size() * 41);
    }
    const std::vector<uint8_t> before = source.Snapshot();
    const bool inPlace = callFlags & 1;
    ExactBuffer separate(bytes, static_cast<uint8_t>(callFlags | 1));
    uint8_t *destination = inPlace ? source.data() : separate.data();
    const std::vector<uint8_t> destinationBefore = inPlace ? before : separate.Snapshot();

    const StatusCode status = PreviewTranslateColorsThk(translator, pixelCount, source.data(), destination,
                                                        static_cast<int32_t>(callFlags), nullptr);
    Require(status == 0 || status == 257 || status == 258);
    if (!inPlace) Require(source.Equals(before));
    for (uint32_t k = 0; k < pixelCount; ++k) {
      const uint8_t *out = destination + k * stride;
      const uint8_t *src = before.data() + k * stride;
      if (layout == 3) Require(out[0] == destinationBefore[k * stride]);
      for (int c = 0; c < 3; ++c) {
        if (identity) Require(out[at[c]] == src[at[c]]);
        if (curvesOnly) Require(out[at[c]] == curves.data()[256 * c + src[at[c]]]);
      }
    }
  }
  Require(PreviewDeleteThk(translator) == 0);
  return 0;
}
