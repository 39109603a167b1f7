// devmode_access.cc: field access on the application's device mode.
#include "kodrvapi/devmode_access.h"

namespace kodrvapi {
namespace {

// The 68-byte form's driver area begins 80 bytes before device-mode byte 148.
constexpr int kOldFormPrivateShift = 80;

uint8_t *ContextBytes(PrinterContext *context) { return reinterpret_cast<uint8_t *>(context); }

}  // namespace

DevModeView ViewOf(PrinterContext *context) {
  uint8_t *base = ContextBytes(context);
  // Both offsets count from the start of the context, not from device-mode byte 0. With
  // devModeOffset 128, extraOffset 196 and newForm 0, the private base is 196 + 80 = 276, which
  // equals 128 + 148.
  const int privateOffset = context->extraOffset + (context->newForm != 0 ? 0 : kOldFormPrivateShift);
  return {base + context->devModeOffset, base + privateOffset};
}

const uint8_t *DevModeBytes(const PrinterContext *context) {
  return reinterpret_cast<const uint8_t *>(context) + context->devModeOffset;
}

uint8_t *FieldBytes(const DevModeView &view, const DevModeField &field) {
  // FieldTableIsOrdered proves that no table field crosses byte 148, so the start offset alone
  // picks the base: layoutFlags at 264 becomes privateBase + 116.
  if (field.offset < kPrivateStart) return view.publicBase + field.offset;
  return view.privateBase + (field.offset - kPrivateStart);
}

int32_t ReadField(const DevModeView &view, const DevModeField &field) {
  return DecodeField(FieldBytes(view, field), field);
}

void WriteField(const DevModeView &view, const DevModeField &field, int32_t value) {
  EncodeField(FieldBytes(view, field), field, value);
}

bool FirstLayoutFlag(const DevModeView &view) { return (ReadField(view, kLayoutFlags) & 1) != 0; }

void SetFirstLayoutFlag(const DevModeView &view, bool flag) {
  // The other 15 bits are read first and written back unchanged, so 0x0007 with flag false becomes
  // 0x0006.
  const int32_t others = ReadField(view, kLayoutFlags) & ~1;
  WriteField(view, kLayoutFlags, others | (flag ? 1 : 0));
}

}  // namespace kodrvapi
