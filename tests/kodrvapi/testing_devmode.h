// testing_devmode.h: test helpers for the settings library: an application
// buffer holding a PrinterContext and its device mode, and a scoped
// installation of a printer driver.
#ifndef KODRVAPI_TESTS_TESTING_DEVMODE_H_
#define KODRVAPI_TESTS_TESTING_DEVMODE_H_

#include <array>
#include <set>
#include <string>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kodrvapi.h"
#include "kodrvapi/devmode_fields.h"
#include "printsys.h"

namespace kodrvapi_testing {

inline std::set<std::string> ChangedFields(const uint8_t *before, const uint8_t *after);

// A context at byte 0 and the 663-byte device mode right after it; the
// private area is found at extraOffset (new form) or extraOffset + 80 (old
// form), which both name device-mode byte 148.
class DevModeBuffer {
 public:
  static constexpr int kDevModeOffset = 128;
  static constexpr int kBufferSize = 2048;  // room for a private area placed apart

  explicit DevModeBuffer(bool newForm = true, bool loadDefaults = true) : bytes_(kBufferSize, 0) {
    PrinterContext &c = *context();
    std::strcpy(c.deviceName, "KORVO RQ-517V");
    std::strcpy(c.portName, "LPT1:");
    std::strcpy(c.driverFile, "KORVO517.DRV");
    c.devModeSize = KRVD_DEVMODE_SIZE;
    c.devModeOffset = kDevModeOffset;
    c.extraOffset = static_cast<int16_t>(kDevModeOffset + (newForm ? 148 : 68));
    c.newForm = newForm ? 1 : 0;
    if (loadDefaults) KRVD_GetOrgDevMode(&c, devMode());
  }

  PrinterContext *context() { return reinterpret_cast<PrinterContext *>(bytes_.data()); }
  uint8_t *devMode() { return bytes_.data() + kDevModeOffset; }
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  uint8_t *base() { return bytes_.data(); }
  std::vector<uint8_t> Snapshot() { return {devMode(), devMode() + kodrvapi::kDevModeSize}; }
  std::set<std::string> ChangedSince(const std::vector<uint8_t> &before) {
    return ChangedFields(before.data(), devMode());
  }

  int32_t Get(const kodrvapi::DevModeField &field) {
    return kodrvapi::DecodeField(devMode() + field.offset, field);
  }
  void Put(const kodrvapi::DevModeField &field, int32_t value) {
    kodrvapi::EncodeField(devMode() + field.offset, field, value);
  }

  int32_t Set(int32_t setting, intptr_t value) { return KRVD_SetData(context(), setting, value); }
  template <typename Record>
  int32_t SetRecord(int32_t setting, const Record &record) {
    return KRVD_SetData(context(), setting, reinterpret_cast<intptr_t>(&record));
  }
  int16_t GetInt16(int32_t setting, int32_t *result = nullptr) {
    int16_t value = -12345;
    const int32_t r = KRVD_GetData(context(), setting, &value);
    if (result != nullptr) *result = r;
    return value;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Names of the device-mode fields whose bytes differ between two copies of
// the 663 bytes; a differing byte outside every described field is named
// "byte N".
inline std::set<std::string> ChangedFields(const uint8_t *before, const uint8_t *after) {
  std::set<std::string> changed;
  std::array<bool, kodrvapi::kDevModeSize> described{};
  for (const kodrvapi::DevModeField *field : kodrvapi::kDevModeFields) {
    for (int i = 0; i < field->width; ++i) {
      described[field->offset + i] = true;
      if (before[field->offset + i] != after[field->offset + i]) changed.insert(field->name);
    }
  }
  for (std::size_t i = 0; i < kodrvapi::kDevModeSize; ++i) {
    if (!described[i] && before[i] != after[i]) changed.insert("byte " + std::to_string(i));
  }
  return changed;
}

// Installs a driver for the scope and puts the previous one back.
class ScopedDriver {
 public:
  explicit ScopedDriver(const PrintDriver *driver) : previous_(PrintSysInstallDriver(driver)) {}
  ~ScopedDriver() { PrintSysInstallDriver(previous_); }
  ScopedDriver(const ScopedDriver &) = delete;
  ScopedDriver &operator=(const ScopedDriver &) = delete;
  const PrintDriver *previous() const { return previous_; }

 private:
  const PrintDriver *previous_;
};

}  // namespace kodrvapi_testing

#endif  // KODRVAPI_TESTS_TESTING_DEVMODE_H_
