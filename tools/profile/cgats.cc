// cgats.cc: reading and writing CGATS text, and the measured target in it.
#include "tools/profile/cgats.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kohalf_profile {
namespace {

// Turns CGATS text into a CgatsTable and back, and maps tables to and from the colors of a printed
// target, node grid or gray ramp. When reading, text passes through LineReader, Tokenize and the
// state machine of ParseCgats; ReadPatches then matches the sets to patches by their ink amounts.
// The three readers of measurements differ just in the PatchSet they hand to ReadPatches. When
// writing, ColorTable makes the header and the callers append rows in the same column order, for
// FormatCgats to print. Readers return false with *error set and store their result once all
// checks have passed.
std::string LineName(const std::string &name, int line) { return name + " line " + std::to_string(line); }

// Lines of a text, each at most kCgatsMaxLine bytes, with no control byte
// but tab (and the CR of a CR LF end).
class LineReader {
 public:
  // Both strings are kept by reference, so they must outlive the reader; the views that Next hands
  // out point into the text too.
  LineReader(const std::string &text, const std::string &name) : text_(text), name_(name) {}

  // The next line without its end; false at the end of the text or on a
  // fault (then *error is set).
  bool Next(std::string_view *line, std::string *error) {
    if (pos_ >= text_.size()) return false;
    // Set before the checks and cleared on success, so that each early return below counts as a
    // fault. The return above leaves it false, which is how the caller tells the end of the text
    // from an error.
    failed_ = true;
    ++number_;
    // The two spare bytes are for a CR and an LF: a line of exactly kCgatsMaxLine bytes that ends
    // in CR LF still has its LF inside the search window. The bound also keeps the search short on
    // a text without line ends.
    const size_t limit = std::min(text_.size(), pos_ + kCgatsMaxLine + 2);
    size_t end = pos_;
    while (end < limit && text_[end] != '\n') ++end;
    size_t stop = end;
    // No LF within the window while text remains means the line is too long, whatever follows. A
    // window cut off by the end of the text goes on to the second length test instead, since a
    // last line needs no LF.
    if (end == limit && end < text_.size()) {
      *error = LineName(name_, number_) + " is longer than " + std::to_string(kCgatsMaxLine) + " bytes";
      return false;
    }
    // Just the one CR at the end is dropped; a CR elsewhere in the line is refused below as a
    // control byte.
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    if (stop - pos_ > kCgatsMaxLine) {
      *error = LineName(name_, number_) + " is longer than " + std::to_string(kCgatsMaxLine) + " bytes";
      return false;
    }
    // Bytes from 0x80 up pass, so non-ASCII text in strings is kept as it is.
    for (size_t i = pos_; i < stop; ++i) {
      const unsigned char c = static_cast<unsigned char>(text_[i]);
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        *error = LineName(name_, number_) + ": control byte " + hex;
        return false;
      }
    }
    *line = std::string_view(text_).substr(pos_, stop - pos_);
    // Steps over the LF. After a last line without one this lies one past the size, which the >=
    // test at the top allows for; a text that ends in LF gives no extra empty line.
    pos_ = end + 1;
    failed_ = false;
    return true;
  }
  int number() const { return number_; }
  bool failed() const { return failed_; }

 private:
  const std::string &text_;
  const std::string &name_;
  size_t pos_ = 0;
  int number_ = 0;
  bool failed_ = false;
};

// The quoted flag is kept because quotes change the meaning: a quoted "END_DATA" is a value, the
// bare word ends the data.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into tokens: runs of characters between blanks, or
// "strings" (a doubled quote is a quote); '#' outside a string ends it.
bool Tokenize(std::string_view line, const std::string &where, std::vector<Token> *tokens, std::string *error) {
  // Cleared first because the caller reuses one vector for all lines; a blank or comment line
  // therefore comes back as no tokens, not as an error.
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      for (;;) {
        if (i >= line.size()) {
          *error = where + ": a string without its closing quote";
          return false;
        }
        // Inside a string a quote is looked at together with the next byte: \"a\"\"b\" gives a\"b,
        // while a quote followed by anything else closes the string. An empty string still yields
        // a token, with empty text.
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += line[i++];
      }
      // A string must be followed by a blank, a comment or the end of the line, so \"a\"b is
      // refused rather than split into two values.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        *error = where + ": text straight after a closing quote";
        return false;
      }
    } else {
      // The first byte here is no blank, '#' or quote, so at least one is consumed and the outer
      // loop moves on.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#' && line[i] != '"') {
        t.text += line[i++];
      }
      if (i < line.size() && line[i] == '"') {
        *error = where + ": a quote inside '" + t.text + "'";
        return false;
      }
    }
    tokens->push_back(std::move(t));
  }
  return true;
}

