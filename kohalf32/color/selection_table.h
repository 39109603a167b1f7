// selection_table.h: the selection table text (which color table, or which
// calibration curves, and which halftone resource a job uses) and its
// matching against the job.
#ifndef KOHALF32_COLOR_SELECTION_TABLE_H_
#define KOHALF32_COLOR_SELECTION_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

inline constexpr int kSelectionMaxRows = 100;
inline constexpr int kSelectionMaxMethods = 12;
inline constexpr int kSelectionMaxCodes = 32;
inline constexpr int kSelectionMaxModes = 12;

// A token of the text: `length` bytes at `offset` of the resource. Names are
// compared whole, so names longer than the format's 11 characters are
// neither cut short nor allowed to spill into other fields.
struct SelectionName {
  size_t offset;
  uint32_t length;
};

struct SelectionRow {
  int32_t id;          // column 1
  int32_t halftoneId;  // column 2, 0 stored as -1
  SelectionName methodName, codeName, modeName;
  int32_t method;      // index in the method list, 0 when not listed
  int32_t code;        // list base plus index in the code list, 0 when not listed
  int32_t resolutionX, resolutionY;
  int32_t mode;        // index in the mode list, 0 when not listed
  int32_t number;      // column 8
};

// The parsed text: the work area of one selection. Rows past the hundredth
// and list names past each list's limit are ignored.
struct SelectionTable {
  SelectionRow rows[kSelectionMaxRows];
  int32_t rowCount;
  SelectionName methods[kSelectionMaxMethods];
  int32_t methodCount;
  int32_t codeBase;
  SelectionName codes[kSelectionMaxCodes];
  int32_t codeCount;
  SelectionName modes[kSelectionMaxModes];
  int32_t modeCount;
};

// What a row is matched against.
struct SelectionKeys {
  int32_t method;      // params.method
  int32_t tableMode;   // the object's tableMode, or 0 in the calibration
  int32_t selectCode;  // device.selectCode
  int32_t selectNumber;
  int32_t resolutionX, resolutionY;
};

// Parses the text in `data` into `table` (zero-filled by the caller) and
// resolves every row's names to indexes and codes. The text ends at its
// first NUL or 0x1A byte, or at the reader's end: nothing after that is read.
void SelectionTableParse(ByteReader data, SelectionTable *table);

// Reads a number token: every character but '-' is the next decimal digit
// (its value minus '0'), a '-' anywhere makes the number negative, an empty
// token is 0. Arithmetic wraps at 32 bits.
int32_t SelectionNumber(ByteReader data, SelectionName token);

// Parses `data` in a work area of its own and scans its rows: the last row
// that matches `keys` sets *id and *halftoneId, which otherwise keep their
// values. *matchedId is that row's id, or 0 when no row matched. Returns 0,
// or 257/258 when the work area cannot be had (nothing changed then).
[[nodiscard]] StatusCode SelectionTableMatch(ByteReader data, const SelectionKeys &keys,
                                             int32_t *matchedId, int32_t *id,
                                             int32_t *halftoneId);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_SELECTION_TABLE_H_
