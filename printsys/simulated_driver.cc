// simulated_driver.cc: the built-in simulated KORVO RQ-517V driver. It keeps
// nothing between calls: every answer comes from constants and from the
// device-mode bytes it is handed (public header fields at their fixed
// offsets, little-endian).
#include "printsys/simulated_driver.h"

#include <cstddef>
#include <cstring>

namespace printsys {
namespace {

// Device-mode offsets of the header fields the driver reads.
constexpr std::size_t kOrientationOffset = 44;
constexpr std::size_t kPaperLengthOffset = 48;
constexpr std::size_t kPaperWidthOffset = 50;
constexpr std::size_t kPrintQualityOffset = 58;
constexpr std::size_t kYResolutionOffset = 64;

constexpr int32_t kMaxCopies = 99;
constexpr int32_t kLargestWidth = 2160;  // tenths of a millimetre
constexpr int32_t kLargestLength = 11000;
constexpr int32_t kSmallestWidth = 890;
constexpr int32_t kSmallestLength = 1270;
constexpr int16_t kBinNumber = 7;
constexpr int32_t kDefaultDpi = 360;
constexpr int32_t kSideMargin = 30;  // left and top, tenths of a millimetre
constexpr int32_t kBottomMargin = 140;

int32_t ReadInt16(const uint8_t *devMode, std::size_t offset) {
  return static_cast<int16_t>(devMode[offset] | (devMode[offset + 1] << 8));
}

int32_t PackExtent(int32_t width, int32_t length) {
  return static_cast<int32_t>((static_cast<uint32_t>(length) << 16) |
                              static_cast<uint32_t>(width));
}

int32_t DpiOf(const uint8_t *devMode, std::size_t offset) {
  if (devMode == nullptr) return kDefaultDpi;
  const int32_t dpi = ReadInt16(devMode, offset);
  return dpi > 0 ? dpi : kDefaultDpi;
}

struct PageDots {
  int32_t width;
  int32_t length;
};

// The paper of the device mode in dots, turned for orientation 2.
PageDots PageInDots(const uint8_t *devMode) {
  int32_t width = ReadInt16(devMode, kPaperWidthOffset);
  int32_t length = ReadInt16(devMode, kPaperLengthOffset);
  if (ReadInt16(devMode, kOrientationOffset) == 2) {
    const int32_t turned = width;
    width = length;
    length = turned;
  }
  return {TenthsToDots(width, DpiOf(devMode, kPrintQualityOffset)),
          TenthsToDots(length, DpiOf(devMode, kYResolutionOffset))};
}

void WritePoint(void *out, int32_t x, int32_t y) {
  const int32_t point[2] = {x, y};
  std::memcpy(out, point, sizeof point);
}

int32_t Capabilities(void *, const char *, const char *, uint16_t capability, void *output,
                     const uint8_t *) {
  switch (capability) {
    case PRINTSYS_DC_COPIES:
      return kMaxCopies;
    case PRINTSYS_DC_MAXEXTENT:
      return PackExtent(kLargestWidth, kLargestLength);
    case PRINTSYS_DC_MINEXTENT:
      return PackExtent(kSmallestWidth, kSmallestLength);
    case PRINTSYS_DC_BINS:
      if (output != nullptr) std::memcpy(output, &kBinNumber, sizeof kBinNumber);
      return 1;
    default:
      return -1;
  }
}

int32_t Open(void *, const char *, const char *, const char *, const uint8_t *) { return 1; }

int32_t Metric(void *, const uint8_t *devMode, int32_t index) {
  switch (index) {
    case PRINTSYS_LOGPIXELSX:
      return DpiOf(devMode, kPrintQualityOffset);
    case PRINTSYS_LOGPIXELSY:
      return DpiOf(devMode, kYResolutionOffset);
    case PRINTSYS_HORZRES: {
      if (devMode == nullptr) return 0;
      const int32_t left = TenthsToDots(kSideMargin, DpiOf(devMode, kPrintQualityOffset));
      return PageInDots(devMode).width - 2 * left;
    }
    case PRINTSYS_VERTRES: {
      if (devMode == nullptr) return 0;
      const int32_t dpi = DpiOf(devMode, kYResolutionOffset);
      return PageInDots(devMode).length - TenthsToDots(kSideMargin, dpi) -
             TenthsToDots(kBottomMargin, dpi);
    }
    default:
      return 0;
  }
}

int32_t EscapeCall(void *, const uint8_t *devMode, int32_t escape, void *out) {
  if (devMode == nullptr || out == nullptr) return 0;
  if (escape == PRINTSYS_GETPHYSPAGESIZE) {
    const PageDots page = PageInDots(devMode);
    WritePoint(out, page.width, page.length);
    return 1;
  }
  if (escape == PRINTSYS_GETPRINTINGOFFSET) {
    WritePoint(out, TenthsToDots(kSideMargin, DpiOf(devMode, kPrintQualityOffset)),
               TenthsToDots(kSideMargin, DpiOf(devMode, kYResolutionOffset)));
    return 1;
  }
  return 0;
}

constexpr PrintDriver kSimulatedDriver = {nullptr, Capabilities, Open, Metric, EscapeCall};

}  // namespace

const PrintDriver &SimulatedDriver() { return kSimulatedDriver; }

int32_t TenthsToDots(int32_t tenths, int32_t dpi) {
  // 64-bit product: a 16-bit length times a 16-bit resolution fits in 32 bits,
  // but a host may hand larger values; the result is the same where both fit.
  return static_cast<int32_t>((static_cast<int64_t>(tenths) * dpi + 127) / 254);
}

}  // namespace printsys
