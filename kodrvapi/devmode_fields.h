// devmode_fields.h: the fields of the 663-byte device mode, described once:
// name, device-mode offset, width, type and default. Reading, writing, the
// default device mode and the kodrv tool's field listing all follow this
// table. Header-only and constant, so the tool can list fields without
// reaching into the library.
#ifndef KODRVAPI_DEVMODE_FIELDS_H_
#define KODRVAPI_DEVMODE_FIELDS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace kodrvapi {

inline constexpr std::size_t kDevModeSize = 663;
// The private area (the driver's own fields) begins here, whichever header
// form the device mode declares.
inline constexpr std::size_t kPrivateStart = 148;

enum class FieldType : uint8_t { kInt16, kUint16, kUint32, kText };

struct DevModeField {
  const char *name;
  uint16_t offset;  // device-mode byte offset
  uint16_t width;   // bytes
  FieldType type;
  int32_t defaultValue;  // numbers; 0 for text
  char defaultFill;      // text: width - 1 copies of it and a zero byte (0: all zero)
};

constexpr DevModeField Int16(const char *name, uint16_t offset, int32_t value = 0) {
  return {name, offset, 2, FieldType::kInt16, value, 0};
}
constexpr DevModeField Uint16(const char *name, uint16_t offset, int32_t value = 0) {
  return {name, offset, 2, FieldType::kUint16, value, 0};
}
constexpr DevModeField Uint32(const char *name, uint16_t offset, int32_t value = 0) {
  return {name, offset, 4, FieldType::kUint32, value, 0};
}
constexpr DevModeField Text(const char *name, uint16_t offset, uint16_t width, char fill = 0) {
  return {name, offset, width, FieldType::kText, 0, fill};
}

// Public header, at the 148-byte form's offsets.
inline constexpr DevModeField kDmDeviceName = Text("dmDeviceName", 0, 32);
inline constexpr DevModeField kDmSpecVersion = Uint16("dmSpecVersion", 32, 0x0400);
inline constexpr DevModeField kDmDriverVersion = Uint16("dmDriverVersion", 34, 0x1050);
inline constexpr DevModeField kDmSize = Uint16("dmSize", 36, 148);
inline constexpr DevModeField kDmDriverExtra = Uint16("dmDriverExtra", 38, 515);
inline constexpr DevModeField kDmFields = Uint32("dmFields", 40, 0x0780890F);
inline constexpr DevModeField kDmOrientation = Int16("dmOrientation", 44, 1);
inline constexpr DevModeField kDmPaperSize = Int16("dmPaperSize", 46, 9);
inline constexpr DevModeField kDmPaperLength = Int16("dmPaperLength", 48, 2970);
inline constexpr DevModeField kDmPaperWidth = Int16("dmPaperWidth", 50, 2100);
inline constexpr DevModeField kDmScale = Int16("dmScale", 52, 100);
inline constexpr DevModeField kDmCopies = Int16("dmCopies", 54, 1);
inline constexpr DevModeField kDmDefaultSource = Int16("dmDefaultSource", 56, 7);
inline constexpr DevModeField kDmPrintQuality = Int16("dmPrintQuality", 58, 360);
inline constexpr DevModeField kDmColor = Int16("dmColor", 60, 2);
inline constexpr DevModeField kDmDuplex = Int16("dmDuplex", 62, 1);
inline constexpr DevModeField kDmYResolution = Int16("dmYResolution", 64, 360);
inline constexpr DevModeField kDmTTOption = Int16("dmTTOption", 66, 1);
inline constexpr DevModeField kDmCollate = Int16("dmCollate", 68);
inline constexpr DevModeField kDmFormName = Text("dmFormName", 70, 32);
inline constexpr DevModeField kDmICMMethod = Uint32("dmICMMethod", 124, 259);
inline constexpr DevModeField kDmICMIntent = Uint32("dmICMIntent", 128, 3);
inline constexpr DevModeField kDmMediaType = Uint32("dmMediaType", 132, 1);
inline constexpr DevModeField kDmDitherType = Uint32("dmDitherType", 136, 5);

