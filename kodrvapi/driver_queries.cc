// driver_queries.cc: capability, metric and escape queries.
//
// The context's names are copied into zero-terminated buffers before they
// are handed on: a name that fills its whole field has no terminator of its
// own, and the layer must not read on into the neighbouring field.
#include "kodrvapi/driver_queries.h"

#include <cstring>

#include "kodrvapi/devmode_access.h"
#include "printsys.h"

namespace kodrvapi {
namespace {

template <std::size_t kWidth>
std::array<char, kWidth + 1> TerminatedName(const char (&field)[kWidth]) {
  std::array<char, kWidth + 1> name{};
  for (std::size_t i = 0; i < kWidth && field[i] != '\0'; ++i) name[i] = field[i];
  return name;
}

// An information context open for the length of one query.
class InfoContext {
 public:
  explicit InfoContext(const PrinterContext &context) {
    const auto module = DriverModuleName(context);
    const auto device = TerminatedName(context.deviceName);
    const auto port = TerminatedName(context.portName);
    handle_ = CreateICA(module.data(), device.data(), port.data(), DevModeBytes(&context));
  }
  ~InfoContext() {
    if (handle_ != nullptr) DeleteDC(handle_);
  }
  InfoContext(const InfoContext &) = delete;
  InfoContext &operator=(const InfoContext &) = delete;

  void *handle() const { return handle_; }

 private:
  void *handle_ = nullptr;
};

}  // namespace

std::array<char, 57> DriverModuleName(const PrinterContext &context) {
  std::array<char, 57> name{};
  for (std::size_t i = 0; i < sizeof context.driverFile; ++i) {
    const char c = context.driverFile[i];
    if (c == '\0' || c == '.') break;
    name[i] = c;
  }
  return name;
}

int32_t QueryCapability(const PrinterContext *context, uint16_t capability, void *output) {
  if (context == nullptr) return -1;
  const auto device = TerminatedName(context->deviceName);
  const auto port = TerminatedName(context->portName);
  return DeviceCapabilitiesA(device.data(), port.data(), capability, output,
                             DevModeBytes(context));
}

bool QueryMetric(const PrinterContext *context, int32_t index, int32_t *value) {
  if (context == nullptr || value == nullptr) return false;
  const InfoContext ic(*context);
  if (ic.handle() == nullptr) return false;
  *value = GetDeviceCaps(ic.handle(), index);
  return true;
}

bool QueryEscape(const PrinterContext *context, int32_t escape, DevicePoint *point) {
  if (context == nullptr || point == nullptr) return false;
  const InfoContext ic(*context);
  if (ic.handle() == nullptr) return false;
  int32_t answer[2] = {0, 0};
  if (Escape(ic.handle(), escape, 0, nullptr, answer) <= 0) return false;
  point->x = answer[0];
  point->y = answer[1];
  return true;
}

}  // namespace kodrvapi
