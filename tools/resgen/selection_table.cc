// selection_table.cc: the strict reader of selection tables (resource 0 and
// the calibration's resource 900).
//
// Layout: free text up to the first '/', the rest of that line, one heading
// line, rows of eight columns (id, halftone id, method, code, resolution x,
// resolution y, mode, number), a line starting with '/', then the method
// list, the code list (a number base unless its first name starts with 'P')
// and the mode list, and one closing line.
#include <algorithm>
#include <string>

#include "tools/resgen/resource_checks.h"
#include "tools/resgen/text_lines.h"

namespace kohalf_resources {
namespace {

constexpr size_t kMaxRows = 100;
constexpr size_t kMaxMethods = 12;
constexpr size_t kMaxCodes = 32;
constexpr size_t kMaxModes = 12;
// ReadRow and CheckNames both apply this limit, so a name that passes in a row could also stand in
// a list.
constexpr size_t kMaxName = 11;
constexpr size_t kMaxToken = 255;
constexpr int32_t kMaxId = 32767;  // identifiers travel as signed 16-bit values

bool IsBlank(const TextLine &line) { return Tokenize(line.text).empty(); }

// Checks the tokens from `first` on and appends them to `names` in order, so a name's position
// there is its index in the list. `first` must not exceed the token count, since the subtraction
// is unsigned. On failure, `names` keeps what was appended before the bad token.
bool CheckNames(const std::vector<Token> &tokens, size_t first, size_t limit,
                const char *list, int line, std::vector<std::string> *names, std::string *error) {
  if (tokens.size() - first > limit) {
    *error = LineName(line) + ": the " + list + " list has " +
             std::to_string(tokens.size() - first) + " names, at most " + std::to_string(limit);
    return false;
  }
  for (size_t i = first; i < tokens.size(); ++i) {
    if (tokens[i].text.size() > kMaxName) {
      *error = LineName(line) + ": " + list + " name '" + tokens[i].text + "' is longer than " +
               std::to_string(kMaxName) + " characters";
      return false;
    }
    // IndexOf returns the first match, so a repeated name would leave the later position
    // unreachable.
    if (std::find(names->begin(), names->end(), tokens[i].text) != names->end()) {
      *error = LineName(line) + ": " + list + " name '" + tokens[i].text + "' appears twice";
      return false;
    }
    names->push_back(tokens[i].text);
  }
  return true;
}

int IndexOf(const std::vector<std::string> &names, const std::string &name) {
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Fills the row from the text alone and keeps the method, code and mode as names, because their
// lists come after the rows. ResolveRows turns them into indices later. The row is written only
// after every check has passed.
bool ReadRow(const TextLine &line, SelectionRow *row, std::string *error) {
  const std::vector<Token> t = Tokenize(line.text);
  const std::string where = LineName(line.number);
  if (t.size() < 8) {
    *error = where + ": row has " + std::to_string(t.size()) + " columns, 8 expected";
    return false;
  }
  int32_t n[5];
  // n[k] is read from column numberColumns[k], counted from zero: n[0] is the id, n[1] the
  // halftone id, n[2] and n[3] the resolution, n[4] the last column. Columns 2, 3 and 6 are the
  // names checked below.
  const size_t numberColumns[5] = {0, 1, 4, 5, 7};
  const char *numberNames[5] = {"id", "halftone id", "resolution x", "resolution y", "number"};
  for (int k = 0; k < 5; ++k) {
    const std::string &text = t[numberColumns[k]].text;
    if (!ParseDecimal(text, &n[k])) {
      *error = where + ": " + numberNames[k] + " '" + text + "' is not a decimal number";
      return false;
    }
  }
  for (size_t c : {2, 3, 6}) {
    if (t[c].text.size() > kMaxName) {
      *error = where + ": name '" + t[c].text + "' is longer than 11 characters";
      return false;
    }
  }
  if (n[0] < 1 || n[0] > kMaxId) {
    *error = where + ": id " + std::to_string(n[0]) + " is outside 1..32767 (0 reads as no match)";
    return false;
  }
  if (n[1] < 0 || n[1] > kMaxId) {
    *error = where + ": halftone id " + std::to_string(n[1]) + " is outside 0..32767";
    return false;
  }
  if (n[2] < 1 || n[3] < 1) {
    *error = where + ": resolution " + std::to_string(n[2]) + "x" + std::to_string(n[3]) +
             " is not positive";
    return false;
  }
  row->line = line.number;
  row->id = n[0];
  // A halftone id of 0 is stored as -1, while 1 and up stay as they are.
  row->halftoneId = n[1] == 0 ? -1 : n[1];
  row->methodName = t[2].text;
  row->codeName = t[3].text;
  row->resolutionX = n[2];
  row->resolutionY = n[3];
  row->modeName = t[6].text;
  row->number = n[4];
  return true;
}

// Needs the three lists to be filled already. The first pass looks up the names of every row, and
// the second compares rows by the resolved values. When several names of a row are unknown, the
// message names the first in the order method, code, mode.
bool ResolveRows(SelectionTable *table, std::string *error) {
  for (SelectionRow &row : table->rows) {
    const std::string where = LineName(row.line);
    row.methodIndex = IndexOf(table->methods, row.methodName);
    const int code = IndexOf(table->codes, row.codeName);
    row.modeIndex = IndexOf(table->modes, row.modeName);
    if (row.methodIndex < 0 || code < 0 || row.modeIndex < 0) {
      const char *list = row.methodIndex < 0 ? "method" : code < 0 ? "code" : "mode";
      const std::string &name =
          row.methodIndex < 0 ? row.methodName : code < 0 ? row.codeName : row.modeName;
      *error = where + ": " + list + " '" + name + "' is not in the " + list + " list";
      return false;
    }
    // The stored code is the base plus the position in the list: with a base of 10, the third name
    // gives 10 + 2 = 12.
    row.code = table->codeBase + code;
  }
  // Each pair of rows is compared once, at most 4950 pairs for 100 rows. The id and halftone id
  // are left out of the comparison, so two rows that differ only in these are still refused.
  for (size_t i = 0; i < table->rows.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const SelectionRow &a = table->rows[j], &b = table->rows[i];
      if (a.methodIndex == b.methodIndex && a.code == b.code && a.modeIndex == b.modeIndex &&
          a.resolutionX == b.resolutionX && a.resolutionY == b.resolutionY &&
          a.number == b.number) {
        *error = LineName(b.line) + ": row matches the same jobs as the row on " +
                 LineName(a.line) + " (the later one hides it)";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Works in one forward pass over the lines, then resolves the rows against the lists. Everything
// is collected in `out` and moved to `*table` at the very end, so a failure leaves the caller's
// table untouched and only sets `error`.
bool ParseSelectionTable(const std::vector<uint8_t> &bytes, SelectionTable *table,
                         std::string *error) {
  std::vector<TextLine> lines;
  if (!SplitCrLfLines(bytes, &lines, error)) return false;
  SelectionTable out;
  size_t i = 0;
  while (i < lines.size() && lines[i].text.find('/') == std::string::npos) ++i;
  if (i >= lines.size()) {
    *error = "no '/' line starts the table";
    return false;
  }
  // Covers the whole resource, including the free text before the table and anything after the
  // closing line.
  for (const TextLine &line : lines) {
    for (const Token &token : Tokenize(line.text)) {
      if (token.text.size() > kMaxToken) {
        *error = LineName(line.number) + ": a token is longer than 255 characters";
        return false;
      }
    }
  }
  // The line number is computed from the '/' line because the heading line may not exist. A blank
  // line does not count as a heading.
  if (i + 1 >= lines.size() || IsBlank(lines[i + 1])) {
    *error = LineName(lines[i].number + 1) + ": the heading line after the '/' line is missing";
    return false;
  }
  // Steps over the '/' line and the heading to the first possible row.
  i += 2;
  for (;; ++i) {
    if (i >= lines.size()) {
      *error = "no line starting with '/' ends the rows";
      return false;
    }
    // Blank lines must be skipped first, since the next test reads the first token.
    if (IsBlank(lines[i])) continue;
    if (Tokenize(lines[i].text)[0].text[0] == '/') break;
    // Tested before the row is added, so 100 rows pass and the 101st is refused.
    if (out.rows.size() == kMaxRows) {
      *error = LineName(lines[i].number) + ": more than 100 rows";
      return false;
    }
    SelectionRow row;
    if (!ReadRow(lines[i], &row, error)) return false;
    out.rows.push_back(row);
  }
  std::vector<std::vector<Token>> lists;
  std::vector<int> listLines;
  // Starts after the '/' line and takes the next four lines that are not blank. The fourth is the
  // closing line: it has to be there, but its content is not examined.
  for (++i; i < lines.size() && lists.size() < 4; ++i) {
    if (IsBlank(lines[i])) continue;
    lists.push_back(Tokenize(lines[i].text));
    listLines.push_back(lines[i].number);
  }
  // Indexed by how many lines were found: with two, the method and code lists are present and
  // missing[2] names the mode list.
  const char *missing[4] = {"method list", "code list", "mode list", "closing line"};
  if (lists.size() < 4) {
    *error = std::string("the ") + missing[lists.size()] + " after the rows is missing";
    return false;
  }
  if (!CheckNames(lists[0], 0, kMaxMethods, "method", listLines[0], &out.methods, error)) {
    return false;
  }
  size_t firstCode = 0;
  // A first token starting with 'P' is itself a code name, so firstCode stays 0 and codeBase keeps
  // its default. Otherwise the token must parse as the base, and the names start at token 1.
  if (lists[1][0].text[0] != 'P') {
    if (!ParseDecimal(lists[1][0].text, &out.codeBase)) {
      *error = LineName(listLines[1]) + ": the code list starts with '" + lists[1][0].text +
               "', neither a number base nor a name starting with 'P'";
      return false;
    }
    firstCode = 1;
  }
  // The order matters: ResolveRows runs last because it looks names up in all three lists.
  if (!CheckNames(lists[1], firstCode, kMaxCodes, "code", listLines[1], &out.codes, error) ||
      !CheckNames(lists[2], 0, kMaxModes, "mode", listLines[2], &out.modes, error) ||
      !ResolveRows(&out, error)) {
    return false;
  }
  *table = std::move(out);
  return true;
}

}  // namespace kohalf_resources
