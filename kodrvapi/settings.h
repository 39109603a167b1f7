// settings.h: the operations of each setting (ranging, reading, checking
// and writing it), one function for each, all of one shape so that the
// setting records (setting_records.h) can hold them. Each takes a non-null
// context; `out` is non-null; `value` is the KRVD_SetData value (an
// integer, or a record pointer cast to intptr_t).
#ifndef KODRVAPI_SETTINGS_H_
#define KODRVAPI_SETTINGS_H_

#include <cstdint>

#include "kodrvapi.h"
#include "kodrvapi/setting_tables.h"

namespace kodrvapi {

inline constexpr int32_t kOk = KRVD_OK;
inline constexpr int32_t kUnknownSetting = KRVD_UNKNOWN_SETTING;
inline constexpr int32_t kBadValue = KRVD_BAD_VALUE;
inline constexpr int32_t kUnavailable = KRVD_UNAVAILABLE;

// The ranges (KRVD_GetRange), in setting_range.cc. A failure returns -7 and
// keeps the fields stored before it.
int32_t RangeCopies(PrinterContext *context, void *out);
int32_t RangePaper(PrinterContext *context, void *out);
int32_t RangeSource(PrinterContext *context, void *out);
int32_t RangeTwoChoices(PrinterContext *context, void *out);  // color and quality preset
int32_t RangeMedia(PrinterContext *context, void *out);
int32_t RangeLayout(PrinterContext *context, void *out);
int32_t RangeFixedPreset(PrinterContext *context, void *out);

// The reads (KRVD_GetData), in setting_read.cc.
int32_t ReadCopies(PrinterContext *context, void *out);
int32_t ReadOrientation(PrinterContext *context, void *out);
int32_t ReadPaper(PrinterContext *context, void *out);
int32_t ReadSource(PrinterContext *context, void *out);
int32_t ReadColor(PrinterContext *context, void *out);
int32_t ReadMedia(PrinterContext *context, void *out);
int32_t ReadQualityPreset(PrinterContext *context, void *out);
int32_t ReadLayout(PrinterContext *context, void *out);
int32_t ReadFixedPreset(PrinterContext *context, void *out);

// Step 1 of KRVD_SetData, in setting_write.cc: 0 when `value` may be
// written, else the result to return. Reads the device mode (and may ask
// the driver) but writes nothing.
int32_t CheckCopies(PrinterContext *context, intptr_t value);
int32_t CheckOrientation(PrinterContext *context, intptr_t value);
int32_t CheckPaper(PrinterContext *context, intptr_t value);
int32_t CheckSource(PrinterContext *context, intptr_t value);
int32_t CheckQualityPreset(PrinterContext *context, intptr_t value);
int32_t CheckLayout(PrinterContext *context, intptr_t value);
int32_t CheckFixedPreset(PrinterContext *context, intptr_t value);

// Step 2 of KRVD_SetData, in setting_write.cc, for a value that passed the
// check. A failure returns -7 and keeps what was written before it.
int32_t WriteCopies(PrinterContext *context, intptr_t value);
int32_t WriteOrientation(PrinterContext *context, intptr_t value);
int32_t WritePaper(PrinterContext *context, intptr_t value);
int32_t WriteSource(PrinterContext *context, intptr_t value);
int32_t WriteQualityPreset(PrinterContext *context, intptr_t value);
int32_t WriteLayout(PrinterContext *context, intptr_t value);
int32_t WriteFixedPreset(PrinterContext *context, intptr_t value);

// The paper that setting 40 falls back to when the current paper is not in
// the new source's list: the list's first paper with its table size (used
// only when that paper is the user-defined size 256, whose table size is its
// starting value). No paper and no size for an empty list.
struct PaperChoice {
  int32_t paperCode;
  int32_t width;
  int32_t length;
};
PaperChoice FallbackPaper(PaperList papers);

}  // namespace kodrvapi

#endif  // KODRVAPI_SETTINGS_H_
