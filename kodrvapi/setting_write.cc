// setting_write.cc: checking and writing single settings (KRVD_SetData).
// The check reads and may ask the driver but writes nothing; the write then
// changes the public field and every private field that goes with it.
#include <cstddef>

#include "kodrvapi/devmode_access.h"
#include "kodrvapi/out_record.h"
#include "kodrvapi/record_layout.h"
#include "kodrvapi/setting_tables.h"
#include "kodrvapi/settings.h"
#include "kodrvapi/units.h"

namespace kodrvapi {
namespace {

// For the settings that take a record, the integer argument carries the record's address; for the
// others it is the value itself.
const void *RecordOf(intptr_t value) { return reinterpret_cast<const void *>(value); }

// dmCollate and bit 0 of paperFlags follow the paper's flag.
void WritePaperFlag(const DevModeView &view, const PaperRecord &paper) {
  const bool flagged = paper.paperFlag != 0;
  WriteField(view, kDmCollate, flagged ? 1 : 0);
  // Only bit 0 is replaced. With an old value of 5 and an unflagged paper the result is 4.
  WriteField(view, kPaperFlags, (ReadField(view, kPaperFlags) & ~1) | (flagged ? 1 : 0));
}

int32_t WritePaperChoice(PrinterContext *context, const PaperChoice &paper) {
  const DevModeView view = ViewOf(context);
  if (!HasFieldBit(view, kFieldPaperSize)) return kUnavailable;
  const int32_t row = SourceRowOf(ReadField(view, kDmDefaultSource));
  if (row == -1) return kUnavailable;
  const PaperList papers = PaperListOfRow(row);
  bool firstLayout = FirstLayoutFlag(view);
  const int32_t layout = LayoutLookup(paper.paperCode, papers, &firstLayout);
  WriteField(view, kLayoutCode, layout);
  WriteField(view, kLayoutCopy, layout);
  WriteField(view, kDmPaperSize, paper.paperCode);
  const PaperSize *size = FindPaperSize(paper.paperCode);
  if (size == nullptr) return kUnavailable;
  WriteField(view, kDmPaperWidth, size->width);
  WriteField(view, kDmPaperLength, size->length);
  WriteField(view, kUserWidth720, kUserWidth720.defaultValue);
  WriteField(view, kUserLength720, kUserLength720.defaultValue);
  SetFirstLayoutFlag(view, firstLayout);
  WriteField(view, kResetWordA, 0);
  WriteField(view, kResetWordB, 100);
  const PaperRecord *record = FindPaper(papers, paper.paperCode);
  if (record == nullptr) return kUnavailable;
  WritePaperFlag(view, *record);
  if (paper.paperCode == kUserPaperCode) {
    WriteField(view, kDmPaperWidth, paper.width);
    WriteField(view, kDmPaperLength, paper.length);
    WriteField(view, kUserWidth720, TenthsTo720(paper.width));
    WriteField(view, kUserLength720, TenthsTo720(paper.length));
  }
  return kOk;
}

// The fields that a quality preset and a fixed preset both take from the
// media record and the preset row.
void WritePresetRow(const DevModeView &view, const MediaRecord &media, const PresetRow &row) {
  // Two columns are left to the callers. kColPreset7 is written from the row by the quality preset
  // but replaced by 1 for the fixed one, and kColPreset10 is used by the quality preset alone.
  WriteField(view, kMediaIndex, media.mediaIndex);
  WriteField(view, kDmMediaType, media.mediaType);
  WriteField(view, kDmDitherType, row[kColDitherType]);
  WriteField(view, kDitherClass, DitherClassOf(row[kColDitherType]));
  WriteField(view, kDmICMIntent, row[kColIcmIntent]);
  WriteField(view, kPreset9, row[kColPreset9]);
  WriteField(view, kPreset2, row[kColPreset2]);
  WriteField(view, kPreset3, row[kColPreset3]);
  WriteField(view, kPreset4, row[kColPreset4]);
  WriteField(view, kPreset5, row[kColPreset5]);
  WriteField(view, kPreset11, row[kColPreset11]);
  WriteField(view, kDmPrintQuality, row[kColPrintQuality]);
  WriteField(view, kDmYResolution, row[kColYResolution]);
  WriteField(view, kMedia261, media.mediaType == 261 ? 1 : 0);
}

// A guarded public field takes the value as it is.
int32_t WriteGuarded(PrinterContext *context, uint32_t bit, const DevModeField &field,
                     intptr_t value) {
  const DevModeView view = ViewOf(context);
  if (!HasFieldBit(view, bit)) return kUnavailable;
  // The narrowing loses nothing for a checked value: SettingCheck compared it at full width and
  // limited it to a small positive range.
  WriteField(view, field, static_cast<int32_t>(value));
  return kOk;
}

}  // namespace

// ---- Step 1: the check ---------------------------------------------------

int32_t CheckCopies(PrinterContext *context, intptr_t value) {
  int32_t largest = 0;
  if (RangeCopies(context, &largest) != kOk) return kBadValue;
  return value >= 1 && value <= largest ? kOk : kBadValue;
}

int32_t CheckOrientation(PrinterContext *, intptr_t value) {
  return value == 1 || value == 2 ? kOk : kBadValue;
}

int32_t CheckPaper(PrinterContext *context, intptr_t value) {
  const void *record = RecordOf(value);
  if (record == nullptr) return kBadValue;
  const DevModeView view = ViewOf(context);
  const int32_t row = SourceRowOf(ReadField(view, kDmDefaultSource));
  if (row == -1) return kBadValue;
  const int32_t code = LoadInt16(record, offsetof(KrvdPaperValue, paperCode));
  bool firstLayout = FirstLayoutFlag(view);
  if (LayoutLookup(code, PaperListOfRow(row), &firstLayout) == -1) return kBadValue;
  if (code != kUserPaperCode) return kOk;
  uint8_t range[sizeof(KrvdPaperRange)] = {};  // a null array pointer: extents only
  if (RangePaper(context, range) != kOk) return kUnavailable;
  const int32_t width = LoadInt16(record, offsetof(KrvdPaperValue, width));
  const int32_t length = LoadInt16(record, offsetof(KrvdPaperValue, length));
  const bool inside = LoadInt16(range, offsetof(KrvdPaperRange, smallestWidth)) <= width &&
                      width <= LoadInt16(range, offsetof(KrvdPaperRange, largestWidth)) &&
                      LoadInt16(range, offsetof(KrvdPaperRange, smallestLength)) <= length &&
                      length <= LoadInt16(range, offsetof(KrvdPaperRange, largestLength));
  return inside ? kOk : kBadValue;
}

int32_t CheckSource(PrinterContext *, intptr_t value) {
  for (const int16_t source : SourceNumbers()) {
    if (value == source) return kOk;
  }
  return kBadValue;
}

int32_t CheckQualityPreset(PrinterContext *, intptr_t value) {
  const void *record = RecordOf(value);
  if (record == nullptr) return kBadValue;
  const int32_t inForce = LoadInt16(record, offsetof(KrvdQualityPreset, inForce));
  if (inForce == 0) return kOk;
  if (inForce != 1) return kBadValue;
  const int32_t level = LoadInt16(record, offsetof(KrvdQualityPreset, level));
  const int32_t color = LoadInt16(record, offsetof(KrvdQualityPreset, color));
  const int32_t media = LoadInt16(record, offsetof(KrvdQualityPreset, mediaId));
  const bool valid = (level == 1 || level == 2) && (color == 1 || color == 2) &&
                     MediaLookup(media, kMediaAny) != -1;
  return valid ? kOk : kBadValue;
}

int32_t CheckLayout(PrinterContext *context, intptr_t value) {
  if (value == 0) return kOk;
  if (value != 1) return kBadValue;
  const DevModeView view = ViewOf(context);
  bool firstLayout = false;
  const PaperList papers = PaperListOfRow(ReadField(view, kSourceIndex));
  if (LayoutLookup(ReadField(view, kDmPaperSize), papers, &firstLayout) == -1) return kBadValue;
  return firstLayout ? kBadValue : kOk;
}

int32_t CheckFixedPreset(PrinterContext *, intptr_t value) {
  const void *record = RecordOf(value);
  if (record == nullptr) return kBadValue;
  if (LoadInt16(record, offsetof(KrvdFixedPreset, inForce)) != 1) return kBadValue;
  const int32_t media = LoadInt16(record, offsetof(KrvdFixedPreset, mediaId));
  return MediaLookup(media, kMediaFixedPreset) != -1 ? kOk : kBadValue;
}

// For source 7 this gives code 9, width 2100, length 2970. PaperSize lists length before width
// while PaperChoice has width first, so the members are picked by name. A code without a size
// keeps its code with zeros.
PaperChoice FallbackPaper(PaperList papers) {
  if (papers.empty()) return {-1, 0, 0};
  const int32_t code = papers.front().paperCode;
  const PaperSize *size = FindPaperSize(code);
  if (size == nullptr) return {code, 0, 0};
  return {code, size->width, size->length};
}

// ---- Step 2: the write ---------------------------------------------------

int32_t WriteCopies(PrinterContext *context, intptr_t value) {
  return WriteGuarded(context, kFieldCopies, kDmCopies, value);
}

int32_t WriteOrientation(PrinterContext *context, intptr_t value) {
  return WriteGuarded(context, kFieldOrientation, kDmOrientation, value);
}

int32_t WritePaper(PrinterContext *context, intptr_t value) {
  const void *record = RecordOf(value);
  return WritePaperChoice(context, {LoadInt16(record, offsetof(KrvdPaperValue, paperCode)),
                                    LoadInt16(record, offsetof(KrvdPaperValue, width)),
                                    LoadInt16(record, offsetof(KrvdPaperValue, length))});
}

int32_t WriteSource(PrinterContext *context, intptr_t value) {
  const auto source = static_cast<int32_t>(value);
  const int32_t row = SourceRowOf(source);
  if (row == -1) return kUnavailable;
  const DevModeView view = ViewOf(context);
  if (ReadField(view, kDmDefaultSource) == source) return kOk;
  WriteField(view, kDmDefaultSource, source);
  WriteField(view, kSourceIndex, row);
  const PaperList papers = PaperListOfRow(row);
  bool firstLayout = FirstLayoutFlag(view);
  const int32_t paperCode = ReadField(view, kDmPaperSize);
  if (LayoutLookup(paperCode, papers, &firstLayout) == -1) {
    if (papers.empty()) return kUnavailable;
    return WritePaperChoice(context, FallbackPaper(papers));
  }
  // The paper stays; layoutCode is left as it was.
  SetFirstLayoutFlag(view, firstLayout);
  WritePaperFlag(view, *FindPaper(papers, paperCode));
  return kOk;
}

int32_t WriteQualityPreset(PrinterContext *context, intptr_t value) {
  const void *record = RecordOf(value);
  const DevModeView view = ViewOf(context);
  if (LoadInt16(record, offsetof(KrvdQualityPreset, inForce)) == 0) {
    WriteField(view, kPresetOff, 1);
    return kOk;
  }
  const int32_t position =
      MediaLookup(LoadInt16(record, offsetof(KrvdQualityPreset, mediaId)), kMediaAny);
  if (position == -1) return kUnavailable;
  const MediaRecord &media = MediaTable()[position];
  const int32_t level = LoadInt16(record, offsetof(KrvdQualityPreset, level));
  const int32_t color = LoadInt16(record, offsetof(KrvdQualityPreset, color));
  const int fallback = color == 2 ? kPresetColor1 : kPresetMono1;
  const PresetRow *row = &PresetTableRow(fallback + level - 1, media.mediaIndex);
  if (IsEmptyRow(*row)) row = &PresetTableRow(fallback, media.mediaIndex);
  WriteField(view, kPresetOff, 0);
  WriteField(view, kColorMode, color - 1);
  WritePresetRow(view, media, *row);
  WriteField(view, kPreset7, (*row)[kColPreset7]);
  if ((*row)[kColPreset10] != -1) WriteField(view, kPreset10, (*row)[kColPreset10]);
  WriteField(view, kDmColor, color);
  return kOk;
}

int32_t WriteLayout(PrinterContext *context, intptr_t value) {
  const DevModeView view = ViewOf(context);
  const int32_t row = SourceRowOf(ReadField(view, kDmDefaultSource));
  if (row == -1) return kUnavailable;
  bool firstLayout = value == 0;
  const int32_t layout = LayoutLookup(ReadField(view, kDmPaperSize), PaperListOfRow(row), &firstLayout);
  if (layout == -1) return kUnavailable;
  WriteField(view, kLayoutCode, layout);
  SetFirstLayoutFlag(view, firstLayout);
  return kOk;
}

int32_t WriteFixedPreset(PrinterContext *context, intptr_t value) {
  const void *record = RecordOf(value);
  const int32_t position =
      MediaLookup(LoadInt16(record, offsetof(KrvdFixedPreset, mediaId)), kMediaFixedPreset);
  if (position == -1) return kUnavailable;
  const MediaRecord &media = MediaTable()[position];
  const DevModeView view = ViewOf(context);
  WriteField(view, kPresetOff, 1);
  WriteField(view, kColorMode, 1);
  WriteField(view, kDmColor, 2);
  WritePresetRow(view, media, PresetTableRow(kPresetFixed, media.mediaIndex));
  WriteField(view, kPreset7, 1);
  WriteField(view, kFixedMarkA, 1);
  WriteField(view, kFixedMarkB, 2);
  return kOk;
}

}  // namespace kodrvapi
