// setting_text.h: the kodrv tool's descriptions of settings: their values
// as read from a device mode, their allowed values, and why a read or a
// write did not succeed.
#ifndef KODRV_SETTING_TEXT_H_
#define KODRV_SETTING_TEXT_H_

#include <cstdint>
#include <string>

#include "kodrvapi.h"

namespace kodrv {

// Reads `setting` and describes its value; `result` receives KRVD_GetData's
// answer (the text is empty unless it is 0).
std::string DescribeValue(PrinterContext *context, int32_t setting, int32_t *result);

// The allowed values of `setting`, from KRVD_GetRange and the library's
// checks.
std::string DescribeRange(PrinterContext *context, int32_t setting);

// Why KRVD_GetData or KRVD_SetData answered `result` (not 0) for `setting`.
std::string DescribeFailure(PrinterContext *context, int32_t setting, int32_t result, bool writing);

// Why the device mode `context` names is not one of this driver's: the
// first wrong field, as "FIELD is VALUE, expected ..."; empty when it is
// one. Checked: dmDeviceName (the context's device name), dmSize (148 or
// 68), dmDriverExtra (the rest of the 663 bytes), dmSpecVersion (the
// form's), then the settings against the library's ranges: copies,
// orientation, paper (with a user size's extents), source, color, media
// index and source index. A setting whose dmFields bit is clear is not
// checked: the library neither reads nor writes it.
std::string ForeignField(PrinterContext *context);

}  // namespace kodrv

#endif  // KODRV_SETTING_TEXT_H_
