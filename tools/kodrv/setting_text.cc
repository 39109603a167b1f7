// setting_text.cc: describing setting values, ranges and failures.
#include "tools/kodrv/setting_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "kodrvapi/devmode_fields.h"
#include "tools/kodrv/setting_names.h"

namespace kodrv {
namespace {

// The values, each as `text` writes it, separated by commas.
std::string Join(const int16_t *values, int count, std::string (*text)(int32_t)) {
  std::string joined;
  // The separator goes before every item but the first, so a count of zero gives an empty string.
  // {1, 257} with MediaText gives "1 (standard), 257 (special-1)".
  for (int i = 0; i < count; ++i) joined += (i > 0 ? ", " : "") + text(values[i]);
  return joined;
}

std::string DescribePaper(const KrvdPaperData &paper) {
  std::ostringstream text;
  text << PaperText(paper.paperCode) << ", " << paper.paperWidth << " x " << paper.paperLength
       << ", printable " << paper.printableWidth << " x " << paper.printableLength << " at "
       << paper.leftOffset << ", " << paper.topOffset << " (tenths of a millimetre)";
  return text.str();
}

// Asks twice: the first call, with paperCodes still null, yields the count, and the second has the
// array to fill. The user size limits come from the same record.
std::string PaperRange(PrinterContext *context) {
  std::array<int16_t, 64> codes{};
  KrvdPaperRange range{};
  if (KRVD_GetRange(context, KRVD_PAPER, &range) != KRVD_OK) return "unavailable (the driver or the paper list failed)";
  // This must come before the second call, because `codes` has room for 64 entries and the count
  // is the only sign of how many there are.
  if (range.count < 0 || range.count > static_cast<int16_t>(codes.size())) return "unavailable (too many papers)";
  range.paperCodes = codes.data();
  if (KRVD_GetRange(context, KRVD_PAPER, &range) != KRVD_OK) return "unavailable";
  std::ostringstream text;
  for (int i = 0; i < range.count; ++i) text << (i > 0 ? ", " : "") << PaperText(codes[i]);
  text << "; the user size (256) from " << range.smallestWidth << " x " << range.smallestLength
       << " to " << range.largestWidth << " x " << range.largestLength << " tenths of a millimetre";
  return text.str();
}

// The items of a list range (40, 60, 200), asked twice: once for the count,
// then with an array of that size at the record's member `items`. Empty when
// either call fails.
template <typename Range>
std::string ListRange(PrinterContext *context, int32_t setting, int16_t *Range::*items,
                      std::string (*text)(int32_t)) {
  // The member pointer lets one function serve record types whose array members have different
  // names, KrvdListRange::items and KrvdFixedPresetRange::mediaIds. An empty list gives the same
  // empty string as a failed call or a count above 64.
  std::array<int16_t, 64> values{};
  Range range{};
  if (KRVD_GetRange(context, setting, &range) != KRVD_OK) return "";
  if (range.count < 0 || range.count > static_cast<int16_t>(values.size())) return "";
  range.*items = values.data();
  if (KRVD_GetRange(context, setting, &range) != KRVD_OK) return "";
  return Join(values.data(), range.count, text);
}

std::string QualityText(const KrvdQualityPreset &preset) {
  std::ostringstream text;
  // The level is left out when the preset is not in force, but the media and color the record
  // still carries are shown.
  if (preset.inForce == 0) {
    text << "not in force (media " << MediaText(preset.mediaId) << ", color " << preset.color << ")";
  } else {
    text << "in force, level " << preset.level << ", media " << MediaText(preset.mediaId) << ", color "
         << preset.color;
  }
  return text.str();
}

// Device-mode text for a message: the printable bytes up to the first zero,
// the rest as \xNN.
std::string Quoted(const uint8_t *bytes, std::size_t width) {
  std::string text = "\"";
  // The width is tested before the byte is read, so a field filled to its end without a zero is
  // not overrun.
  for (std::size_t i = 0; i < width && bytes[i] != 0; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]);
    // Bytes from 0x20 to 0x7E stand as they are; 0x1B becomes \x1B and 0x7F becomes \x7F. The
    // bytes are unsigned, so those from 0x80 up also give two hex digits.
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? std::string(1, static_cast<char>(bytes[i])) : hex;
  }
  return text + "\"";
}

