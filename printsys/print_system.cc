// print_system.cc: the five printing-interface calls over the installed
// printer driver, and its installation. The installed driver is the layer's
// only state; an information context remembers the driver that opened it and
// the device mode it was opened under.
#include <atomic>
#include <new>

#include "printsys.h"
#include "printsys/simulated_driver.h"

namespace printsys {
namespace {

// Never null: the built-in driver until a host installs another.
std::atomic<const PrintDriver *> gInstalledDriver{&SimulatedDriver()};

const PrintDriver &InstalledDriver() { return *gInstalledDriver.load(std::memory_order_acquire); }

// What CreateICA hands out: the driver that answers for the context and the
// caller's device mode (not copied; valid until DeleteDC by contract).
struct InfoContext {
  const PrintDriver *driver;
  const uint8_t *devMode;
};

}  // namespace
}  // namespace printsys

using printsys::InfoContext;

extern "C" {

PRINTSYS_EXPORT int32_t DeviceCapabilitiesA(const char *device, const char *port,
                                            uint16_t capability, void *output,
                                            const uint8_t *devMode) {
  const PrintDriver &driver = printsys::InstalledDriver();
  return driver.capabilities(driver.self, device, port, capability, output, devMode);
}

PRINTSYS_EXPORT void *CreateICA(const char *driverName, const char *device, const char *port,
                                const uint8_t *devMode) {
  const PrintDriver &driver = printsys::InstalledDriver();
  if (driver.open(driver.self, driverName, device, port, devMode) == 0) return nullptr;
  return new (std::nothrow) InfoContext{&driver, devMode};
}

PRINTSYS_EXPORT int32_t GetDeviceCaps(void *ic, int32_t index) {
  if (ic == nullptr) return 0;
  const InfoContext &context = *static_cast<InfoContext *>(ic);
  return context.driver->metric(context.driver->self, context.devMode, index);
}

PRINTSYS_EXPORT int32_t Escape(void *ic, int32_t escape, int32_t, const void *, void *out) {
  if (ic == nullptr) return -1;
  const InfoContext &context = *static_cast<InfoContext *>(ic);
  return context.driver->escape(context.driver->self, context.devMode, escape, out);
}

PRINTSYS_EXPORT int32_t DeleteDC(void *ic) {
  if (ic == nullptr) return 0;
  delete static_cast<InfoContext *>(ic);
  return 1;
}

PRINTSYS_EXPORT const PrintDriver *PrintSysInstallDriver(const PrintDriver *driver) {
  const PrintDriver *next = driver != nullptr ? driver : &printsys::SimulatedDriver();
  return printsys::gInstalledDriver.exchange(next, std::memory_order_acq_rel);
}

}  // extern "C"
