// preview_translator.cc: the preview color translator.
//
// Creation turns the six adjustment settings and the gamma into three tone
// curves (all integer arithmetic, divisions truncating toward zero; the
// cubic terms are formed in 64 bits, since |brightness| >= 42 with contrast
// >= 40 takes them past 2^31). Translation is then a table lookup per
// component, after an optional saturation push that is itself a table of
// gains, and an optional sharpening pass over the luminance of the
// translated pixels.
#include "kohalf32/preview/preview_translator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/options.h"
#include "kohalf32/entry/status.h"

namespace kohalf {

struct PreviewTranslator {
  int32_t adjustMode, brightness, contrast, saturation, redBalance, greenBalance, blueBalance;
  int32_t sharpenMode;
  int32_t curves[3][256];  // red, green, blue; every entry 0..255
  int32_t redOffset, greenOffset, blueOffset;
  int32_t pixelStride;
  int32_t pixelLayout;
  MemHandle selfHandle;
  // Derived at creation for the per-pixel loop.
  uint8_t curve8[3][256];
  // Saturation gain of a component d above the smallest one: index 0 when
  // the smallest is red or green, 1 when it is blue. Limited to -255..255,
  // which keeps every result of m + gain within what the clamp decides.
  int16_t saturationGain[2][256];
};

namespace {

constexpr int32_t kDefaultGamma = 150;

// round(5000 ln p) for the 97 primes from 2 to 509.
constexpr int32_t kPrimes[97] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,
    61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139,
    149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233,
    239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331, 337,
    347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433, 439,
    443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503, 509};
constexpr int32_t kPrimeLogs[97] = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568,
    18806, 19251, 19851, 20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076,
    23174, 23364, 23457, 23637, 24221, 24376, 24600, 24672, 25020, 25086, 25281, 25469, 25590,
    25766, 25937, 25992, 26261, 26313, 26416, 26467, 26759, 27036, 27125, 27169, 27255, 27382,
    27424, 27627, 27745, 27861, 27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699, 28731,
    28795, 29011, 29100, 29247, 29275, 29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920,
    29970, 30069, 30189, 30213, 30331, 30354, 30422, 30468, 30535, 30623, 30667, 30689, 30732,
    30859, 30941, 30982, 31063, 31103, 31162};

// IntLog(n) for n = 0..511, summed over the prime factorisation of n.
constexpr std::array<int32_t, 512> MakeIntLogTable() {
  std::array<int32_t, 512> table{};
  for (int32_t n = 2; n < 512; ++n) {
    int32_t rest = n;
    int32_t sum = 0;
    for (int p = 0; p < 97 && rest > 1; ++p) {
      while (rest % kPrimes[p] == 0) {
        rest /= kPrimes[p];
        sum += kPrimeLogs[p];
      }
    }
    table[n] = sum;
  }
  return table;
}
constexpr std::array<int32_t, 512> kIntLog = MakeIntLogTable();

int64_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
int64_t Cube(int64_t v) { return v * v * v; }

// The brightness curve applied to A: the region by index, the formula on
// the current value.
void ApplyBrightness(int64_t (&a)[256], int64_t b) {
  if (b > 0) {
    const int64_t s = 10000 / (100 - b);
    const int64_t n = (300 - s) * 256 / (2 * s);
    const int64_t k = s * 65536 / (3 * (n - 256) * (n - 256));
    for (int64_t i = 0; i < 256; ++i) {
      a[i] = i < n ? a[i] * s / 100 : Cube(a[i] - 256) * k / 6553600 + 256;
    }
  } else if (b < 0) {
    const int64_t s = 10000 / (b + 100);
    const int64_t n = 768 * (s - 100) / (2 * s);
    const int64_t k = s * 65536 / (3 * n * n);
    for (int64_t i = 0; i < 256; ++i) {
      a[i] = i < n ? Cube(a[i]) * k / 6553600 : ((a[i] - 256) * s + 25600) / 100;
    }
  } else {
    return;
  }
  for (int64_t &v : a) v = Clamp255(v);
}

