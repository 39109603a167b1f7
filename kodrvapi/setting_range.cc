// setting_range.cc: the allowed values of each setting (KRVD_GetRange),
// partly from the constant tables and partly from the installed driver.
#include <cstddef>

#include "kodrvapi/devmode_access.h"
#include "kodrvapi/driver_queries.h"
#include "kodrvapi/out_record.h"
#include "kodrvapi/record_layout.h"
#include "kodrvapi/setting_tables.h"
#include "kodrvapi/settings.h"

namespace kodrvapi {
namespace {

// Answers what values a setting may take by filling a caller's record whose layout depends on the
// setting. SettingRange picks the helper; some ask the driver through QueryCapability, others walk
// the paper and media tables. The list helpers store a count and then fill the caller's int16
// array if its pointer, set before the call, is not null. A caller can therefore ask once with
// null to learn the count and again with an array of that size.
constexpr int32_t kElementSize = 2;

// Stores an extent answer (width in the low 16 bits, length in the high 16)
// at `offset`; false when the capability failed.
bool StoreExtent(PrinterContext *context, uint16_t capability, void *out, std::size_t offset) {
  const int32_t extent = QueryCapability(context, capability, nullptr);
  if (extent == -1) return false;
  // An extent of 0x0B9A0834 stores 0x0834 = 2100 as the width and 0x0B9A = 2970 as the length,
  // which must lie directly after the width in the record.
  StoreInt16(out, offset, extent & 0xFFFF);
  StoreInt16(out, offset + 2, static_cast<int32_t>(static_cast<uint32_t>(extent) >> 16));
  return true;
}

}  // namespace

int32_t RangeCopies(PrinterContext *context, void *out) {
  const int32_t copies = QueryCapability(context, kCapCopies, nullptr);
  if (copies == -1) return kUnavailable;
  StoreInt32(out, 0, static_cast<int16_t>(copies & 0xFFFF));
  return kOk;
}

int32_t RangePaper(PrinterContext *context, void *out) {
  if (!StoreExtent(context, kCapLargestExtent, out, offsetof(KrvdPaperRange, largestWidth)) ||
      !StoreExtent(context, kCapSmallestExtent, out, offsetof(KrvdPaperRange, smallestWidth))) {
    return kUnavailable;
  }
  const int32_t row = SourceRowOf(ReadField(ViewOf(context), kDmDefaultSource));
  const PaperList papers = PaperListOfRow(row);
  if (papers.empty()) return kUnavailable;
  StoreInt16(out, offsetof(KrvdPaperRange, count), static_cast<int32_t>(papers.size()));
  int16_t *codes = LoadArrayPointer(out, offsetof(KrvdPaperRange, paperCodes));
  if (codes != nullptr) {
    std::size_t i = 0;
    for (const PaperRecord &paper : papers) StoreInt16(codes, 2 * i++, paper.paperCode);
  }
  return kOk;
}

int32_t RangeSource(PrinterContext *context, void *out) {
  const int32_t bins = QueryCapability(context, kCapBins, nullptr);
  if (bins == -1) return kUnavailable;
  StoreInt16(out, offsetof(KrvdListRange, count), bins);
  StoreInt16(out, offsetof(KrvdListRange, elementSize), kElementSize);
  int16_t *numbers = LoadArrayPointer(out, offsetof(KrvdListRange, items));
  if (numbers != nullptr && QueryCapability(context, kCapBins, numbers) == -1) return kUnavailable;
  return kOk;
}

// Color (1 monochrome, 2 color) and the quality preset's level (1, 2):
// the largest value.
int32_t RangeTwoChoices(PrinterContext *, void *out) {
  StoreInt16(out, 0, 2);
  return kOk;
}

int32_t RangeMedia(PrinterContext *, void *out) {
  StoreInt16(out, offsetof(KrvdListRange, count), static_cast<int32_t>(MediaTable().size()));
  StoreInt16(out, offsetof(KrvdListRange, elementSize), kElementSize);
  int16_t *ids = LoadArrayPointer(out, offsetof(KrvdListRange, items));
  if (ids != nullptr) {
    std::size_t i = 0;
    for (const MediaRecord &media : MediaTable()) StoreInt16(ids, 2 * i++, media.mediaId);
  }
  return kOk;
}

int32_t RangeLayout(PrinterContext *context, void *out) {
  const DevModeView view = ViewOf(context);
  bool firstLayout = false;
  const PaperList papers = PaperListOfRow(ReadField(view, kSourceIndex));
  if (LayoutLookup(ReadField(view, kDmPaperSize), papers, &firstLayout) == -1) return kBadValue;
  StoreInt16(out, 0, firstLayout ? 0 : 1);
  return kOk;
}

int32_t RangeFixedPreset(PrinterContext *, void *out) {
  int32_t count = 0;
  for (const MediaRecord &media : MediaTable()) count += media.fixedPresetFlag == 1 ? 1 : 0;
  StoreInt16(out, offsetof(KrvdFixedPresetRange, count), count);
  StoreInt16(out, offsetof(KrvdFixedPresetRange, elementSize), kElementSize);
  int16_t *ids = LoadArrayPointer(out, offsetof(KrvdFixedPresetRange, mediaIds));
  if (ids != nullptr) {
    std::size_t i = 0;
    for (const MediaRecord &media : MediaTable()) {
      if (media.fixedPresetFlag == 1) StoreInt16(ids, 2 * i++, media.mediaId);
    }
  }
  return kOk;
}

}  // namespace kodrvapi
