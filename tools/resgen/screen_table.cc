// screen_table.cc: the strict reader of the matrix engine's screen table
// (resource 300).
//
// Layout: a heading line; then one line per selector: key, kernel type,
// coverage, color-dither and threshold matrix identifiers and the
// color-dither column offset, each field followed by a space or a tab
// (the module ends a field only there, not at the line end); then a line
// whose key begins with "END". Anything after field 6, and after the END
// line, is free text.
#include <string>

#include "tools/resgen/resource_checks.h"
#include "tools/resgen/text_lines.h"

namespace kohalf_resources {
namespace {

bool IsMatrixId(int32_t id) { return id == 0 || (id >= 301 && id <= 399); }

bool ReadScreenLine(const TextLine &line, ScreenLine *out, std::string *error) {
  const std::string where = LineName(line.number);
  const std::vector<Token> t = Tokenize(line.text);
  if (t.size() < 6) {
    *error = where + ": screen line has " + std::to_string(t.size()) + " fields, 6 expected";
    return false;
  }
  if (t[5].end >= line.text.size()) {
    *error = where + ": field 6 is not followed by a space or tab (the line end does not "
             "end a field)";
    return false;
  }
  int32_t v[6];
  const char *names[6] = {"key", "kernel type", "coverage matrix", "color-dither matrix",
                          "threshold matrix", "dither column offset"};
  for (int k = 0; k < 6; ++k) {
    if (t[k].text.size() > 255 || !ParseDecimal(t[k].text, &v[k])) {
      *error = where + ": " + names[k] + " '" + t[k].text + "' is not a decimal number";
      return false;
    }
  }
  if (!IsKnownKernelType(v[1])) {
    *error = where + ": kernel type " + std::to_string(v[1]) +
             " is not one of 0, 1, 2, 3, 5, 6, 7, 8, 9, 10";
    return false;
  }
  for (int k = 2; k <= 4; ++k) {
    if (!IsMatrixId(v[k])) {
      *error = where + ": " + names[k] + " " + std::to_string(v[k]) + " is neither 0 nor 301..399";
      return false;
    }
    for (int j = 2; j < k; ++j) {
      if (v[k] != 0 && v[k] == v[j]) {
        *error = where + ": " + names[k] + " and " + names[j] + " are both " +
                 std::to_string(v[k]) + " (the second would never arrive)";
        return false;
      }
    }
  }
  if (v[4] == 0) {
    *error = where + ": no threshold matrix (every kernel needs one)";
    return false;
  }
  if ((v[1] == 3 || v[1] == 5) && v[2] == 0) {
    *error = where + ": kernel type " + std::to_string(v[1]) + " needs a coverage matrix";
    return false;
  }
  // Kernel type 9 is the black-only kernel, which never prepares colors.
  if (v[3] == 0 && v[1] != 9) {
    *error = where + ": no color-dither matrix (color input needs one)";
    return false;
  }
  if (v[5] < -32768 || v[5] > 32767) {
    *error = where + ": dither column offset " + std::to_string(v[5]) + " is not a 16-bit value";
    return false;
  }
  *out = {line.number, v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

}  // namespace

bool IsKnownKernelType(int32_t k) { return k >= 0 && k <= 10 && k != 4; }

bool ParseScreenTable(const std::vector<uint8_t> &bytes, ScreenTable *table, std::string *error) {
  std::vector<TextLine> lines;
  if (!SplitCrLfLines(bytes, &lines, error)) return false;
  if (lines.empty()) {
    *error = "the screen table is empty (no heading line)";
    return false;
  }
  ScreenTable out;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<Token> t = Tokenize(lines[i].text);
    if (t.empty()) {
      *error = LineName(lines[i].number) + " is empty (empty lines are not allowed)";
      return false;
    }
    if (t[0].end >= lines[i].text.size()) {
      *error = LineName(lines[i].number) + ": the key is not followed by a space or tab";
      return false;
    }
    if (t[0].text.compare(0, 3, "END") == 0) {
      *table = std::move(out);
      return true;
    }
    ScreenLine line;
    if (!ReadScreenLine(lines[i], &line, error)) return false;
    for (const ScreenLine &earlier : out.lines) {
      if (earlier.key == line.key) {
        *error = LineName(line.line) + ": key " + std::to_string(line.key) +
                 " is already used on " + LineName(earlier.line) + " (this line is never read)";
        return false;
      }
    }
    out.lines.push_back(line);
  }
  *error = "no END line ends the screen table";
  return false;
}

}  // namespace kohalf_resources