void ApplyContrast(int64_t (&a)[256], int64_t c) {
  if (c > 0) {
    const int64_t s = 10000 / (100 - c);
    const int64_t low = 384 * (s - 100) / (2 * s);
    const int64_t kLow = s * 65536 / (3 * low * low);
    const int64_t high = 128 * (s + 300) / (2 * s);
    const int64_t kHigh = s * 65536 / (3 * (high - 256) * (high - 256));
    for (int64_t i = 0; i < 256; ++i) {
      if (i < low) {
        a[i] = Cube(a[i]) * kLow / 6553600;
      } else if (i < high) {
        a[i] = ((a[i] - 128) * s + 12800) / 100;
      } else {
        a[i] = Cube(a[i] - 256) * kHigh / 6553600 + 256;
      }
    }
  } else if (c < 0) {
    for (int64_t &v : a) v = ((c + 100) * (v - 128) + 12800) / 100;
  } else {
    return;
  }
  for (int64_t &v : a) v = Clamp255(v);
}

// Curves from the settings: base curve, brightness, contrast, then per
// channel the balance and the gamma difference, then the smoothing pass.
void BuildCurves(PreviewTranslator &t, const DeviceRecord &device, int32_t gamma) {
  int32_t a[256];
  PreviewToneCurve(device.brightness, device.contrast, a);
  const int32_t balance[3] = {device.redBalance, device.greenBalance, device.blueBalance};
  for (int c = 0; c < 3; ++c) {
    int32_t *curve = t.curves[c];
    for (int32_t i = 0; i < 256; ++i) {
      const int64_t g = gamma != kDefaultGamma ? GammaLevel(i, gamma) - GammaLevel(i, kDefaultGamma) : 0;
      curve[i] = static_cast<int32_t>(Clamp255(balance[c] + g + a[i]));
    }
    // Entry j - 1 already holds its smoothed value; 0, 254 and 255 stay.
    for (int j = 1; j <= 253; ++j) curve[j] = (curve[j - 1] + curve[j] + curve[j + 1]) / 3;
  }
}

bool SetLayout(PreviewTranslator &t, int32_t pixelLayout) {
  switch (pixelLayout) {
    case 1: t.pixelStride = 3; t.redOffset = 0; t.greenOffset = 1; t.blueOffset = 2; return true;
    case 2: t.pixelStride = 3; t.redOffset = 2; t.greenOffset = 1; t.blueOffset = 0; return true;
    case 3: t.pixelStride = 4; t.redOffset = 1; t.greenOffset = 2; t.blueOffset = 3; return true;
    default: return false;
  }
}

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

StatusCode CheckSettings(const DeviceRecord &d, int32_t sharpenMode, int32_t gamma) {
  if (d.adjustMode != 0) return kStatusBadParameters;
  const int32_t settings[6] = {d.brightness, d.contrast, d.saturation,
                               d.redBalance, d.greenBalance, d.blueBalance};
  for (int32_t v : settings) {
    if (!InRange(v, -50, 50)) return kStatusBadParameters;
  }
  if (!InRange(sharpenMode, 0, 3)) return kStatusBadParameters514;
  if (!InRange(gamma, 100, 300)) return kStatusBadParameters514;
  return kStatusOk;
}

