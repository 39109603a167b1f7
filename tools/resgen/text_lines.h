// text_lines.h: strict line and token scanning for the text resources
// (selection tables and the screen table). The module's own readers are
// lenient (any byte counts as a digit, NUL ends a line); these refuse
// anything that the module would read differently from what a person sees.
#ifndef KOHALF_TOOLS_RESGEN_TEXT_LINES_H_
#define KOHALF_TOOLS_RESGEN_TEXT_LINES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kohalf_resources {

struct TextLine {
  int number = 0;    // 1-based
  std::string text;  // without its CR LF
};

struct Token {
  std::string text;
  size_t end = 0;  // position just after the token within the line
};

// Splits `bytes` into lines that each end with CR LF. Refuses a bare CR or
// LF, a last line without its end, and any byte other than printable ASCII
// and tab (NUL and 0x1A end a line for the module).
bool SplitCrLfLines(const std::vector<uint8_t> &bytes, std::vector<TextLine> *lines,
                    std::string *error);

// The tokens of a line, separated by runs of spaces and tabs.
std::vector<Token> Tokenize(const std::string &line);

// A whole decimal number with an optional leading '-' and at most 9 digits.
bool ParseDecimal(const std::string &text, int32_t *value);

// "line 12" for messages.
std::string LineName(int number);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_TEXT_LINES_H_
