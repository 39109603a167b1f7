// kodrv_settings_fuzzer.cc: random sequences of KRVD_SetData, KRVD_GetData
// and KRVD_GetRange on a device mode. After every refused write the context
// and the device mode must be byte for byte what they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodrvapi.h"

namespace {

constexpr int kDevModeOffset = 128;
constexpr int32_t kSettings[] = {10, 20, 30, 40, 50, 60, 70, 80, 200, 0, 1, 90, 300, -1};

struct Cursor {
  const uint8_t *data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int32_t Word() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<int32_t>(Byte()) << (8 * i);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Cursor in{data, size};
  std::vector<uint8_t> buffer(kDevModeOffset + KRVD_DEVMODE_SIZE, 0);
  auto *context = reinterpret_cast<PrinterContext *>(buffer.data());
  const bool newForm = (in.Byte() & 1) == 0;
  std::strcpy(context->deviceName, "KORVO RQ-517V");
  std::strcpy(context->portName, "LPT1:");
  std::strcpy(context->driverFile, "KORVO517.DRV");
  context->devModeSize = KRVD_DEVMODE_SIZE;
  context->devModeOffset = kDevModeOffset;
  context->extraOffset = static_cast<int16_t>(kDevModeOffset + (newForm ? 148 : 68));
  context->newForm = newForm ? 1 : 0;
  if (KRVD_GetOrgDevMode(context, buffer.data() + kDevModeOffset) <= 0) std::abort();
  // Some device-mode bytes from the input, so reads and writes meet odd states.
  for (int n = in.Byte() % 8; n > 0; --n) {
    const int at = kDevModeOffset + in.Byte() * 3 % KRVD_DEVMODE_SIZE;
    buffer[at] = in.Byte();
  }

  alignas(8) uint8_t record[64];
  alignas(8) int16_t items[64];
  while (in.size > 0) {
    const uint8_t op = in.Byte();
    const int32_t setting = kSettings[in.Byte() % (sizeof kSettings / sizeof kSettings[0])];
    switch (op % 4) {
      case 0:
      case 1: {
        const std::vector<uint8_t> before = buffer;
        intptr_t value;
        // Settings 30, 70 and 200 take a record's address; the others a number.
        const bool takesRecord = setting == 30 || setting == 70 || setting == 200;
        if (!takesRecord || (op % 4 == 0 && in.Byte() == 0)) {
          value = takesRecord ? 0 : in.Word();
        } else {
          for (uint8_t &b : record) b = in.Byte();
          value = reinterpret_cast<intptr_t>(record);
        }
        if (KRVD_SetData(context, setting, value) != KRVD_OK && before != buffer) std::abort();
        break;
      }
      case 2:
        std::memset(record, 0, sizeof record);
        (void)KRVD_GetData(context, setting, record);
        break;
      default:
        // Range records: array pointers name `items`, large enough for any list.
        std::memset(record, 0, sizeof record);
        if (in.Byte() & 1) {
          // Where each range record keeps its array pointer.
          constexpr bool kWide = sizeof(void *) == 8;
          const size_t at = setting == 30 ? (kWide ? 16 : 10) : (setting == 200 ? 8 : (kWide ? 8 : 4));
          int16_t *pointer = items;
          std::memcpy(record + at, &pointer, sizeof pointer);
        }
        (void)KRVD_GetRange(context, setting, record);
        break;
    }
  }
  return 0;
}
