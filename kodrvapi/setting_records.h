// setting_records.h: every setting of the library in one record: its
// identifier, its level, the name the kodrv tool gives it, and how it is
// ranged, read, checked and written. The exported functions find a setting
// here and run its operations; a setting without an operation answers -1
// for it.
//
// The kodrv tool takes its setting names from this table too. It links the
// shared library, whose operations it cannot reach, so it reads the table
// only in constant evaluation (consteval), which leaves no reference to the
// operations in its objects.
#ifndef KODRVAPI_SETTING_RECORDS_H_
#define KODRVAPI_SETTING_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kodrvapi.h"
#include "kodrvapi/settings.h"

namespace kodrvapi {

struct SettingRecord {
  int32_t id;
  int32_t level;  // what KRVD_GetCmdLevel reports
  const char *name;  // as the kodrv tool names it
  // Null for a setting without a range (KRVD_GetRange answers -1).
  int32_t (*range)(PrinterContext *context, void *out);
  int32_t (*read)(PrinterContext *context, void *out);
  // Null for a setting that cannot be written (KRVD_SetData answers -1);
  // check and write are null together.
  int32_t (*check)(PrinterContext *context, intptr_t value);
  int32_t (*write)(PrinterContext *context, intptr_t value);
};

// In identifier order.
inline constexpr SettingRecord kSettingRecords[] = {
    {KRVD_COPIES, 2, "copies", RangeCopies, ReadCopies, CheckCopies, WriteCopies},
    {KRVD_ORIENTATION, 1, "orientation", nullptr, ReadOrientation, CheckOrientation,
     WriteOrientation},
    {KRVD_PAPER, 2, "paper", RangePaper, ReadPaper, CheckPaper, WritePaper},
    {KRVD_PAPER_SOURCE, 2, "source", RangeSource, ReadSource, CheckSource, WriteSource},
    {KRVD_COLOR, 2, "color", RangeTwoChoices, ReadColor, nullptr, nullptr},
    {KRVD_MEDIA, 2, "media", RangeMedia, ReadMedia, nullptr, nullptr},
    {KRVD_QUALITY_PRESET, 2, "quality", RangeTwoChoices, ReadQualityPreset, CheckQualityPreset,
     WriteQualityPreset},
    {KRVD_ALTERNATE_LAYOUT, 3, "layout", RangeLayout, ReadLayout, CheckLayout, WriteLayout},
    {KRVD_FIXED_PRESET, 3, "fixed", RangeFixedPreset, ReadFixedPreset, CheckFixedPreset,
     WriteFixedPreset},
};

constexpr bool IdentifiersAscend() {
  for (std::size_t i = 0; i + 1 < std::size(kSettingRecords); ++i) {
    if (kSettingRecords[i].id >= kSettingRecords[i + 1].id) return false;
  }
  return true;
}
static_assert(IdentifiersAscend(), "one record per identifier, in identifier order");

// The record of `setting`, or null for an identifier the library does not know.
constexpr const SettingRecord *FindSettingRecord(int32_t setting) {
  for (const SettingRecord &record : kSettingRecords) {
    if (record.id == setting) return &record;
  }
  return nullptr;
}

}  // namespace kodrvapi

#endif  // KODRVAPI_SETTING_RECORDS_H_