int32_t Read16(PrinterContext *context, int32_t setting, bool *read) {
  // The buffer is larger than the two bytes used because KRVD_GetData takes an untyped address and
  // settings differ in size. The returned number means something only when *read is true.
  std::array<uint8_t, 32> out{};
  *read = KRVD_GetData(context, setting, out.data()) == KRVD_OK;
  int16_t value = 0;
  std::memcpy(&value, out.data(), sizeof value);
  return value;
}

// IsNot("dmColor", 3, "1 or 2") gives "dmColor is 3, expected 1 or 2".
std::string IsNot(const char *field, int32_t value, const std::string &expected) {
  return std::string(field) + " is " + std::to_string(value) + ", expected " + expected;
}

// The first setting whose value lies outside the library's range.
std::string ForeignSetting(PrinterContext *context, const uint8_t *devMode) {
  using namespace kodrvapi;
  // The bits of dmFields decide which checks below run: copies, orientation, paper and color are
  // skipped when their bit is clear. A check whose library call fails is skipped too, so that a
  // driver failure is not blamed on a field.
  const uint32_t fields = static_cast<uint32_t>(DecodeField(devMode + kDmFields.offset, kDmFields));
  bool read = false;
  if ((fields & kFieldCopies) != 0) {
    const int32_t copies = Read16(context, KRVD_COPIES, &read);
    int32_t largest = 0;
    if (read && KRVD_GetRange(context, KRVD_COPIES, &largest) == KRVD_OK && (copies < 1 || copies > largest)) {
      return IsNot("dmCopies", copies, "1 to " + std::to_string(largest));
    }
  }
  if ((fields & kFieldOrientation) != 0) {
    const int32_t orientation = Read16(context, KRVD_ORIENTATION, &read);
    if (read && orientation != 1 && orientation != 2) return IsNot("dmOrientation", orientation, "1 or 2");
  }
  // Stays false when the paper bit is clear or the list cannot be had. The sourceIndex check at
  // the end relies on it.
  bool paperListed = false;
  if ((fields & kFieldPaperSize) != 0) {
    // Taken straight from the device mode, not through KRVD_GetData, so the code can be judged and
    // named whatever the library makes of it.
    const int32_t paper = DecodeField(devMode + kDmPaperSize.offset, kDmPaperSize);
    std::array<int16_t, 64> codes{};
    KrvdPaperRange range{};
    if (KRVD_GetRange(context, KRVD_PAPER, &range) == KRVD_OK && range.count >= 0 &&
        range.count <= static_cast<int16_t>(codes.size())) {
      range.paperCodes = codes.data();
      if (KRVD_GetRange(context, KRVD_PAPER, &range) == KRVD_OK) {
        // The search ends at range.count, not at the end of the array, since the unused entries
        // are zero and would make a paper code of 0 look listed.
        paperListed = std::find(codes.begin(), codes.begin() + range.count, paper) != codes.begin() + range.count;
        if (!paperListed) {
          return IsNot("dmPaperSize", paper, "a paper code: " + Join(codes.data(), range.count, PaperText));
        }
        const int32_t width = DecodeField(devMode + kDmPaperWidth.offset, kDmPaperWidth);
        const int32_t length = DecodeField(devMode + kDmPaperLength.offset, kDmPaperLength);
        // Width and length are held to the limits only for the user size; with any other code the
        // two fields are not judged.
        if (paper == 256 && (width < range.smallestWidth || width > range.largestWidth)) {
          return IsNot("dmPaperWidth", width, std::to_string(range.smallestWidth) + " to " +
                                                  std::to_string(range.largestWidth) + " for the user size");
        }
        if (paper == 256 && (length < range.smallestLength || length > range.largestLength)) {
          return IsNot("dmPaperLength", length, std::to_string(range.smallestLength) + " to " +
                                                    std::to_string(range.largestLength) + " for the user size");
        }
      }
    }
  }
  // Unlike the settings above, the source is checked without looking at a dmFields bit.
  const int32_t source = Read16(context, KRVD_PAPER_SOURCE, &read);
  std::array<int16_t, 64> bins{};
  KrvdListRange binRange{};
  if (read && KRVD_GetRange(context, KRVD_PAPER_SOURCE, &binRange) == KRVD_OK && binRange.count >= 0 &&
      binRange.count <= static_cast<int16_t>(bins.size())) {
    binRange.items = bins.data();
    // The bin list must be read successfully before a missing source counts as foreign; if this
    // call fails, the function moves on to the color.
    if (KRVD_GetRange(context, KRVD_PAPER_SOURCE, &binRange) == KRVD_OK &&
        std::find(bins.begin(), bins.begin() + binRange.count, source) == bins.begin() + binRange.count) {
      return IsNot("dmDefaultSource", source, "a bin: " + Join(bins.data(), binRange.count, SourceText));
    }
  }
  if ((fields & kFieldColor) != 0) {
    const int32_t color = Read16(context, KRVD_COLOR, &read);
    if (read && color != 1 && color != 2) return IsNot("dmColor", color, "1 or 2");
  }
  (void)Read16(context, KRVD_MEDIA, &read);
  // Here the failed read is itself the finding, and the medium that was read is not used. The
  // message shows the raw mediaIndex from the device mode, as there is no medium to name.
  if (!read) {
    return IsNot("mediaIndex", DecodeField(devMode + kMediaIndex.offset, kMediaIndex), "the index of a medium");
  }
  // The layout range reads the paper list of sourceIndex: a listed paper
  // that it does not find there means that sourceIndex names no source.
  int16_t second = 0;
  // Without paperListed, the paper code itself could be the reason for KRVD_BAD_VALUE. Other
  // results are not taken as a sign of a bad sourceIndex.
  if (paperListed && KRVD_GetRange(context, KRVD_ALTERNATE_LAYOUT, &second) == KRVD_BAD_VALUE) {
    return IsNot("sourceIndex", DecodeField(devMode + kSourceIndex.offset, kSourceIndex),
                 "the row of a paper source");
  }
  // Empty means that no foreign value was found, including where checks had to be skipped.
  return "";
}

}  // namespace