// Shared by identifiers, keywords and field names: a letter or underscore first, then also digits
// and . / -. CGATS.17 passes, 17CGATS does not. The casts matter because isalpha and isalnum are
// undefined for negative char values.
bool IsName(const std::string &s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '-';
  });
}

// Words that steer the parser. They are refused as identifier and as field names, and quoted when
// they occur as values.
bool IsReserved(const std::string &s) {
  return s == "NUMBER_OF_FIELDS" || s == "NUMBER_OF_SETS" || s == "BEGIN_DATA_FORMAT" ||
         s == "END_DATA_FORMAT" || s == "BEGIN_DATA" || s == "END_DATA";
}

// A count keyword's value: a whole number 0..limit.
bool ParseCount(const std::vector<Token> &tokens, const std::string &where, size_t limit, size_t *count,
                std::string *error) {
  // The caller passes the whole line, so there is a tokens[0] and it is the keyword itself.
  const std::string &key = tokens[0].text;
  if (tokens.size() != 2 || tokens[1].quoted) {
    *error = where + ": " + key + " takes one number";
    return false;
  }
  const std::string &v = tokens[1].text;
  size_t n = 0;
  // from_chars takes no sign or blank for an unsigned type and reports overflow in ec. The end
  // test refuses trailing text: 12x stops after 12.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n > limit) {
    *error = where + ": " + key + " '" + v + "' is not a count of 0.." + std::to_string(limit);
    return false;
  }
  *count = n;
  return true;
}

// A value that would not read back as itself unquoted (END_DATA alone on
// a line of one field would end the data).
bool NeedsQuotes(const std::string &v) {
  if (v.empty() || IsReserved(v)) return true;
  return std::any_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '#'; });
}