// Private area.
inline constexpr DevModeField kUserWidth720 = Uint16("userWidth720", 148, 5954);
inline constexpr DevModeField kUserLength720 = Uint16("userLength720", 150, 8420);
inline constexpr DevModeField kSourceIndex = Uint16("sourceIndex", 152);
inline constexpr DevModeField kMediaIndex = Uint16("mediaIndex", 154);
inline constexpr DevModeField kLayoutCode = Int16("layoutCode", 156);
inline constexpr DevModeField kPreset2 = Int16("preset2", 158, 4);
inline constexpr DevModeField kPreset5 = Int16("preset5", 160, 2);
inline constexpr DevModeField kColorMode = Uint16("colorMode", 162, 1);
inline constexpr DevModeField kDitherClass = Uint16("ditherClass", 164, 3);
inline constexpr DevModeField kPreset9 = Int16("preset9", 166);
inline constexpr DevModeField kPaperFlags = Uint16("paperFlags", 168, 0x040C);
inline constexpr DevModeField kWord182 = Uint16("word182", 182, 0x0104);
inline constexpr DevModeField kFixedMarkA = Uint16("fixedMarkA", 250);
inline constexpr DevModeField kPresetOff = Uint16("presetOff", 252);
inline constexpr DevModeField kFixedMarkB = Uint16("fixedMarkB", 254);
inline constexpr DevModeField kPreset3 = Int16("preset3", 256, 1);
inline constexpr DevModeField kPreset4 = Int16("preset4", 258);
inline constexpr DevModeField kMedia261 = Uint16("media261", 260);
inline constexpr DevModeField kPreset7 = Int16("preset7", 262);
inline constexpr DevModeField kLayoutFlags = Uint16("layoutFlags", 264, 1);
inline constexpr DevModeField kPreset10 = Int16("preset10", 266, 1);
inline constexpr DevModeField kPreset11 = Int16("preset11", 268);
inline constexpr DevModeField kResetWordA = Uint16("resetWordA", 272);
inline constexpr DevModeField kLayoutCopy = Int16("layoutCopy", 274);
inline constexpr DevModeField kResetWordB = Uint16("resetWordB", 276, 100);
inline constexpr DevModeField kDigitString = Text("digitString", 282, 254, '0');

// Every described field, in offset order.
inline constexpr std::array<const DevModeField *, 50> kDevModeFields = {
    &kDmDeviceName,  &kDmSpecVersion, &kDmDriverVersion, &kDmSize,        &kDmDriverExtra,
    &kDmFields,      &kDmOrientation, &kDmPaperSize,     &kDmPaperLength, &kDmPaperWidth,
    &kDmScale,       &kDmCopies,      &kDmDefaultSource, &kDmPrintQuality, &kDmColor,
    &kDmDuplex,      &kDmYResolution, &kDmTTOption,      &kDmCollate,     &kDmFormName,
    &kDmICMMethod,   &kDmICMIntent,   &kDmMediaType,     &kDmDitherType,  &kUserWidth720,
    &kUserLength720, &kSourceIndex,   &kMediaIndex,      &kLayoutCode,    &kPreset2,
    &kPreset5,       &kColorMode,     &kDitherClass,     &kPreset9,       &kPaperFlags,
    &kWord182,       &kFixedMarkA,    &kPresetOff,       &kFixedMarkB,    &kPreset3,
    &kPreset4,       &kMedia261,      &kPreset7,         &kLayoutFlags,   &kPreset10,
    &kPreset11,      &kResetWordA,    &kLayoutCopy,      &kResetWordB,    &kDigitString};

// dmFields bits that guard settings.
inline constexpr uint32_t kFieldOrientation = 0x1;
inline constexpr uint32_t kFieldPaperSize = 0x2;
inline constexpr uint32_t kFieldCopies = 0x100;
inline constexpr uint32_t kFieldColor = 0x800;

// The 68-byte header form's values, written over the defaults for it.
inline constexpr int32_t kOldFormSpecVersion = 0x030A;
inline constexpr int32_t kOldFormSize = 68;
inline constexpr int32_t kOldFormDriverExtra = 595;
inline constexpr int32_t kOldFormFields = 0x06000B0F;

// Little-endian numbers of `width` bytes (2 or 4); 16-bit fields read back
// sign- or zero-extended by their type.
constexpr int32_t DecodeField(const uint8_t *bytes, const DevModeField &field) {
  if (field.width == 4) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                                (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) |
                                (static_cast<uint32_t>(bytes[3]) << 24));
  }
  const uint16_t word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return field.type == FieldType::kInt16 ? static_cast<int16_t>(word) : word;
}

constexpr void EncodeField(uint8_t *bytes, const DevModeField &field, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (uint16_t i = 0; i < field.width && i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

// The default device mode, every byte not described by a default being 0.
constexpr std::array<uint8_t, kDevModeSize> MakeDefaultDevMode() {
  std::array<uint8_t, kDevModeSize> bytes{};
  for (const DevModeField *field : kDevModeFields) {
    if (field->type == FieldType::kText) {
      for (uint16_t i = 0; i + 1 < field->width; ++i) bytes[field->offset + i] = field->defaultFill;
    } else {
      EncodeField(bytes.data() + field->offset, *field, field->defaultValue);
    }
  }
  return bytes;
}

inline constexpr std::array<uint8_t, kDevModeSize> kDefaultDevMode = MakeDefaultDevMode();

// The table is in offset order, its fields do not overlap and lie inside
// the device mode, and public fields end before the private area.
constexpr bool FieldTableIsOrdered() {
  std::size_t end = 0;
  for (const DevModeField *field : kDevModeFields) {
    if (field->offset < end) return false;
    end = std::size_t{field->offset} + field->width;
    if (field->offset < kPrivateStart && end > kPrivateStart) return false;
  }
  return end <= kDevModeSize;
}
static_assert(FieldTableIsOrdered());

}  // namespace kodrvapi

#endif  // KODRVAPI_DEVMODE_FIELDS_H_