// Returns the first mismatch, or an empty string. The name, sizes and version are compared
// directly in memory before ForeignSetting, which puts questions to the library about this same
// context.
std::string ForeignField(PrinterContext *context) {
  using namespace kodrvapi;
  // The device mode lies in the same block as the context, devModeOffset bytes from its start,
  // hence the byte arithmetic.
  const uint8_t *devMode = reinterpret_cast<uint8_t *>(context) + context->devModeOffset;
  const std::size_t nameLength = strnlen(context->deviceName, sizeof context->deviceName);
  // The device name is at the very start of the device mode. Comparing lengths first keeps memcmp
  // inside both names and stops a prefix from matching: "Printer" is not "Printer 2". strnlen
  // bounds the scan if a name fills its field without a zero.
  if (strnlen(reinterpret_cast<const char *>(devMode), kDmDeviceName.width) != nameLength ||
      std::memcmp(devMode, context->deviceName, nameLength) != 0) {
    return "dmDeviceName is " + Quoted(devMode, kDmDeviceName.width) + ", expected " +
           Quoted(reinterpret_cast<const uint8_t *>(context->deviceName), nameLength);
  }
  const int32_t size = DecodeField(devMode + kDmSize.offset, kDmSize);
  // Two forms of the structure are accepted, and the size found here decides which dmDriverExtra
  // and dmSpecVersion are expected below.
  if (size != kDmSize.defaultValue && size != kOldFormSize) {
    return IsNot("dmSize", size, std::to_string(kDmSize.defaultValue) + " or " + std::to_string(kOldFormSize));
  }
  const int32_t extra = DecodeField(devMode + kDmDriverExtra.offset, kDmDriverExtra);
  // The public and private parts must add up to kDevModeSize in either form, so a smaller dmSize
  // calls for a correspondingly larger dmDriverExtra.
  if (extra != static_cast<int32_t>(kDevModeSize) - size) {
    return IsNot("dmDriverExtra", extra,
                 std::to_string(kDevModeSize - size) + " with dmSize " + std::to_string(size));
  }
  const int32_t version = DecodeField(devMode + kDmSpecVersion.offset, kDmSpecVersion);
  const int32_t formVersion = size == kOldFormSize ? kOldFormSpecVersion : kDmSpecVersion.defaultValue;
  if (version != formVersion) {
    char text[64];
    // Formatted here and not by IsNot, which writes decimal numbers, because the version is shown
    // in hexadecimal.
    std::snprintf(text, sizeof text, "dmSpecVersion is 0x%X, expected 0x%X with dmSize %d",
                  static_cast<unsigned>(version), static_cast<unsigned>(formVersion), size);
    return text;
  }
  return ForeignSetting(context, devMode);
}

