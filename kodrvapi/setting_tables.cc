// setting_tables.cc: the constant tables of the KORVO RQ-517V and their
// lookups.
#include "kodrvapi/setting_tables.h"

#include <iterator>

namespace kodrvapi {
namespace {

// Paper list of source 7.
// {paper code, first layout code, second layout code (-1: none), paper flag}
constexpr PaperRecord kSource7Papers[] = {
    {9, 0, 1, 0},     // A4
    {13, 2, 3, 0},    // B5
    {260, 4, 5, 0},   // A6
    {263, 6, 7, 0},   // postcard
    {264, 8, 9, 0},   // double postcard
    {269, 10, 11, 0},
    {1, 12, 13, 0},   // letter
    {5, 14, 15, 0},   // legal
    {256, 26, -1, 0}, // user-defined size
};

// A row's position matters as well as its number: WriteSource stores it in kSourceIndex and
// CheckAlternateLayout later uses the stored value to pick the paper list. Add new sources at the
// end so that positions already stored keep their meaning.
struct SourceRow {
  int16_t sourceNumber;  // the dmDefaultSource value
  PaperList papers;
};

constexpr SourceRow kSourceTable[] = {
    {7, kSource7Papers},
};
// Must hold the same numbers as kSourceTable in the same order. The assertion below compares the
// lengths only. A number entered only here would pass CheckSource and then fail in WriteSource
// with kUnavailable.
constexpr int16_t kSourceNumbers[] = {7};
static_assert(std::size(kSourceNumbers) == std::size(kSourceTable));

// {paper code, length, width}, tenths of a millimetre. The size of code 256
// is only the starting value of the user size.
constexpr PaperSize kPaperSizes[] = {
    {9, 2970, 2100},  {13, 2570, 1820},  {260, 1485, 1051},
    {263, 1470, 1000}, {264, 1470, 2000}, {269, 1643, 1135},
    {1, 2795, 2160},  {5, 3557, 2160},   {256, 2970, 2100},
};

// {media identifier, dmMediaType, media index, fixed-preset flag}
constexpr MediaRecord kMediaTable[] = {
    {1, 1, 0, 1},     {257, 257, 1, 1}, {260, 260, 2, 1},
    {258, 258, 3, 1}, {259, 259, 4, 1}, {2, 2, 5, 0},
};

// Columns: dmPrintQuality, dmYResolution, preset2, preset3, preset4,
// preset5, dmDitherType, preset7, dmICMIntent, preset9, preset10, preset11.
constexpr PresetRow kEmptyRow = {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
// The first index is the table number minus 1, the second the media index, not the media
// identifier. The level 2 tables have a filled row for media index 0 only; for the other media
// WriteQualityPreset turns to the level 1 table of the same color.
constexpr PresetRow kPresetTables[5][kMediaIndexCount] = {
    {
        // 1: color, level 1
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, 0, 0},
        {360, 360, 3, 1, 0, 3, 305, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {360, 360, 4, 1, 0, 3, 304, 0, 3, 0, -1, 0},
    },
    {
        // 2: color, level 2
        {360, 360, 4, 1, 0, 2, 288, 0, 3, 0, 1, 0},
        kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow,
    },
    {
        // 3: monochrome, level 1
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 1, 0, 0},
        {360, 360, 3, 1, 0, 3, 305, 0, 3, 1, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 1, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 1, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 1, -1, 0},
        {360, 360, 4, 1, 0, 3, 304, 0, 3, 1, -1, 0},
    },
    {
        // 4: monochrome, level 2
        {360, 360, 4, 1, 0, 0, 288, 0, 3, 1, 1, 0},
        kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow,
    },
    {
        // 5: fixed preset
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {360, 360, 3, 1, 0, 3, 305, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {720, 720, 1, 2, 1, 3, 304, 0, 3, 0, -1, 0},
        {360, 360, 4, 1, 0, 3, 304, 0, 3, 0, -1, 0},
    },
};

// {dmDitherType, class}
struct DitherClass {
  uint16_t ditherType;
  int16_t ditherClass;
};
// Each dither type used in kPresetTables needs an entry here, because WritePresetRow stores the
// class found for it and would store -1 for a missing one.
constexpr DitherClass kDitherClasses[] = {
    {1, 0},   {272, 1}, {273, 1}, {274, 1}, {275, 1}, {288, 2}, {289, 2},
    {290, 2}, {291, 2}, {304, 3}, {305, 3}, {306, 3}, {307, 3},
};

}  // namespace

int32_t SourceRowOf(int32_t source) {
  for (std::size_t row = 0; row < std::size(kSourceTable); ++row) {
    if (kSourceTable[row].sourceNumber == source) return static_cast<int32_t>(row);
  }
  return -1;
}

int32_t SourceNumberOfRow(int32_t row) {
  if (row < 0 || static_cast<std::size_t>(row) >= std::size(kSourceTable)) return -1;
  return kSourceTable[row].sourceNumber;
}

// The span views a constant table, so the list and the record pointers found in it stay valid for
// the whole run.
PaperList PaperListOfRow(int32_t row) {
  if (row < 0 || static_cast<std::size_t>(row) >= std::size(kSourceTable)) return {};
  return kSourceTable[row].papers;
}

std::span<const int16_t> SourceNumbers() { return kSourceNumbers; }

const PaperRecord *FindPaper(PaperList list, int32_t paperCode) {
  for (const PaperRecord &record : list) {
    if (record.paperCode == paperCode) return &record;
  }
  return nullptr;
}

int32_t LayoutLookup(int32_t paperCode, PaperList list, bool *firstLayout) {
  const PaperRecord *record = FindPaper(list, paperCode);
  if (record == nullptr) return -1;
  if (*firstLayout) return record->firstLayout;
  // Paper 9 with the flag clear gives 1. Paper 256 has no second layout, so it gives 26 and sets
  // the caller's flag, which is how CheckAlternateLayout notices that there is no alternate. When
  // the paper is not found the flag is left untouched.
  if (record->secondLayout != -1) return record->secondLayout;
  *firstLayout = true;
  return record->firstLayout;
}

const PaperSize *FindPaperSize(int32_t paperCode) {
  for (const PaperSize &size : kPaperSizes) {
    if (size.paperCode == paperCode) return &size;
  }
  return nullptr;
}

std::span<const MediaRecord> MediaTable() { return kMediaTable; }

// The result is a position in kMediaTable, to be used with MediaTable(), and not a media index.
// Identifier 2 gives 5 with kMediaAny but -1 with kMediaFixedPreset, since its flag is 0.
int32_t MediaLookup(int32_t mediaId, int32_t mode) {
  if (mode != kMediaAny && mode != kMediaFixedPreset) return -1;
  for (std::size_t i = 0; i < std::size(kMediaTable); ++i) {
    if (kMediaTable[i].mediaId != mediaId) continue;
    if (mode == kMediaFixedPreset && kMediaTable[i].fixedPresetFlag != 1) return -1;
    return static_cast<int32_t>(i);
  }
  return -1;
}

const MediaRecord *MediaOfIndex(int32_t mediaIndex) {
  for (const MediaRecord &record : kMediaTable) {
    if (record.mediaIndex == mediaIndex) return &record;
  }
  return nullptr;
}

// Neither index is checked here. Table 4 with media index 0 reads kPresetTables[3][0]; table 0 or
// a media index of 6 would read outside the array.
const PresetRow &PresetTableRow(int table, int mediaIndex) {
  return kPresetTables[table - 1][mediaIndex];
}

int32_t DitherClassOf(int32_t ditherType) {
  for (const DitherClass &entry : kDitherClasses) {
    if (entry.ditherType == ditherType) return entry.ditherClass;
  }
  return -1;
}

}  // namespace kodrvapi
