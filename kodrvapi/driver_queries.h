// driver_queries.h: the three questions the settings library asks the
// installed printer driver, through the printing-interface layer. Each opens
// what it needs and closes it again; nothing is cached, so every answer is
// the driver's answer for the device mode as it is at that moment.
#ifndef KODRVAPI_DRIVER_QUERIES_H_
#define KODRVAPI_DRIVER_QUERIES_H_

#include <array>
#include <cstdint>

#include "kodrvapi.h"

namespace kodrvapi {

// Capability numbers, metric indexes and escapes the library uses.
inline constexpr uint16_t kCapSmallestExtent = 4;
inline constexpr uint16_t kCapLargestExtent = 5;
inline constexpr uint16_t kCapBins = 6;
inline constexpr uint16_t kCapCopies = 18;
inline constexpr int32_t kMetricPrintableWidth = 8;
inline constexpr int32_t kMetricPrintableHeight = 10;
inline constexpr int32_t kMetricDpiAcross = 88;
inline constexpr int32_t kMetricDpiDown = 90;
inline constexpr int32_t kEscapePhysicalPage = 12;
inline constexpr int32_t kEscapePrintingOffset = 13;

// A point that an escape writes: two int32 values, x first.
struct DevicePoint {
  int32_t x;
  int32_t y;
};

// The driver module name: the text of driverFile before its first '.', or
// up to its terminating zero or the end of the 56-byte field when it has no
// '.'. Always zero-terminated.
std::array<char, 57> DriverModuleName(const PrinterContext &context);

// DeviceCapabilitiesA with the context's device and port names and its
// device mode; -1 on failure, and for a null context.
int32_t QueryCapability(const PrinterContext *context, uint16_t capability, void *output);

// GetDeviceCaps on an information context opened for the query. False when
// a pointer is null or the context cannot be opened.
bool QueryMetric(const PrinterContext *context, int32_t index, int32_t *value);

// Escape (input size 0, no input) on an information context opened for the
// query; true only when the escape returns a value above 0.
bool QueryEscape(const PrinterContext *context, int32_t escape, DevicePoint *point);

}  // namespace kodrvapi

#endif  // KODRVAPI_DRIVER_QUERIES_H_