// An empty string goes with a failed read; the code left in *result can then be passed to
// DescribeFailure.
std::string DescribeValue(PrinterContext *context, int32_t setting, int32_t *result) {
  std::array<uint8_t, 32> out{};
  *result = KRVD_GetData(context, setting, out.data());
  if (*result != KRVD_OK) return "";
  // Settings that are a single number are read from the first two bytes. The three record settings
  // ignore this value and copy the whole record from the same buffer.
  int16_t value = 0;
  std::memcpy(&value, out.data(), sizeof value);
  switch (setting) {
    case KRVD_ORIENTATION:
      return std::to_string(value) + (value == 1 ? " (portrait)" : value == 2 ? " (landscape)" : "");
    case KRVD_PAPER: {
      KrvdPaperData paper;
      // Copied out, not cast, because the byte array has neither the type nor a guaranteed
      // alignment of the record.
      std::memcpy(&paper, out.data(), sizeof paper);
      return DescribePaper(paper);
    }
    case KRVD_COLOR:
      return std::to_string(value) + (value == 1 ? " (monochrome)" : value == 2 ? " (color)" : "");
    case KRVD_QUALITY_PRESET: {
      KrvdQualityPreset preset;
      std::memcpy(&preset, out.data(), sizeof preset);
      return QualityText(preset);
    }
    case KRVD_ALTERNATE_LAYOUT:
      // Any value other than 0 is described as the second layout.
      return std::to_string(value) + (value == 0 ? " (first layout)" : " (second layout)");
    case KRVD_FIXED_PRESET: {
      KrvdFixedPreset preset;
      std::memcpy(&preset, out.data(), sizeof preset);
      // The parenthesis is opened by the first choice and closed by the last, so both must test
      // the same condition: "in force, media 1 (standard)" or "not in force (media 1 (standard))".
      return (preset.inForce != 0 ? "in force, media " : "not in force (media ") +
             MediaText(preset.mediaId) + (preset.inForce != 0 ? "" : ")");
    }
    case KRVD_PAPER_SOURCE:
      return SourceText(value);
    case KRVD_MEDIA:
      return MediaText(value);
    default:
      return std::to_string(value);
  }
}

