/* record_layout.h: compile-time checks of the byte layout of every record of
 * kodrvapi.h, for 32-bit and 64-bit targets. Plain C as well as C++, so that
 * the same checks run in the library and in a 32-bit compile of the header. */
#ifndef KODRVAPI_RECORD_LAYOUT_H_
#define KODRVAPI_RECORD_LAYOUT_H_

#include <stddef.h>

#include "kodrvapi.h"

#ifdef __cplusplus
#define KRVD_LAYOUT_ASSERT(condition) static_assert(condition, #condition)
#else
#define KRVD_LAYOUT_ASSERT(condition) _Static_assert(condition, #condition)
#endif

/* Records without pointers: the same on every target. */
KRVD_LAYOUT_ASSERT(sizeof(PrinterContext) == 128);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, portName) == 32);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, driverFile) == 64);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, devModeSize) == 120);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, devModeOffset) == 122);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, extraOffset) == 124);
KRVD_LAYOUT_ASSERT(offsetof(PrinterContext, newForm) == 126);
KRVD_LAYOUT_ASSERT(sizeof(DriverInfo) == 34);
KRVD_LAYOUT_ASSERT(offsetof(DriverInfo, modelName) == 2);
KRVD_LAYOUT_ASSERT(sizeof(KrvdPaperData) == 16);
KRVD_LAYOUT_ASSERT(offsetof(KrvdPaperData, paperCode) == 12);
KRVD_LAYOUT_ASSERT(sizeof(KrvdPaperValue) == 6);
KRVD_LAYOUT_ASSERT(offsetof(KrvdPaperValue, paperCode) == 4);
KRVD_LAYOUT_ASSERT(sizeof(KrvdQualityPreset) == 8);
KRVD_LAYOUT_ASSERT(offsetof(KrvdQualityPreset, color) == 6);
KRVD_LAYOUT_ASSERT(sizeof(KrvdFixedPreset) == 4);
KRVD_LAYOUT_ASSERT(offsetof(KrvdPaperRange, count) == 8);
KRVD_LAYOUT_ASSERT(offsetof(KrvdListRange, elementSize) == 2);
KRVD_LAYOUT_ASSERT(offsetof(KrvdFixedPresetRange, elementSize) == 2);

/* Range records with an array pointer: the pointer at the given offset on a
 * 32-bit target, at the next multiple of 8 on a 64-bit one. */
#if UINTPTR_MAX == 0xFFFFFFFFu
KRVD_LAYOUT_ASSERT(sizeof(void *) == 4);
KRVD_LAYOUT_ASSERT(offsetof(KrvdPaperRange, paperCodes) == 10);
KRVD_LAYOUT_ASSERT(sizeof(KrvdPaperRange) == 14);
KRVD_LAYOUT_ASSERT(offsetof(KrvdListRange, items) == 4);
KRVD_LAYOUT_ASSERT(sizeof(KrvdListRange) == 8);
KRVD_LAYOUT_ASSERT(offsetof(KrvdFixedPresetRange, mediaIds) == 8);
KRVD_LAYOUT_ASSERT(sizeof(KrvdFixedPresetRange) == 12);
#else
KRVD_LAYOUT_ASSERT(sizeof(void *) == 8);
KRVD_LAYOUT_ASSERT(offsetof(KrvdPaperRange, paperCodes) == 16);
KRVD_LAYOUT_ASSERT(sizeof(KrvdPaperRange) == 24);
KRVD_LAYOUT_ASSERT(offsetof(KrvdListRange, items) == 8);
KRVD_LAYOUT_ASSERT(sizeof(KrvdListRange) == 16);
KRVD_LAYOUT_ASSERT(offsetof(KrvdFixedPresetRange, mediaIds) == 8);
KRVD_LAYOUT_ASSERT(sizeof(KrvdFixedPresetRange) == 16);
#endif

#endif /* KODRVAPI_RECORD_LAYOUT_H_ */
