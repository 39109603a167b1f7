// record_layout.cc: compile-time checks that the records of the C interface
// have exactly the byte sizes and offsets that outside callers rely on: on a
// 32-bit target the design's sizes (60-byte DeviceRecord, 8-byte
// PreviewExtra, 44-byte HalftoneParams), on a 64-bit target the same fields
// with the pointers widened and what follows them shifted.
#include <cstddef>

#include "kohalf32.h"

namespace kohalf {
namespace {

constexpr size_t kPointer = sizeof(void *);
static_assert(kPointer == 4 || kPointer == 8, "32-bit and 64-bit targets only");

static_assert(offsetof(DeviceRecord, adjustMode) == 0);
static_assert(offsetof(DeviceRecord, brightness) == 4);
static_assert(offsetof(DeviceRecord, contrast) == 8);
static_assert(offsetof(DeviceRecord, saturation) == 12);
static_assert(offsetof(DeviceRecord, redBalance) == 16);
static_assert(offsetof(DeviceRecord, greenBalance) == 20);
static_assert(offsetof(DeviceRecord, blueBalance) == 24);
static_assert(offsetof(DeviceRecord, selectNumber) == 28);
static_assert(offsetof(DeviceRecord, selectCode) == 32);
static_assert(offsetof(DeviceRecord, modeOverride) == 36);
static_assert(offsetof(DeviceRecord, modeRequest) == 40);
static_assert(offsetof(DeviceRecord, grayOption) == 44);
static_assert(offsetof(DeviceRecord, spareData1) == 48);
static_assert(offsetof(DeviceRecord, spareData2) == 48 + kPointer);
static_assert(offsetof(DeviceRecord, options) == 48 + 2 * kPointer);
static_assert(sizeof(DeviceRecord) == 48 + 3 * kPointer);  // 60 on a 32-bit target

static_assert(offsetof(PreviewExtra, extraData) == kPointer);
static_assert(sizeof(PreviewExtra) == 2 * kPointer);  // 8 on a 32-bit target

static_assert(offsetof(HalftoneParams, method) == 0);
static_assert(offsetof(HalftoneParams, variant) == 4);
static_assert(offsetof(HalftoneParams, inputFormat) == 8);
static_assert(offsetof(HalftoneParams, colorInput) == 12);
static_assert(offsetof(HalftoneParams, resolutionX) == 16);
static_assert(offsetof(HalftoneParams, resolutionY) == 20);
static_assert(offsetof(HalftoneParams, unused24) == 24);
static_assert(offsetof(HalftoneParams, pixelRepeat) == 28);
static_assert(offsetof(HalftoneParams, unused32) == 32);
static_assert(offsetof(HalftoneParams, maxPixels) == 36);
static_assert(offsetof(HalftoneParams, callerData) == 40);
static_assert(sizeof(HalftoneParams) == 40 + kPointer);  // 44 on a 32-bit target

static_assert(offsetof(OptionEntry, key) == 0);
static_assert(offsetof(OptionEntry, value) == kPointer);
static_assert(sizeof(OptionEntry) == 2 * kPointer);  // 8 / 16
static_assert(offsetof(OptionList, count) == 0);
static_assert(offsetof(OptionList, entries) == kPointer);  // 4 / 8
static_assert(sizeof(OptionList) == 3 * kPointer);        // one entry: 12 / 24

// The design's figures for the 32-bit target, spelt out.
static_assert(kPointer != 4 || (sizeof(DeviceRecord) == 60 && sizeof(PreviewExtra) == 8 &&
                                sizeof(HalftoneParams) == 44 && sizeof(OptionEntry) == 8 &&
                                offsetof(OptionList, entries) == 4));

static_assert(offsetof(LutBlock, channelCount) == 4);
static_assert(offsetof(LutBlock, engineWords) == 12);
static_assert(offsetof(LutBlock, toneWords) == 28);
static_assert(offsetof(LutBlock, gridCount1) == 48);
static_assert(offsetof(LutBlock, axis1) == 60);
static_assert(offsetof(LutBlock, axis3) == 124);
static_assert(offsetof(LutBlock, grayToLastChannel) == 156);
static_assert(offsetof(LutBlock, gridTable) == 412 + (kPointer == 8 ? 4 : 0));

}  // namespace
}  // namespace kohalf