// Orientation and color are fixed text and need no library call; the other known settings ask the
// library through the context.
std::string DescribeRange(PrinterContext *context, int32_t setting) {
  switch (setting) {
    case KRVD_COPIES: {
      int32_t largest = 0;
      if (KRVD_GetRange(context, KRVD_COPIES, &largest) != KRVD_OK) return "unavailable (the driver failed)";
      return "1 to " + std::to_string(largest);
    }
    case KRVD_ORIENTATION:
      return "1 (portrait), 2 (landscape)";
    case KRVD_PAPER:
      return PaperRange(context);
    case KRVD_PAPER_SOURCE: {
      const std::string bins = ListRange(context, setting, &KrvdListRange::items, SourceText);
      // ListRange reports failure only as an empty string, so a bin list with no entries also
      // reads as unavailable.
      return bins.empty() ? "unavailable (the driver failed)" : bins;
    }
    case KRVD_COLOR:
      return "1 (monochrome), 2 (color); read only";
    case KRVD_MEDIA:
      return ListRange(context, setting, &KrvdListRange::items, MediaText) + "; read only";
    case KRVD_QUALITY_PRESET:
      // The media come from the range of KRVD_MEDIA, not from that of the preset, whose levels and
      // colors are written out here.
      return "0 (off), or 1 with level 1 or 2, media " +
             ListRange(context, KRVD_MEDIA, &KrvdListRange::items, MediaText) + " and color 1 or 2";
    case KRVD_ALTERNATE_LAYOUT: {
      int16_t second = 0;
      // On success, `second` tells whether the paper has a second layout; it is not a layout
      // number.
      const int32_t result = KRVD_GetRange(context, setting, &second);
      if (result != KRVD_OK) return "none (the current paper is not in the paper list)";
      return second != 0 ? "0 (first), 1 (second)" : "0 (first); the paper has one layout";
    }
    case KRVD_FIXED_PRESET:
      return "media " + ListRange(context, setting, &KrvdFixedPresetRange::mediaIds, MediaText) + "; or off";
    default:
      return "none";
  }
}

std::string DescribeFailure(PrinterContext *context, int32_t setting, int32_t result, bool writing) {
  struct Guard {
    int32_t setting;
    uint32_t bit;
  };
  // The dmFields bit that belongs to each setting. Settings not in this table get the general
  // message for KRVD_UNAVAILABLE.
  constexpr Guard kGuards[] = {{KRVD_COPIES, 0x100}, {KRVD_ORIENTATION, 0x1}, {KRVD_PAPER, 0x2}, {KRVD_COLOR, 0x800}};
  switch (result) {
    case KRVD_UNKNOWN_SETTING:
      // The same result covers a number that names no setting and a known setting that does not
      // allow the operation. KRVD_GetCmdLevel separates them: -1 means unknown, and otherwise
      // `writing` picks the wording.
      if (KRVD_GetCmdLevel(context, setting) == -1) return "unknown setting";
      return writing ? "the setting is read only" : "the setting cannot be read";
    case KRVD_BAD_VALUE:
      return "the value is not allowed";
    case KRVD_UNAVAILABLE: {
      const uint8_t *devMode = reinterpret_cast<uint8_t *>(context) + context->devModeOffset;
      const uint32_t fields = static_cast<uint32_t>(
          kodrvapi::DecodeField(devMode + kodrvapi::kDmFields.offset, kodrvapi::kDmFields));
      for (const Guard &guard : kGuards) {
        // With dmFields 0x101 and KRVD_PAPER, 0x101 & 0x2 is 0, so the message is "dmFields lacks
        // bit 0x2". If the bit is set, the cause lies elsewhere and the loop falls through to the
        // general message.
        if (guard.setting == setting && (fields & guard.bit) == 0) {
          std::ostringstream text;
          text << "dmFields lacks bit 0x" << std::hex << guard.bit;
          return text.str();
        }
      }
      return "a driver query or a table lookup failed";
    }
    default:
      return "result " + std::to_string(result);
  }
}

}  // namespace kodrv
