// selection_table.cc: parser and matcher of the selection table text.
//
// The text is scanned through a cursor that never moves past the end of the
// text (its first NUL or 0x1A byte, or the end of a bounded resource): there
// every token is empty and every line ends, so a short or damaged text
// yields fewer rows and shorter lists, never a read out of bounds. Tokens
// are kept as positions in the resource; nothing is copied, so no token
// length can overrun a field.
#include "kohalf32/color/selection_table.h"

#include <cstring>

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

constexpr int kEndOfText = -1;

struct TextCursor {
  ByteReader data;
  size_t position;

  // The current byte, or kEndOfText at and past the end of the text.
  int Current() const {
    const int c = data.Peek(position);
    return c == 0 || c == 0x1A ? kEndOfText : c;
  }
  void Advance() {
    if (Current() != kEndOfText) ++position;
  }
};

bool IsLineEnd(int c) { return c == '\r' || c == '\n' || c == kEndOfText; }
bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Skips tabs and spaces, then takes the run up to the next separator or line
// end; at a line end the token is empty and the cursor stays.
SelectionName ReadToken(TextCursor &t) {
  while (IsBlank(t.Current())) t.Advance();
  const size_t start = t.position;
  while (!IsLineEnd(t.Current()) && !IsBlank(t.Current())) t.Advance();
  return {start, static_cast<uint32_t>(t.position - start)};
}

void SkipRestOfLine(TextCursor &t) {
  while (!IsLineEnd(t.Current())) t.Advance();
}

// One line end: CR LF, CR or LF.
void ConsumeLineEnd(TextCursor &t) {
  if (t.Current() == '\r') t.Advance();
  if (t.Current() == '\n') t.Advance();
}

// A line end and the blank lines after it.
void ConsumeLineEnds(TextCursor &t) {
  while (t.Current() == '\r' || t.Current() == '\n') t.Advance();
}

bool StartsWith(const ByteReader &data, SelectionName token, char c) {
  return token.length > 0 && data.U8(token.offset) == static_cast<uint8_t>(c);
}

bool SameName(const ByteReader &data, SelectionName a, SelectionName b) {
  return a.length == b.length && std::memcmp(data.At(a.offset), data.At(b.offset), a.length) == 0;
}

// Index of `name` in the list, or -1.
int32_t FindName(const ByteReader &data, const SelectionName *list, int32_t count,
                 SelectionName name) {
  for (int32_t k = 0; k < count; ++k) {
    if (SameName(data, list[k], name)) return k;
  }
  return -1;
}

// The names of one list line, up to `limit` kept.
int32_t ReadNames(TextCursor &t, SelectionName *list, int32_t limit, int32_t count) {
  for (;;) {
    const SelectionName name = ReadToken(t);
    if (name.length == 0) return count;
    if (count < limit) list[count++] = name;
  }
}

void ReadRow(TextCursor &t, SelectionName first, SelectionRow &row) {
  const ByteReader &d = t.data;
  row.id = SelectionNumber(d, first);
  row.halftoneId = SelectionNumber(d, ReadToken(t));
  if (row.halftoneId == 0) row.halftoneId = -1;
  row.methodName = ReadToken(t);
  row.codeName = ReadToken(t);
  row.resolutionX = SelectionNumber(d, ReadToken(t));
  row.resolutionY = SelectionNumber(d, ReadToken(t));
  row.modeName = ReadToken(t);
  row.number = SelectionNumber(d, ReadToken(t));
}

void ReadLists(TextCursor &t, SelectionTable &table) {
  table.methodCount = ReadNames(t, table.methods, kSelectionMaxMethods, 0);
  ConsumeLineEnds(t);
  const SelectionName first = ReadToken(t);
  if (first.length > 0 && !StartsWith(t.data, first, 'P')) {
    table.codeBase = SelectionNumber(t.data, first);
    table.codeCount = ReadNames(t, table.codes, kSelectionMaxCodes, 0);
  } else if (first.length > 0) {
    table.codes[0] = first;
    table.codeCount = ReadNames(t, table.codes, kSelectionMaxCodes, 1);
  }
  ConsumeLineEnds(t);
  table.modeCount = ReadNames(t, table.modes, kSelectionMaxModes, 0);
  // The line after the mode list is not needed: nothing depends on it.
}

void ResolveRows(const ByteReader &data, SelectionTable &table) {
  for (int32_t r = 0; r < table.rowCount; ++r) {
    SelectionRow &row = table.rows[r];
    const int32_t method = FindName(data, table.methods, table.methodCount, row.methodName);
    const int32_t code = FindName(data, table.codes, table.codeCount, row.codeName);
    const int32_t mode = FindName(data, table.modes, table.modeCount, row.modeName);
    row.method = method < 0 ? 0 : method;
    row.code = code < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(table.codeBase) +
                                                    static_cast<uint32_t>(code));
    row.mode = mode < 0 ? 0 : mode;
  }
}

bool RowMatches(const SelectionRow &row, const SelectionKeys &keys) {
  return row.method == keys.method && row.mode == keys.tableMode &&
         row.code == keys.selectCode && row.number == keys.selectNumber &&
         row.resolutionX == keys.resolutionX && row.resolutionY == keys.resolutionY;
}

}  // namespace

int32_t SelectionNumber(ByteReader data, SelectionName token) {
  uint32_t value = 0;
  bool negative = false;
  for (uint32_t k = 0; k < token.length; ++k) {
    const uint8_t c = data.U8(token.offset + k);
    if (c == '-') {
      negative = true;
    } else {
      value = value * 10u + static_cast<uint32_t>(c - '0');
    }
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void SelectionTableParse(ByteReader data, SelectionTable *table) {
  TextCursor t{data, 0};
  // Everything up to the first '/' is ignored; that line and the heading
  // line after it are skipped.
  while (t.Current() != '/') {
    if (t.Current() == kEndOfText) return;
    t.Advance();
  }
  SkipRestOfLine(t);
  ConsumeLineEnd(t);
  SkipRestOfLine(t);
  ConsumeLineEnds(t);

  // Rows up to the line whose first token begins with '/'. A text that ends
  // first has no lists, and its rows' names resolve to 0.
  while (t.Current() != kEndOfText) {
    const SelectionName first = ReadToken(t);
    if (StartsWith(data, first, '/')) {
      SkipRestOfLine(t);
      ConsumeLineEnds(t);
      ReadLists(t, *table);
      break;
    }
    if (table->rowCount < kSelectionMaxRows) ReadRow(t, first, table->rows[table->rowCount++]);
    SkipRestOfLine(t);
    ConsumeLineEnds(t);
  }
  ResolveRows(data, *table);
}

StatusCode SelectionTableMatch(ByteReader data, const SelectionKeys &keys, int32_t *matchedId,
                               int32_t *id, int32_t *halftoneId) {
  MemHandle handle = nullptr;
  void *address = nullptr;
  const StatusCode status = MemAllocLocked(sizeof(SelectionTable), true, &handle, &address);
  if (status != kStatusOk) return status;
  auto *table = static_cast<SelectionTable *>(address);
  SelectionTableParse(data, table);

  int32_t matched = 0;
  for (int32_t r = 0; r < table->rowCount; ++r) {
    const SelectionRow &row = table->rows[r];
    if (!RowMatches(row, keys)) continue;
    *id = row.id;
    *halftoneId = row.halftoneId;
    matched = row.id;
  }
  *matchedId = matched;
  (void)MemUnlock(address);
  (void)MemFree(handle);
  return kStatusOk;
}

}  // namespace kohalf
