// settings.h: the settings of the library by identifier: their ranges, and
// reading, checking and writing single settings. The exported functions are
// thin wrappers over these.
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

// KRVD_GetCmdLevel for a non-null context.
int32_t SettingLevel(int32_t setting);

// KRVD_GetRange for non-null arguments.
int32_t SettingRange(PrinterContext *context, int32_t setting, void *out);

// KRVD_GetData for non-null arguments.
int32_t SettingRead(PrinterContext *context, int32_t setting, void *out);

// Step 1 of KRVD_SetData for a non-null context: 0 when `value` may be
// written, else the result to return. Reads the device mode (and may ask the
// driver) but writes nothing.
int32_t SettingCheck(PrinterContext *context, int32_t setting, intptr_t value);

// Step 2 of KRVD_SetData, for a value that passed the check. A failure
// returns -7 and keeps what was written before it.
int32_t SettingWrite(PrinterContext *context, int32_t setting, intptr_t value);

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
