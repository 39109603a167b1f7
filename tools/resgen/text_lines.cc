// text_lines.cc: strict line and token scanning for the text resources.
#include "tools/resgen/text_lines.h"

#include <cstdio>

namespace kohalf_resources {

// Empty input succeeds with no lines. After a failure, `lines` still holds the lines completed
// before the bad byte.
bool SplitCrLfLines(const std::vector<uint8_t> &bytes, std::vector<TextLine> *lines,
                    std::string *error) {
  lines->clear();
  std::string current;
  int number = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
        *error = LineName(number) + " ends with CR without LF";
        return false;
      }
      // The number goes up only here, so messages about a later byte name the line being read.
      lines->push_back({number++, current});
      current.clear();
      // Skips the LF already checked; otherwise the next pass would refuse it as a bare LF.
      ++i;
    } else if (b == '\n') {
      *error = LineName(number) + " ends with LF alone (lines end with CR LF)";
      return false;
    } else if (b != '\t' && (b < 0x20 || b > 0x7E)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b);
      *error = LineName(number) + " holds the byte " + hex + " at offset " + std::to_string(i) +
               " (only printable ASCII and tabs)";
      return false;
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  // Text left over here never met its CR LF.
  if (!current.empty()) {
    *error = LineName(number) + " has no CR LF at the end of the resource";
    return false;
  }
  return true;
}

// No token is ever empty, so callers may read text[0]; a blank line gives an empty vector.
std::vector<Token> Tokenize(const std::string &line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    tokens.push_back({line.substr(start, i - start), i});
  }
  return tokens;
}

bool ParseDecimal(const std::string &text, int32_t *value) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  // Refuses an empty string and a lone '-'. Nine digits give at most 999999999, which fits in
  // int32_t, so the sum below cannot overflow.
  if (i >= text.size() || text.size() - i > 9) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    // Returns before `*value` is written, so it is unchanged on failure.
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = text[0] == '-' ? -v : v;
  return true;
}

std::string LineName(int number) { return "line " + std::to_string(number); }

}  // namespace kohalf_resources