// Derived tables of the per-pixel loop.
void BuildLookups(PreviewTranslator &t) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) t.curve8[c][i] = static_cast<uint8_t>(t.curves[c][i]);
  }
  const int64_t sat = t.saturation;
  const int64_t factor[2] = {sat + 100, sat * 80 / 100 + 100};
  for (int w = 0; w < 2; ++w) {
    for (int64_t d = 0; d < 256; ++d) {
      int64_t gain = d * factor[w] / 100;
      gain = gain < -255 ? -255 : (gain > 255 ? 255 : gain);
      t.saturationGain[w][d] = static_cast<int16_t>(gain);
    }
  }
}

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Pass 1 for one layout: saturation push, then the three curves.
template <int kStride, int kRed, int kGreen, int kBlue>
void TranslatePixels(const PreviewTranslator &t, uint32_t count, const uint8_t *source,
                     uint8_t *destination) {
  const bool saturate = t.saturation != 0;
  for (uint32_t p = 0; p < count; ++p) {
    const uint8_t *in = source + static_cast<size_t>(p) * kStride;
    uint8_t *out = destination + static_cast<size_t>(p) * kStride;
    int32_t r = in[kRed], g = in[kGreen], b = in[kBlue];
    if (saturate && !(r == g && g == b)) {
      // The smallest component stays; the other two move away from it.
      if (g < r ? b < g : b < r) {
        const int16_t *gain = t.saturationGain[1];
        r = ClampByte(b + gain[r - b]);
        g = ClampByte(b + gain[g - b]);
      } else if (g < r) {
        const int16_t *gain = t.saturationGain[0];
        r = ClampByte(g + gain[r - g]);
        b = ClampByte(g + gain[b - g]);
      } else {
        const int16_t *gain = t.saturationGain[0];
        g = ClampByte(r + gain[g - r]);
        b = ClampByte(r + gain[b - r]);
      }
    }
    out[kRed] = t.curve8[0][r];
    out[kGreen] = t.curve8[1][g];
    out[kBlue] = t.curve8[2][b];
  }
}

// The sharpening pass over the translated pixels in `pixels`, with the
// luminance line `y` of `count` bytes. Pixels 0, 1, count - 2 and count - 1
// are never changed.
void SharpenPixels(const PreviewTranslator &t, uint32_t count, uint8_t *pixels, uint8_t *y) {
  const int stride = t.pixelStride;
  const int ro = t.redOffset, go = t.greenOffset, bo = t.blueOffset;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t *px = pixels + static_cast<size_t>(k) * stride;
    y[k] = static_cast<uint8_t>((30 * px[ro] + 59 * px[go] + 11 * px[bo]) / 100);
  }
  if (count < 5) return;
  for (uint32_t k = 2; k + 2 < count; ++k) {
    const int32_t yk = y[k];
    const int32_t left = yk - y[k - 1], right = yk - y[k + 1];
    if (left <= 20 && left >= -20 && right <= 20 && right >= -20) continue;
    int32_t e;
    switch (t.sharpenMode) {
      case 1: e = 2 * yk - y[k - 1] - y[k + 1]; break;
      case 2: e = 2 * yk - y[k - 2] - y[k + 2]; break;
      default: e = 4 * yk - y[k - 2] - y[k + 2] - y[k - 1] - y[k + 1]; break;
    }
    uint8_t *px = pixels + static_cast<size_t>(k) * stride;
    px[ro] = ClampByte(px[ro] + e);
    px[go] = ClampByte(px[go] + e);
    px[bo] = ClampByte(px[bo] + e);
  }
}

}  // namespace

void PreviewToneCurve(int32_t brightness, int32_t contrast, int32_t (&curve)[256]) {
  int64_t a[256];
  for (int i = 0; i < 256; ++i) a[i] = i;
  ApplyBrightness(a, brightness);
  ApplyContrast(a, contrast);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<int32_t>(a[i]);
}

int32_t IntLog(int32_t n) { return n >= 1 && n < 512 ? kIntLog[n] : 0; }

int32_t GammaLevel(int32_t level, int32_t gamma) {
  if (level <= 0) return 0;
  if (level >= 255) return 255;
  const int64_t d = static_cast<int64_t>(gamma) * 2048 / 100;
  const int64_t e = 27706 * d - 63855256;
  const int64_t t = d * IntLog(level);
  if (e > t) return 0;
  for (int32_t c = 3; c < 512; c += 2) {
    if (2048 * static_cast<int64_t>(IntLog(c)) + e > t) return static_cast<int32_t>(Clamp255(c / 2));
  }
  return 255;
}

