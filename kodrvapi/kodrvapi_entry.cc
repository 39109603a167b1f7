// kodrvapi_entry.cc: the six exported functions of the settings library.
// Each tests its pointers and runs the operation of the setting's record
// (setting_records.h); nothing here can throw, and nothing is kept between
// calls.
#include <algorithm>
#include <cstring>

#include "kodrvapi.h"
#include "kodrvapi/devmode_fields.h"
#include "kodrvapi/record_layout.h"
#include "kodrvapi/setting_records.h"
#include "kodrvapi/settings.h"

namespace kodrvapi {
namespace {

// Guards the library's C boundary: calls are checked for null pointers, then answered from
// constants here or handed to the Setting functions. A null context yields 0 from the info,
// default and level calls, but KRVD_BAD_VALUE from the range, read and write calls. Defaults are
// copied from kDefaultDevMode in runs, then adjusted for the 68-byte header form. A write passes
// through SettingCheck first, and SettingWrite runs only when that returns KRVD_OK.
constexpr uint16_t kInfoCode = 48;
constexpr char kModelName[] = "KORVO RQ-517V";

// The default device mode is written in three runs: bytes 0 to 31 (the
// application's dmDeviceName) and 184 to 247 are left as they are.
struct ByteRun {
  std::size_t first;
  std::size_t count;
};
// The runs cover bytes 32 to 147, 148 to 183 and 248 to 662. A nonzero default added outside them,
// say at byte 200, fails the assertion below instead of being dropped without notice.
constexpr ByteRun kDefaultRuns[] = {{32, 116}, {148, 36}, {248, 415}};

// No default lies in the bytes that are left as the application had them.
constexpr bool DefaultsInsideRuns() {
  for (std::size_t i = 0; i < kDevModeSize; ++i) {
    bool inside = false;
    for (const ByteRun &run : kDefaultRuns) inside |= i >= run.first && i < run.first + run.count;
    if (!inside && kDefaultDevMode[i] != 0) return false;
  }
  return true;
}
static_assert(DefaultsInsideRuns());
static_assert(kDefaultRuns[2].first + kDefaultRuns[2].count == kDevModeSize);

// devMode must have room for all 663 bytes; it is addressed as one contiguous block, without the
// context's offsets.
void WriteDefaults(const PrinterContext &context, uint8_t *devMode) {
  for (const ByteRun &run : kDefaultRuns) {
    std::copy_n(kDefaultDevMode.data() + run.first, run.count, devMode + run.first);
  }
  // Must follow the copy, which has just put the 148-byte form's values into these four fields;
  // dmSize, for one, goes from 148 to 68.
  if (context.newForm == 0) {
    EncodeField(devMode + kDmSpecVersion.offset, kDmSpecVersion, kOldFormSpecVersion);
    EncodeField(devMode + kDmSize.offset, kDmSize, kOldFormSize);
    EncodeField(devMode + kDmDriverExtra.offset, kDmDriverExtra, kOldFormDriverExtra);
    EncodeField(devMode + kDmFields.offset, kDmFields, kOldFormFields);
  }
}

}  // namespace
}  // namespace kodrvapi

extern "C" {

KODRVAPI_EXPORT int32_t KRVD_GetDrivInfo(const PrinterContext *context, DriverInfo *info) {
  if (context == nullptr) return 0;
  // A null info makes this a size query: nothing is written, yet the record size is still
  // returned.
  if (info != nullptr) {
    // Zeroed first because the 13 name characters are copied without their terminator; the bytes
    // after them in modelName stay 0.
    uint8_t bytes[KRVD_DRIVER_INFO_SIZE] = {};
    bytes[0] = static_cast<uint8_t>(kodrvapi::kInfoCode);
    bytes[1] = static_cast<uint8_t>(kodrvapi::kInfoCode >> 8);
    std::memcpy(bytes + offsetof(DriverInfo, modelName), kodrvapi::kModelName,
                sizeof kodrvapi::kModelName - 1);
    std::memcpy(info, bytes, sizeof bytes);
  }
  return KRVD_DRIVER_INFO_SIZE;
}

KODRVAPI_EXPORT int32_t KRVD_GetOrgDevMode(const PrinterContext *context, uint8_t *devMode) {
  if (context == nullptr || devMode == nullptr || context->devModeSize != KRVD_DEVMODE_SIZE) {
    return 0;
  }
  kodrvapi::WriteDefaults(*context, devMode);
  return 1;
}

KODRVAPI_EXPORT int32_t KRVD_GetCmdLevel(const PrinterContext *context, int32_t setting) {
  if (context == nullptr) return 0;
  const kodrvapi::SettingRecord *record = kodrvapi::FindSettingRecord(setting);
  return record != nullptr ? record->level : -1;
}

KODRVAPI_EXPORT int32_t KRVD_GetRange(PrinterContext *context, int32_t setting, void *out) {
  if (context == nullptr || out == nullptr) return KRVD_BAD_VALUE;
  const kodrvapi::SettingRecord *record = kodrvapi::FindSettingRecord(setting);
  if (record == nullptr || record->range == nullptr) return KRVD_UNKNOWN_SETTING;
  return record->range(context, out);
}

KODRVAPI_EXPORT int32_t KRVD_GetData(PrinterContext *context, int32_t setting, void *out) {
  if (context == nullptr || out == nullptr) return KRVD_BAD_VALUE;
  const kodrvapi::SettingRecord *record = kodrvapi::FindSettingRecord(setting);
  if (record == nullptr || record->read == nullptr) return KRVD_UNKNOWN_SETTING;
  return record->read(context, out);
}

KODRVAPI_EXPORT int32_t KRVD_SetData(PrinterContext *context, int32_t setting, intptr_t value) {
  if (context == nullptr) return KRVD_BAD_VALUE;
  const kodrvapi::SettingRecord *record = kodrvapi::FindSettingRecord(setting);
  if (record == nullptr || record->check == nullptr) return KRVD_UNKNOWN_SETTING;
  const int32_t check = record->check(context, value);
  if (check != KRVD_OK) return check;
  return record->write(context, value);
}

}  // extern "C"
