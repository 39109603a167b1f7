// setting_tables.h: the read-only tables that describe what the KORVO
// RQ-517V driver accepts (paper sources and their paper lists, paper sizes,
// media, print-mode presets, dither classes) and the lookups over them.
#ifndef KODRVAPI_SETTING_TABLES_H_
#define KODRVAPI_SETTING_TABLES_H_

#include <array>
#include <cstdint>
#include <span>

namespace kodrvapi {

// One paper of a source's paper list.
struct PaperRecord {
  uint16_t paperCode;
  int32_t firstLayout;
  int32_t secondLayout;  // -1: none
  uint16_t paperFlag;
};

using PaperList = std::span<const PaperRecord>;

inline constexpr int32_t kUserPaperCode = 256;  // the user-defined size

// Row of the source table whose source number is `source`; -1 when none.
int32_t SourceRowOf(int32_t source);
// Source number of a row, or -1 for a row the table does not have.
int32_t SourceNumberOfRow(int32_t row);
// The paper list of a source-table row; empty for a row the table does not
// have, so that every lookup in it finds nothing.
PaperList PaperListOfRow(int32_t row);
// Every source number, in table order.
std::span<const int16_t> SourceNumbers();

// The record of `paperCode` in `list`, or null.
const PaperRecord *FindPaper(PaperList list, int32_t paperCode);

// The layout choice: -1 when the paper is not in `list`; its first layout
// code when `*firstLayout` is set; otherwise its second, unless it has none,
// in which case `*firstLayout` is set and the first is returned.
int32_t LayoutLookup(int32_t paperCode, PaperList list, bool *firstLayout);

// Paper size in tenths of a millimetre; null for a code without a size.
struct PaperSize {
  uint16_t paperCode;
  int16_t length;
  int16_t width;
};
const PaperSize *FindPaperSize(int32_t paperCode);

struct MediaRecord {
  uint16_t mediaId;
  uint16_t mediaType;  // the dmMediaType value
  uint16_t mediaIndex;
  uint16_t fixedPresetFlag;
};

std::span<const MediaRecord> MediaTable();

// Media lookup: position of the first record with `mediaId`; with mode 1
// only when its fixed-preset flag is 1. -1 for no record or another mode.
inline constexpr int32_t kMediaAny = 0;
inline constexpr int32_t kMediaFixedPreset = 1;
int32_t MediaLookup(int32_t mediaId, int32_t mode);

// The first media record whose media index is `mediaIndex`, or null.
const MediaRecord *MediaOfIndex(int32_t mediaIndex);

// A print-mode preset row: columns c0 to c11, named by PresetColumn.
using PresetRow = std::array<int16_t, 12>;
enum PresetColumn : int {
  kColPrintQuality = 0,
  kColYResolution,
  kColPreset2,
  kColPreset3,
  kColPreset4,
  kColPreset5,
  kColDitherType,
  kColPreset7,
  kColIcmIntent,
  kColPreset9,
  kColPreset10,  // -1: keep the field as it is
  kColPreset11,
};

// Tables 1 (color, level 1), 2 (color, level 2), 3 (monochrome, level 1),
// 4 (monochrome, level 2) and 5 (fixed preset); six rows each, one per media
// index 0 to 5. A row whose c0 is -1 is empty.
inline constexpr int kPresetColor1 = 1;
inline constexpr int kPresetMono1 = 3;
inline constexpr int kPresetFixed = 5;
inline constexpr int kMediaIndexCount = 6;
// `table` 1 to 5 and `mediaIndex` 0 to 5 (checked by the caller).
const PresetRow &PresetTableRow(int table, int mediaIndex);
inline bool IsEmptyRow(const PresetRow &row) { return row[kColPrintQuality] == -1; }

// Class of a dmDitherType value; -1 when the type is not in the table.
int32_t DitherClassOf(int32_t ditherType);

}  // namespace kodrvapi

#endif  // KODRVAPI_SETTING_TABLES_H_
