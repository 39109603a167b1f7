// devmode_access.h: the application's device mode as a PrinterContext names
// it. Public fields lie at context + devModeOffset + their offset; private
// fields (device-mode byte 148 on) at context + extraOffset (+ 80 for the
// 68-byte header form) + their offset less 148. Every read and write of a
// device-mode field goes through here, by its description in
// devmode_fields.h.
#ifndef KODRVAPI_DEVMODE_ACCESS_H_
#define KODRVAPI_DEVMODE_ACCESS_H_

#include <cstdint>

#include "kodrvapi.h"
#include "kodrvapi/devmode_fields.h"

namespace kodrvapi {

// Where the two parts of a context's device mode lie. The context and the
// bytes it points into belong to the application, which keeps them valid
// for the call.
struct DevModeView {
  uint8_t *publicBase;   // device-mode byte 0
  uint8_t *privateBase;  // device-mode byte 148
};

DevModeView ViewOf(PrinterContext *context);

// The device mode at devModeOffset, as handed to the printer driver.
const uint8_t *DevModeBytes(const PrinterContext *context);

uint8_t *FieldBytes(const DevModeView &view, const DevModeField &field);
int32_t ReadField(const DevModeView &view, const DevModeField &field);
void WriteField(const DevModeView &view, const DevModeField &field, int32_t value);

inline bool HasFieldBit(const DevModeView &view, uint32_t bit) {
  return (static_cast<uint32_t>(ReadField(view, kDmFields)) & bit) != 0;
}

// Bit 0 of layoutFlags: set while the paper's first layout code is in use.
bool FirstLayoutFlag(const DevModeView &view);
void SetFirstLayoutFlag(const DevModeView &view, bool flag);

}  // namespace kodrvapi

#endif  // KODRVAPI_DEVMODE_ACCESS_H_