// The inverse of the string branch in Tokenize: a\"b becomes \"a\"\"b\".
std::string Quote(const std::string &v) {
  std::string out = "\"";
  for (char c : v) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// %.*f without the locale's decimal mark.
std::string Fixed(double v, int decimals) {
  // Large enough for any double in fixed form at the few decimals used here: up to 309 digits
  // before the point, plus sign, point and decimals.
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// `v` times 10^shift as a plain decimal: the shortest digits that read
// back as `v`, the point moved `shift` places (no rounding on the way, so
// that ParseCgatsNumber(text, -shift) gives `v` to the last bit).
std::string ShiftedDecimal(double v, int shift) {
  // Zero has no digits to move the point through, and negative zero becomes a plain 0 as well.
  // Other values must be finite, since the code below relies on an exponent being there.
  if (v == 0) return "0";
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  const std::string s(text, end);  // -d.ddde-XX
  const size_t e = s.find('e');
  const bool negative = s[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  // Scientific form has one digit before its point, hence the + 1. 0.9642 is 9.642e-01, so with
  // shift 2 the point comes after -1 + 2 + 1 = 2 digits: 96.42.
  const int point = std::stoi(s.substr(e + 1)) + shift + 1;  // digits before the point
  std::string out = negative ? "-" : "";
  // The point falls before the first digit: 0.0005 with shift 2 has digits 5 and point -1, so one
  // zero is put in between and 0.05 results. In the next branch too few digits are filled up with
  // zeros: 0.5 with shift 2 gives 50.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

// Case-sensitive and linear. The first match wins, and ParseCgats lets no name in twice.
int CgatsTable::Field(const std::string &name) const {
  const auto it = std::find(fields.begin(), fields.end(), name);
  return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

bool ParseCgats(const std::string &text, const std::string &name, CgatsTable *table, std::string *error) {
  if (text.size() > kCgatsMaxBytes) {
    *error = name + ": larger than " + std::to_string(kCgatsMaxBytes >> 20) + " MiB";
    return false;
  }
  LineReader reader(text, name);
  // Everything is collected in this local table and moved to *table at the very end, so a failed
  // read leaves the caller's table as it was.
  CgatsTable t;
  t.identifier.clear();
  // The order is identifier, keywords, format, back to keywords, data, done. Keyword lines may
  // therefore stand before and after the format, but no longer once BEGIN_DATA has been seen.
  enum class State { kStart, kKeywords, kFormat, kData, kDone } state = State::kStart;
  bool haveFormat = false, haveFieldCount = false, haveSetCount = false;
  size_t fieldCount = 0, setCount = 0;
  int fieldCountLine = 0, setCountLine = 0;
  std::string_view line;
  std::vector<Token> tokens;
  while (state != State::kDone) {
    if (!reader.Next(&line, error)) {
      // Without a fault the text has simply ended; the switch after the loop turns the state
      // reached into the message.
      if (reader.failed()) return false;
      break;
    }
    const std::string where = LineName(name, reader.number());
    if (!Tokenize(line, where, &tokens, error)) return false;
    if (tokens.empty()) continue;
    const Token &first = tokens[0];
    // A quoted first token gives an empty word, so it can match no keyword and cannot end the
    // data. The conditional makes a copy whose life the reference extends, so word stays valid
    // when tokens is changed below.
    const std::string &word = first.quoted ? std::string() : first.text;
    switch (state) {
      case State::kStart:
        if (tokens.size() != 1 || first.quoted || IsReserved(word) || !IsName(word)) {
          *error = where + ": not a CGATS file (the first line names the file's kind, e.g. CGATS.17 or CTI3)";
          return false;
        }
        t.identifier = word;
        state = State::kKeywords;
        break;
      case State::kKeywords:
        if (word == "NUMBER_OF_FIELDS" || word == "NUMBER_OF_SETS") {
          // One branch serves both counts; this flag picks the limit, the target and the flags.
          // The number of sets is limited by the text's size, as a text cannot hold more sets than
          // bytes.
          const bool fields = word == "NUMBER_OF_FIELDS";
          if (fields ? haveFieldCount : haveSetCount) {
            *error = where + ": a second " + word;
            return false;
          }
          if (!ParseCount(tokens, where, fields ? kCgatsMaxFields : text.size(), fields ? &fieldCount : &setCount,
                          error)) {
            return false;
          }
          (fields ? haveFieldCount : haveSetCount) = true;
          (fields ? fieldCountLine : setCountLine) = reader.number();
        } else if (word == "BEGIN_DATA_FORMAT") {
          if (haveFormat) {
            *error = where + ": a second BEGIN_DATA_FORMAT";
            return false;
          }
          haveFormat = true;
          state = State::kFormat;
          // The keyword is taken off so that field names on the same line are read by the block
          // after the switch, which runs because the state is now kFormat.
          tokens.erase(tokens.begin());
        } else if (word == "BEGIN_DATA") {
          if (!haveFormat) {
            *error = where + ": BEGIN_DATA before the data format (BEGIN_DATA_FORMAT ... END_DATA_FORMAT)";
            return false;
          }
          if (tokens.size() != 1) {
            *error = where + ": text after BEGIN_DATA";
            return false;
          }
          // Compared here and not where the count is read, since NUMBER_OF_FIELDS may stand before
          // or after the format. The message names the line of the count.
          if (haveFieldCount && fieldCount != t.fields.size()) {
            *error = LineName(name, fieldCountLine) + ": NUMBER_OF_FIELDS is " + std::to_string(fieldCount) +
                     ", the format has " + std::to_string(t.fields.size()) + " fields";
            return false;
          }
          state = State::kData;
        } else if (word == "END_DATA_FORMAT" || word == "END_DATA") {
          *error = where + ": " + word + " without its BEGIN";
          return false;
        } else if (!IsName(word)) {
          *error = where + ": '" + first.text + "' is not a keyword";
          return false;
        } else {
          CgatsKeyword k;
          k.name = word;
          // A single value keeps its text and its quoted flag. Several are joined with one blank
          // and their strings quoted again, with quoted left false, so FormatCgats writes them
          // unchanged: 1 \"a b\" stays 1 \"a b\". No value at all gives an empty one.
          if (tokens.size() == 2) {
            k.value = tokens[1].text;
            k.quoted = tokens[1].quoted;
          } else {
            for (size_t i = 1; i < tokens.size(); ++i) {
              if (i > 1) k.value += ' ';
              k.value += tokens[i].quoted ? Quote(tokens[i].text) : tokens[i].text;
            }
          }
          t.keywords.push_back(std::move(k));
        }
        break;
      case State::kFormat:
        break;
      case State::kData: {
        // Only a bare END_DATA alone on its line ends the data; next to other values it is a
        // value. The loop then stops, so later text is not even checked for control bytes.
        if (word == "END_DATA" && tokens.size() == 1) {
          state = State::kDone;
          break;
        }
        if (tokens.size() != t.fields.size()) {
          *error = where + ": " + std::to_string(tokens.size()) + " value" + (tokens.size() == 1 ? "" : "s") +
                   ", the format has " + std::to_string(t.fields.size()) + " fields";
          return false;
        }
        // Tested before the set is added, so that the message can name the first line too many. A
        // count of 0 refuses the first set. Too few sets are found after the loop.
        if (haveSetCount && t.sets.size() == setCount) {
          *error = where + ": more sets than NUMBER_OF_SETS (" + std::to_string(setCount) + ", line " +
                   std::to_string(setCountLine) + ")";
          return false;
        }
        std::vector<std::string> set;
        set.reserve(tokens.size());
        // The tokens may be emptied because Tokenize clears the vector for the next line. Whether
        // a value was quoted is not kept; FormatCgats decides that anew from its text.
        for (Token &v : tokens) set.push_back(std::move(v.text));
        t.sets.push_back(std::move(set));
        // Kept in step with sets, so that ReadPatches can name the line of a bad value.
        t.setLines.push_back(reader.number());
        break;
      }
      case State::kDone:
        break;
    }
    // The field names, up to END_DATA_FORMAT (on this line or a later one).
    if (state == State::kFormat) {
      for (const Token &f : tokens) {
        if (!f.quoted && f.text == "END_DATA_FORMAT") {
          // The address tells whether this is the last token, which a comparison of texts could
          // not.
          if (&f != &tokens.back()) {
            *error = where + ": text after END_DATA_FORMAT";
            return false;
          }
          if (t.fields.empty()) {
            *error = where + ": the data format names no fields";
            return false;
          }
          // Back to the keywords, where haveFormat now allows BEGIN_DATA and refuses a second
          // format.
          state = State::kKeywords;
          break;
        }
        if (f.quoted || !IsName(f.text) || IsReserved(f.text)) {
          *error = where + ": '" + f.text + "' is not a field name";
          return false;
        }
        if (t.Field(f.text) >= 0) {
          *error = where + ": field " + f.text + " is named twice";
          return false;
        }
        if (t.fields.size() == kCgatsMaxFields) {
          *error = where + ": more than " + std::to_string(kCgatsMaxFields) + " fields";
          return false;
        }
        t.fields.push_back(f.text);
      }
    }
  }
  // Any state but kDone means the text ended too early, and the state tells which part was
  // missing. In kKeywords haveFormat decides whether the format or the data is absent.
  switch (state) {
    case State::kStart: *error = name + ": empty (no CGATS identifier line)"; return false;
    case State::kKeywords:
      *error = name + (haveFormat ? ": no BEGIN_DATA" : ": no BEGIN_DATA_FORMAT");
      return false;
    case State::kFormat: *error = name + ": the data format has no END_DATA_FORMAT"; return false;
    case State::kData:
      *error = name + ": the data has no END_DATA (the file ends at line " + std::to_string(reader.number()) + ")";
      return false;
    case State::kDone: break;
  }
  if (haveSetCount && t.sets.size() != setCount) {
    *error = LineName(name, setCountLine) + ": NUMBER_OF_SETS is " + std::to_string(setCount) + ", the data holds " +
             std::to_string(t.sets.size()) + " set" + (t.sets.size() == 1 ? "" : "s");
    return false;
  }
  *table = std::move(t);
  return true;
}

bool ReadCgatsFile(const std::string &path, CgatsTable *table, std::string *error) {
  // The size first: a file over the limit is refused before it is read.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = path + ": cannot open: " + (ec ? ec.message() : "no such file");
    return false;
  }
  // Directories, pipes and devices stop here, since the size taken next is meaningful for regular
  // files.
  if (!std::filesystem::is_regular_file(status)) {
    *error = path + ": not a file";
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kCgatsMaxBytes) {
    *error = ec ? path + ": cannot read: " + ec.message()
                : path + ": " + std::to_string(size) + " bytes, larger than the " +
                      std::to_string(kCgatsMaxBytes >> 20) + " MiB a measurement file may have";
    return false;
  }
  // Binary mode, so that the bytes reach LineReader untranslated and the size in bytes holds.
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // At most one byte more than the limit, whatever the file does meanwhile.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  // Asked before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || got > kCgatsMaxBytes) {
    *error = path + (failed ? ": cannot read" : ": grew past the size limit while it was read");
    return false;
  }
  // Cuts the buffer to what was read; the unused zero bytes would otherwise be part of the text to
  // parse.
  text.resize(got);
  return ParseCgats(text, path, table, error);
}

// Both counts are computed from the table, which is why ParseCgats does not keep them among the
// keywords. Keyword values follow their quoted flag, data values go through NeedsQuotes. The names
// and unquoted keyword values are written as they are, so they must already be valid.
std::string FormatCgats(const CgatsTable &table) {
  std::string out = table.identifier + "\n\n";
  for (const CgatsKeyword &k : table.keywords) {
    out += k.name;
    out += ' ';
    out += k.quoted ? Quote(k.value) : k.value;
    out += '\n';
  }
  out += "\nNUMBER_OF_FIELDS " + std::to_string(table.fields.size()) + "\nBEGIN_DATA_FORMAT\n";
  for (size_t i = 0; i < table.fields.size(); ++i) out += (i ? " " : "") + table.fields[i];
  out += "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(table.sets.size()) + "\nBEGIN_DATA\n";
  for (const std::vector<std::string> &set : table.sets) {
    for (size_t i = 0; i < set.size(); ++i) {
      if (i) out += ' ';
      out += NeedsQuotes(set[i]) ? Quote(set[i]) : set[i];
    }
    out += '\n';
  }
  out += "END_DATA\n";
  return out;
}

// Checks the form by hand, then builds a new text with the shift added to the exponent and
// converts that: 96.42 with shift -2 becomes 96.42e-2. Dividing a converted 96.42 by 100 would
// round twice and could miss the last bit. *value is left alone on failure.
bool ParseCgatsNumber(const std::string &text, double *value, int shift) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0, mantissaEnd = 0;
  int exponentValue = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // Digits on one side of the point are enough, so 5. and .5 are numbers; a lone sign or point is
  // not. It also ensures that text[0] exists further down.
  if (digits == 0) return false;
  mantissaEnd = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < n && text[i] == '-';
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Only the first three digits are added up, so a long exponent cannot overflow the int. The
      // others are just counted, and more than three are refused, leading zeros included.
      if (exponent < 3) exponentValue = 10 * exponentValue + (text[i] - '0');
      ++i;
      ++exponent;
    }
    if (exponent == 0 || exponent > 3) return false;
    if (negative) exponentValue = -exponentValue;
  }
  if (i != n) return false;
  // The decimal number itself, scaled by its exponent, rounded once (from_
  // chars takes no leading '+').
  const std::string number = text.substr(text[0] == '+' ? 1 : 0, mantissaEnd - (text[0] == '+' ? 1 : 0)) + "e" +
                             std::to_string(exponentValue + shift);
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // A well-formed number may still be out of a double's range, such as 1e999, and is refused
  // rather than returned as infinity.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string InkPercent(uint8_t amount) { return Fixed(amount / 2.55, 2); }

namespace {

// What a file's patches are: device fields in percent whose amounts
// (round(percent * 2.55)) name one of `count` patches.
struct PatchSet {
  std::vector<const char *> fields;  // CMYK_C ... or RGB_R ...
  const char *letters;               // "CMYK" or "RGB", for messages
  int count;
  std::function<int(const uint8_t *amounts)> indexOf;  // -1: not one of the set
  const char *what;                  // "patch", "node"
  const char *known;                 // what the set holds, for messages
  const char *owner;                 // "target", "table"
  std::function<std::string(int)> describe;  // "patch C 12.55 M 0.00 ..." of an index
};

// Shows the percents as the file wrote them, so that the line can be found by its text; describe
// serves for patches the file does not hold.
std::string Describe(const PatchSet &set, const std::vector<std::string> &values) {
  std::string out = set.what;
  for (size_t k = 0; k < values.size(); ++k) out += std::string(" ") + set.letters[k] + " " + values[k];
  return out;
}

// One color per patch of the set, in the set's order, from a table whose
// sets name every patch once.
bool ReadPatches(const CgatsTable &table, const std::string &name, const PatchSet &patchSet,
                 std::vector<kohalf_color::Xyz> *colors, std::string *error) {
  static const char *const kXyz[3] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};
  static const char *const kLab[3] = {"LAB_L", "LAB_A", "LAB_B"};
  const size_t inks = patchSet.fields.size();
  std::vector<int> ink(inks);
  for (size_t k = 0; k < inks; ++k) {
    // Columns are looked up by name once, so their order in the file and fields in between do not
    // matter. Each set must have a value for every field, as ParseCgats ensures.
    ink[k] = table.Field(patchSet.fields[k]);
    if (ink[k] < 0) {
      std::string all;
      for (size_t j = 0; j < inks; ++j) all += std::string(j == 0 ? "" : j + 1 == inks ? " and " : ", ") + patchSet.fields[j];
      *error = name + ": the data format has no " + patchSet.fields[k] + " field (the values are " + all + ")";
      return false;
    }
  }
  bool xyz = true, lab = true;
  for (int k = 0; k < 3; ++k) {
    // A color form counts when all three of its columns are there; with XYZ_X alone next to a full
    // LAB the LAB values are used.
    xyz = xyz && table.Field(kXyz[k]) >= 0;
    lab = lab && table.Field(kLab[k]) >= 0;
  }
  if (!xyz && !lab) {
    *error = name + ": the data format has neither XYZ_X XYZ_Y XYZ_Z nor LAB_L LAB_A LAB_B";
    return false;
  }
  int color[3];
  for (int k = 0; k < 3; ++k) color[k] = table.Field(xyz ? kXyz[k] : kLab[k]);
  const char *const *colorNames = xyz ? kXyz : kLab;
  // Accepted ranges: XYZ of a print lies within that of the perfect white,
  // with room for brightened papers and instrument noise.
  const double low[3] = {0, xyz ? 0.0 : -200.0, xyz ? 0.0 : -200.0};
  // In the file's own units, Y of white 100, as the check comes before the point is moved. L may
  // reach 110, a and b run from -200 to 200.
  const double high[3] = {xyz ? 150.0 : 110.0, xyz ? 150.0 : 200.0, xyz ? 150.0 : 200.0};

  // The line each patch was found on, with 0 for not yet. Line and set numbers start at 1, so 0 is
  // free for this, and the one vector serves to find both duplicates and gaps.
  std::vector<int> lineOf(patchSet.count, 0);
  std::vector<kohalf_color::Xyz> out(patchSet.count);
  for (size_t s = 0; s < table.sets.size(); ++s) {
    const std::vector<std::string> &set = table.sets[s];
    // A table built in memory has no setLines; its sets are then numbered from 1.
    const int lineNumber = s < table.setLines.size() ? table.setLines[s] : static_cast<int>(s) + 1;
    const std::string where = s < table.setLines.size() ? LineName(name, lineNumber)
                                                        : name + " set " + std::to_string(s + 1);
    // A value within [lo, hi], as it stands times 10^shift.
    auto number = [&](int column, const char *field, double lo, double hi, int shift, double *v) {
      if (!ParseCgatsNumber(set[column], v)) {
        *error = where + ": " + field + " '" + set[column] + "' is not a number";
        return false;
      }
      if (*v < lo || *v > hi) {
        *error = where + ": " + field + " " + set[column] + " is outside " + Fixed(lo, 0) + ".." + Fixed(hi, 0);
        return false;
      }
      // Parsed a second time from the text with the shift instead of scaling *v, which keeps the
      // single rounding that lets written XYZ values read back exactly.
      return shift == 0 || ParseCgatsNumber(set[column], v, shift);
    };
    // Room for four inks, so a PatchSet may name no more fields than that.
    uint8_t amounts[4] = {};
    std::vector<std::string> values;
    for (size_t k = 0; k < inks; ++k) {
      double percent = 0;
      if (!number(ink[k], patchSet.fields[k], 0, 100, 0, &percent)) return false;
      // The range check has limited percent to 0..100, so the result fits a byte: 100 gives 255.
      // Rounding also accepts coarser values, as 12.5 * 2.55 = 31.875 still gives 32.
      amounts[k] = static_cast<uint8_t>(std::lround(percent * 2.55));
      values.push_back(set[ink[k]]);
    }
    const int p = patchSet.indexOf(amounts);
    if (p < 0) {
      *error = where + ": " + Describe(patchSet, values) + " is not one of the " + patchSet.known;
      return false;
    }
    if (lineOf[p] != 0) {
      *error = where + ": " + Describe(patchSet, values) + " is measured twice (also at line " +
               std::to_string(lineOf[p]) + ")";
      return false;
    }
    lineOf[p] = lineNumber;
    double v[3];
    for (int k = 0; k < 3; ++k) {
      // XYZ to the scale of Y = 1 by moving the decimal point.
      if (!number(color[k], colorNames[k], low[k], high[k], xyz ? -2 : 0, &v[k])) return false;
    }
    // Stored by patch index, not by row, which puts the colors in the set's order whatever the
    // order in the file.
    out[p] = xyz ? kohalf_color::Xyz{v[0], v[1], v[2]} : kohalf_color::LabToXyz({v[0], v[1], v[2]}, kohalf_color::kD50);
  }
  // Every set has been matched by now, so a remaining 0 is a patch without a measurement. The
  // first is named and all of them are counted.
  const auto missing = std::find(lineOf.begin(), lineOf.end(), 0);
  if (missing != lineOf.end()) {
    *error = name + ": " + patchSet.describe(static_cast<int>(missing - lineOf.begin())) + " of the " +
             patchSet.owner + " is not measured (" + std::to_string(std::count(lineOf.begin(), lineOf.end(), 0)) +
             " of " + std::to_string(patchSet.count) + " are missing)";
    return false;
  }
  *colors = std::move(out);
  return true;
}

// The measured colors as CGATS columns: XYZ (Y of white 100, to the last
// bit) and LAB (D50).
std::vector<std::string> ColorColumns(const kohalf_color::Xyz &xyz) {
  const kohalf_color::Lab lab = kohalf_color::XyzToLab(xyz, kohalf_color::kD50);
  return {ShiftedDecimal(xyz.x, 2), ShiftedDecimal(xyz.y, 2), ShiftedDecimal(xyz.z, 2),
          Fixed(lab.l, 6),          Fixed(lab.a, 6),          Fixed(lab.b, 6)};
}

// Header shared by the three table builders. Their rows must follow its columns: sample number,
// the device values in the order given, then those of ColorColumns. setLines stays empty, as
// nothing was read.
CgatsTable ColorTable(const std::string &descriptor, const char *colorRep, std::vector<std::string> device) {
  CgatsTable t;
  t.identifier = "CGATS.17";
  t.keywords = {{"DESCRIPTOR", descriptor, true},
                {"KEYWORD", "DEVICE_CLASS", true},
                {"DEVICE_CLASS", "OUTPUT", true},
                {"KEYWORD", "COLOR_REP", true},
                {"COLOR_REP", colorRep, true},
                {"INSTRUMENTATION", "D50, 2 degree; XYZ of the perfect white Y = 100", true}};
  t.fields = {"SAMPLE_ID"};
  t.fields.insert(t.fields.end(), device.begin(), device.end());
  t.fields.insert(t.fields.end(), {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"});
  return t;
}

}  // namespace

bool TargetMeasurements(const CgatsTable &table, const std::string &name, std::vector<Measurement> *patches,
                        std::string *error) {
  PatchSet set;
  set.fields = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
  set.letters = "CMYK";
  set.count = kTargetPatches;
  set.what = "patch";
  set.known = "target's (levels 0, 32, 64, ... 224, 255 of each ink, in percent times 2.55)";
  // Finds the level of each ink and combines the four as digits of a number with cyan changing
  // fastest. With nine levels, the level indices 1, 2, 0, 0 give 1 + 2 * 9 = 19. This must be the
  // order of TargetPatch, which below supplies the ink for the same index.
  set.indexOf = [](const uint8_t *amounts) {
    int p = 0, scale = 1;
    for (int k = 0; k < 4; ++k) {
      const uint8_t *level = std::find(kTargetLevels, kTargetLevels + kTargetLevelCount, amounts[k]);
      if (level == kTargetLevels + kTargetLevelCount) return -1;
      p += static_cast<int>(level - kTargetLevels) * scale;
      scale *= kTargetLevelCount;
    }
    return p;
  };
  set.owner = "target";
  set.describe = [](int p) {
    uint8_t a[4];
    TargetPatch(p, a);
    return "patch C " + InkPercent(a[0]) + " M " + InkPercent(a[1]) + " Y " + InkPercent(a[2]) + " K " + InkPercent(a[3]);
  };
  std::vector<kohalf_color::Xyz> colors;
  if (!ReadPatches(table, name, set, &colors, error)) return false;
  patches->assign(kTargetPatches, Measurement{});
  for (int p = 0; p < kTargetPatches; ++p) {
    // The ink comes from the target itself, not from the percents in the file; colors[p] was
    // matched to exactly these amounts.
    TargetPatch(p, (*patches)[p].ink);
    (*patches)[p].xyz = colors[p];
  }
  return true;
}

bool NodeMeasurements(const CgatsTable &table, const std::string &name, int gridCount,
                      std::vector<kohalf_color::Xyz> *colors, std::string *error) {
  const int n = gridCount;
  PatchSet set;
  set.fields = {"RGB_R", "RGB_G", "RGB_B"};
  set.letters = "RGB";
  set.count = n * n * n;
  set.what = "node";
  // A named local, because set.known merely points at its characters and they must last through
  // ReadPatches.
  const std::string known = "table's nodes (" + std::to_string(n) + " levels of each of red, green and blue)";
  set.known = known.c_str();
  // NodeLevel turned round: amount to grid index, with -1 for amounts that are no level. It needs
  // a different level for each grid index, or a node could not be reached.
  std::vector<int> indexOfLevel(256, -1);
  for (int i = 0; i < n; ++i) indexOfLevel[NodeLevel(i, n)] = i;
  // Red changes slowest and blue fastest, the reverse of the target's order. With n = 5 the
  // indices 1, 2, 3 give (1 * 5 + 2) * 5 + 3 = 38, and describe splits 38 again into 1, 2, 3. The
  // captured locals outlive the call that uses them.
  set.indexOf = [&](const uint8_t *amounts) {
    int p = 0;
    for (int k = 0; k < 3; ++k) {
      if (indexOfLevel[amounts[k]] < 0) return -1;
      p = p * n + indexOfLevel[amounts[k]];
    }
    return p;
  };
  set.owner = "table";
  set.describe = [n](int p) {
    return "node R " + InkPercent(NodeLevel(p / (n * n), n)) + " G " + InkPercent(NodeLevel(p / n % n, n)) + " B " +
           InkPercent(NodeLevel(p % n, n));
  };
  return ReadPatches(table, name, set, colors, error);
}

bool GrayMeasurements(const CgatsTable &table, const std::string &name, std::vector<kohalf_color::Xyz> *colors,
                      std::string *error) {
  PatchSet set;
  set.fields = {"CMYK_K"};
  set.letters = "K";
  set.count = kGrayRampSteps;
  set.what = "patch";
  set.known = "gray ramp's (black 0, 8, 16 ... 248 and 255, in percent times 2.55)";
  // Compares against the steps themselves, so no spacing is assumed and the last step, 255, needs
  // no special case.
  set.indexOf = [](const uint8_t *amounts) {
    for (int p = 0; p < kGrayRampSteps; ++p) {
      if (GrayRampBlack(p) == amounts[0]) return p;
    }
    return -1;
  };
  set.owner = "gray ramp";
  set.describe = [](int p) { return "patch K " + InkPercent(static_cast<uint8_t>(GrayRampBlack(p))); };
  return ReadPatches(table, name, set, colors, error);
}

// Rows keep the order of patches, which need not be the target's, since TargetMeasurements matches
// them by ink. No patches give a table with a header and no sets.
CgatsTable MeasurementTable(const std::vector<Measurement> &patches, const std::string &descriptor) {
  CgatsTable t = ColorTable(descriptor, "CMYK_XYZ", {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
  for (size_t i = 0; i < patches.size(); ++i) {
    const Measurement &m = patches[i];
    std::vector<std::string> set = {std::to_string(i + 1), InkPercent(m.ink[0]), InkPercent(m.ink[1]),
                                    InkPercent(m.ink[2]), InkPercent(m.ink[3])};
    for (std::string &c : ColorColumns(m.xyz)) set.push_back(std::move(c));
    t.sets.push_back(std::move(set));
  }
  return t;
}

// The black amount is taken from the position alone, so colors must be in the order of the ramp's
// steps, as GrayMeasurements returns them.
CgatsTable GrayTable(const std::vector<kohalf_color::Xyz> &colors, const std::string &descriptor) {
  CgatsTable t = ColorTable(descriptor, "K_XYZ", {"CMYK_K"});
  for (size_t p = 0; p < colors.size(); ++p) {
    std::vector<std::string> set = {std::to_string(p + 1), InkPercent(static_cast<uint8_t>(GrayRampBlack(static_cast<int>(p))))};
    for (std::string &c : ColorColumns(colors[p])) set.push_back(std::move(c));
    t.sets.push_back(std::move(set));
  }
  return t;
}

CgatsTable NodeTable(int gridCount, const std::vector<kohalf_color::Xyz> &colors, const std::string &descriptor) {
  const int n = gridCount;
  CgatsTable t = ColorTable(descriptor, "RGB_XYZ", {"RGB_R", "RGB_G", "RGB_B"});
  for (size_t p = 0; p < colors.size(); ++p) {
    // Splits the index with red slowest, as NodeMeasurements builds it. colors must therefore come
    // in that order, for the same gridCount, with at most n * n * n entries.
    const int i[3] = {static_cast<int>(p) / (n * n), static_cast<int>(p) / n % n, static_cast<int>(p) % n};
    std::vector<std::string> set = {std::to_string(p + 1)};
    for (int k = 0; k < 3; ++k) set.push_back(InkPercent(NodeLevel(i[k], n)));
    for (std::string &c : ColorColumns(colors[p])) set.push_back(std::move(c));
    t.sets.push_back(std::move(set));
  }
  return t;
}

}  // namespace kohalf_profile