StatusCode PreviewTranslatorNew(const DeviceRecord &device, const PreviewExtra &extra,
                                int32_t pixelLayout, PreviewTranslator **translator) {
  MemHandle handle = nullptr;
  void *address = nullptr;
  const StatusCode status = MemAllocLocked(sizeof(PreviewTranslator), false, &handle, &address);
  if (status != kStatusOk) return status;
  auto *t = static_cast<PreviewTranslator *>(address);
  *translator = t;
  t->selfHandle = handle;
  // The block is not zero-filled; the fields a refused translator's delete
  // or a stray translation could read get defined values first.
  t->sharpenMode = 0;
  t->saturation = 0;
  t->pixelLayout = 0;
  if (!SetLayout(*t, pixelLayout)) return kStatusBadParameters515;

  // The option's data may lie at any address (a 16-bit caller's memory).
  const void *gammaOption = OptionFind(device.options, kOptionGamma);
  int32_t givenGamma = 0;
  if (gammaOption != nullptr) std::memcpy(&givenGamma, gammaOption, sizeof givenGamma);
  const int32_t gamma = givenGamma == 0 ? kDefaultGamma : givenGamma;
  const auto *givenCurves =
      static_cast<const uint8_t *>(OptionFind(device.options, kOptionPreviewCurves));
  if (givenCurves != nullptr) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) t->curves[c][i] = givenCurves[c * 256 + i];
    }
  } else {
    const StatusCode refused = CheckSettings(device, extra.sharpenMode, gamma);
    if (refused != kStatusOk) return refused;
    BuildCurves(*t, device, gamma);
  }

  t->adjustMode = device.adjustMode;
  t->brightness = device.brightness;
  t->contrast = device.contrast;
  t->saturation = device.saturation;
  t->redBalance = device.redBalance;
  t->greenBalance = device.greenBalance;
  t->blueBalance = device.blueBalance;
  // Unchecked on the previewCurves path: a mode other than 1 to 3 sharpens
  // nothing.
  t->sharpenMode = InRange(extra.sharpenMode, 1, 3) ? extra.sharpenMode : 0;
  t->pixelLayout = pixelLayout;
  BuildLookups(*t);
  return kStatusOk;
}

StatusCode PreviewTranslatorTranslate(PreviewTranslator *t, uint32_t pixelCount,
                                      const uint8_t *source, uint8_t *destination) {
  if (t == nullptr) return kStatusLockFailed;
  switch (t->pixelLayout) {
    case 1: TranslatePixels<3, 0, 1, 2>(*t, pixelCount, source, destination); break;
    case 2: TranslatePixels<3, 2, 1, 0>(*t, pixelCount, source, destination); break;
    case 3: TranslatePixels<4, 1, 2, 3>(*t, pixelCount, source, destination); break;
    default: return kStatusGeneralFailure;  // a translator whose creation was refused
  }
  if (t->sharpenMode == 0) return kStatusOk;

  MemHandle handle = nullptr;
  void *address = nullptr;
  const StatusCode status = MemAllocLocked(pixelCount, false, &handle, &address);
  if (status != kStatusOk) return status;
  SharpenPixels(*t, pixelCount, destination, static_cast<uint8_t *>(address));
  // A line that cannot be unlocked is still released: nothing else names
  // it, and keeping it would lose it for good.
  const bool unlocked = MemUnlock(address) == 0;
  const bool released = MemFree(handle) == nullptr;
  if (!unlocked) return kStatusUnlockFailed;
  return released ? kStatusOk : kStatusFreeFailed;
}

StatusCode PreviewTranslatorDelete(PreviewTranslator *t) {
  if (t == nullptr) return kStatusUnlockFailed;
  MemHandle handle = t->selfHandle;
  if (MemUnlock(t) != 0) return kStatusUnlockFailed;
  if (MemFree(handle) != nullptr) return kStatusFreeFailed;
  return kStatusOk;
}

const int32_t *PreviewTranslatorCurve(const PreviewTranslator *t, int channel) {
  return t->curves[channel];
}

}  // namespace kohalf
