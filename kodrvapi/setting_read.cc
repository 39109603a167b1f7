// setting_read.cc: reading single settings from the application's device
// mode (KRVD_GetData). Reading the paper asks the installed driver for the
// page metrics under the device mode as it is.
#include <cstddef>

#include "kodrvapi/devmode_access.h"
#include "kodrvapi/driver_queries.h"
#include "kodrvapi/out_record.h"
#include "kodrvapi/setting_tables.h"
#include "kodrvapi/settings.h"
#include "kodrvapi/units.h"

namespace kodrvapi {
namespace {

// Stores a public field as an int16 when its dmFields bit is set.
int32_t ReadGuarded(const DevModeView &view, uint32_t bit, const DevModeField &field, void *out) {
  if (!HasFieldBit(view, bit)) return kUnavailable;
  StoreInt16(out, 0, ReadField(view, field));
  return kOk;
}

// The current media: the first record whose media index is mediaIndex. An
// index no record has leaves it undefined: null, and nothing is stored.
const MediaRecord *CurrentMedia(const DevModeView &view) {
  return MediaOfIndex(ReadField(view, kMediaIndex));
}

}  // namespace

int32_t ReadCopies(PrinterContext *context, void *out) {
  return ReadGuarded(ViewOf(context), kFieldCopies, kDmCopies, out);
}

int32_t ReadOrientation(PrinterContext *context, void *out) {
  return ReadGuarded(ViewOf(context), kFieldOrientation, kDmOrientation, out);
}

// The paper's sizes in tenths of a millimetre, each query stored as soon as
// it is answered: a failure returns -7 with the earlier ones kept.
int32_t ReadPaper(PrinterContext *context, void *out) {
  const DevModeView view = ViewOf(context);
  if (!HasFieldBit(view, kFieldPaperSize)) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperData, paperCode), ReadField(view, kDmPaperSize));
  int32_t dpiX = 0;
  int32_t dpiY = 0;
  if (!QueryMetric(context, kMetricDpiAcross, &dpiX) ||
      !QueryMetric(context, kMetricDpiDown, &dpiY)) {
    return kUnavailable;
  }
  // A resolution of 0 or less would divide by zero or mean nothing: the
  // page cannot be measured.
  if (dpiX <= 0 || dpiY <= 0) return kUnavailable;
  DevicePoint page{};
  if (!QueryEscape(context, kEscapePhysicalPage, &page)) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperData, paperWidth), DotsToTenths(page.x, dpiX));
  StoreInt16(out, offsetof(KrvdPaperData, paperLength), DotsToTenths(page.y, dpiY));
  DevicePoint offset{};
  if (!QueryEscape(context, kEscapePrintingOffset, &offset)) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperData, leftOffset), DotsToTenths(offset.x, dpiX));
  StoreInt16(out, offsetof(KrvdPaperData, topOffset), DotsToTenths(offset.y, dpiY));
  int32_t printable = 0;
  if (!QueryMetric(context, kMetricPrintableWidth, &printable)) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperData, printableWidth), DotsToTenths(printable, dpiX));
  if (!QueryMetric(context, kMetricPrintableHeight, &printable)) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperData, printableLength), DotsToTenths(printable, dpiY));
  StoreInt16(out, offsetof(KrvdPaperData, zero), 0);
  return kOk;
}

int32_t ReadSource(PrinterContext *context, void *out) {
  StoreInt16(out, 0, ReadField(ViewOf(context), kDmDefaultSource));
  return kOk;
}

int32_t ReadColor(PrinterContext *context, void *out) {
  return ReadGuarded(ViewOf(context), kFieldColor, kDmColor, out);
}

int32_t ReadMedia(PrinterContext *context, void *out) {
  const MediaRecord *media = CurrentMedia(ViewOf(context));
  if (media == nullptr) return kUnavailable;
  StoreInt16(out, 0, media->mediaId);
  return kOk;
}

// The quality preset in force: its level comes from the preset table that
// preset10 and dmColor name, read at mediaIndex, without falling back for an
// empty row.
int32_t ReadQualityPreset(PrinterContext *context, void *out) {
  const DevModeView view = ViewOf(context);
  const MediaRecord *media = CurrentMedia(view);
  if (media == nullptr) return kUnavailable;
  const int32_t color = ReadField(view, kDmColor);
  StoreInt16(out, offsetof(KrvdQualityPreset, mediaId), media->mediaId);
  StoreInt16(out, offsetof(KrvdQualityPreset, level), 1);
  StoreInt16(out, offsetof(KrvdQualityPreset, color), color);
  if (ReadField(view, kPresetOff) != 0) {
    StoreInt16(out, offsetof(KrvdQualityPreset, inForce), 0);
    return kOk;
  }
  StoreInt16(out, offsetof(KrvdQualityPreset, inForce), 1);
  const int32_t tableShift = ReadField(view, kPreset10);
  if (tableShift == 0 || tableShift == 1) {
    const int table = (color == 2 ? kPresetColor1 : kPresetMono1) + tableShift;
    const int16_t levelColumn = PresetTableRow(table, media->mediaIndex)[kColPreset10];
    StoreInt16(out, offsetof(KrvdQualityPreset, level), levelColumn == -1 ? 1 : levelColumn + 1);
  }
  return kOk;
}

int32_t ReadLayout(PrinterContext *context, void *out) {
  StoreInt16(out, 0, FirstLayoutFlag(ViewOf(context)) ? 0 : 1);
  return kOk;
}

int32_t ReadFixedPreset(PrinterContext *context, void *out) {
  const DevModeView view = ViewOf(context);
  const MediaRecord *media = CurrentMedia(view);
  if (media == nullptr) return kUnavailable;
  StoreInt16(out, offsetof(KrvdFixedPreset, mediaId), media->mediaId);
  const bool inForce = ReadField(view, kPresetOff) == 1 && ReadField(view, kFixedMarkA) == 1 &&
                       ReadField(view, kFixedMarkB) == 2 && ReadField(view, kPreset7) == 1;
  StoreInt16(out, offsetof(KrvdFixedPreset, inForce), inForce ? 1 : 0);
  return kOk;
}

}  // namespace kodrvapi
