// setting_names.cc: setting and paper names, and value parsing.
#include "tools/kodrv/setting_names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <iterator>

#include "kodrvapi.h"
#include "kodrvapi/setting_records.h"

namespace kodrv {
namespace {

// How each setting's value is written on the command line.
struct ValueSyntax {
  int32_t id;
  const char *values;
};
// The order of the rows does not matter, because SettingsOfRecords finds each one by its
// identifier. A setting added to the library's records needs a row here before the tool builds
// again.
constexpr ValueSyntax kValueSyntax[] = {
    {KRVD_COPIES, "N (1 to the largest number of copies)"},
    {KRVD_ORIENTATION, "1|portrait or 2|landscape"},
    {KRVD_PAPER, "CODE|NAME, or user WIDTH LENGTH (tenths of a millimetre)"},
    {KRVD_PAPER_SOURCE, "N|NAME (a bin number: 7|auto)"},
    {KRVD_COLOR, "read only"},
    {KRVD_MEDIA, "read only"},
    {KRVD_QUALITY_PRESET,
     "0|off, or 1 LEVEL MEDIA COLOR (level 1|2, MEDIA a number or name, color 1|mono or 2|color)"},
    {KRVD_ALTERNATE_LAYOUT, "0|first or 1|second"},
    {KRVD_FIXED_PRESET, "MEDIA, or 1 MEDIA (a number or name), or off"},
};

constexpr std::size_t kSettingCount = std::size(kodrvapi::kSettingRecords);

// The library's setting records with the value syntax of each. Evaluated
// only at compile time (the records' operations are not in the shared
// library's interface); a record without a syntax here does not compile.
consteval std::array<SettingName, kSettingCount> SettingsOfRecords() {
  std::array<SettingName, kSettingCount> settings{};
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    const kodrvapi::SettingRecord &record = kodrvapi::kSettingRecords[i];
    const char *values = nullptr;
    for (const ValueSyntax &syntax : kValueSyntax) {
      if (syntax.id == record.id) values = syntax.values;
    }
    // A throw reached during constant evaluation is not a constant expression, so a record without
    // a syntax stops the build here instead of raising anything at run time.
    if (values == nullptr) throw "a setting without a value syntax";
    settings[i] = {record.id, record.name, values};
  }
  return settings;
}
constexpr std::array<SettingName, kSettingCount> kSettings = SettingsOfRecords();
// The throw above catches a record without a row, and this count catches the opposite: with every
// record matched, one row too many makes the two sizes differ.
static_assert(std::size(kValueSyntax) == kSettingCount, "a value syntax for a setting the library lacks");

struct CodeName {
  int32_t code;
  const char *name;
};
constexpr CodeName kPaperNames[] = {
    {9, "A4"},        {13, "B5"},       {260, "A6"},   {263, "postcard"}, {264, "double-postcard"},
    {269, "114x164mm"}, {1, "letter"}, {5, "legal"}, {256, "user"},
};
constexpr CodeName kMediaNames[] = {
    {1, "standard"},    {257, "special-1"}, {258, "special-2"},
    {259, "special-3"}, {260, "special-4"}, {2, "transparency"},
};
constexpr CodeName kSourceNames[] = {{7, "auto"}};

// Compares without regard to case. The sizes are compared first because std::equal takes its
// length from `a` alone and would read past a shorter `b`. The casts to unsigned char are needed
// because std::tolower is undefined for negative char values other than EOF.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

using Word = std::pair<const char *, int64_t>;
constexpr Word kOnOff[] = {{"off", 0}, {"on", 1}};
constexpr Word kColors[] = {{"mono", 1}, {"monochrome", 1}, {"color", 2}};
constexpr Word kOrientations[] = {{"portrait", 1}, {"landscape", 2}};
constexpr Word kLayouts[] = {{"first", 0}, {"second", 1}};

// A number, or one of the words that stand for numbers.
std::optional<int64_t> NumberOrWord(std::string_view text, std::span<const Word> words,
                                    int64_t low = INT16_MIN, int64_t high = INT16_MAX) {
  // The words are tried first, and a word's number is returned without a check against low and
  // high, which bound only typed numbers. With an empty word list this is plain ParseInteger.
  for (const auto &[word, number] : words) {
    if (SameText(text, word)) return number;
  }
  return ParseInteger(text, low, high);
}

std::string NameOf(std::span<const CodeName> names, int32_t code) {
  for (const CodeName &entry : names) {
    if (entry.code == code) return entry.name;
  }
  // An empty name is the signal WithName uses to leave out the parentheses.
  return "";
}

// Code 9 with the name "A4" gives "9 (A4)"; code 12 with an empty name gives "12".
std::string WithName(int32_t code, const std::string &name) {
  return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

// A code by its name or its number.
std::optional<int64_t> CodeOrName(std::string_view text, std::span<const CodeName> names) {
  for (const CodeName &entry : names) {
    if (SameText(text, entry.name)) return entry.code;
  }
  // A number need not be in the table: media "300" passes as 300, while "40000" is refused because
  // it does not fit the int16 fields of the records.
  return ParseInteger(text, INT16_MIN, INT16_MAX);
}

// Returns false so that a parser can report and leave in one statement. `error` is written without
// a check, so it must point to a string.
bool Fail(std::string *error, const SettingName &setting, const std::string &message) {
  *error = std::string(setting.name) + ": " + message + " (expected " + setting.values + ")";
  return false;
}

bool BadValue(std::string *error, const SettingName &setting, std::string_view value) {
  return Fail(error, setting, "bad value '" + std::string(value) + "'");
}

// Fills the record as width, length, code, which is not the order on the command line: "user 1000
// 1480" becomes {1000, 1480, 256, 0}. values[0] exists because ParseValue has already refused an
// empty list.
bool ParsePaper(const SettingName &setting, std::span<const std::string> values, SetValue *out,
                std::string *error) {
  const std::optional<int64_t> code = CodeOrName(values[0], kPaperNames);
  if (!code) return BadValue(error, setting, values[0]);
  out->record[2] = static_cast<int16_t>(*code);
  // For other codes the width and length stay at the zeros ParseValue put there. The user size can
  // be given as "user" or 256, since both arrive here as the same code.
  if (*code != 256) {
    if (values.size() != 1) return Fail(error, setting, "only the user size (256) takes a width and length");
    return true;
  }
  if (values.size() != 3) return Fail(error, setting, "the user size needs a width and a length");
  for (int i = 0; i < 2; ++i) {
    // Only the int16 bounds are checked here, which keeps the cast below from changing the number.
    // The smallest and largest paper sizes are not consulted.
    const auto size = ParseInteger(values[1 + i], INT16_MIN, INT16_MAX);
    if (!size) return BadValue(error, setting, values[1 + i]);
    out->record[i] = static_cast<int16_t>(*size);
  }
  return true;
}

// Fills the record as in force, level, media, color: "1 2 special-1 color" becomes {1, 2, 257, 2}.
bool ParseQuality(const SettingName &setting, std::span<const std::string> values, SetValue *out,
                  std::string *error) {
  const auto inForce = NumberOrWord(values[0], kOnOff);
  if (!inForce) return BadValue(error, setting, values[0]);
  out->record[0] = static_cast<int16_t>(*inForce);
  // "off" alone leaves level, media and color at zero. An "off" followed by three more values goes
  // on and has them stored too, while any other number of values fails below.
  if (*inForce == 0 && values.size() == 1) return true;
  if (values.size() != 4) return Fail(error, setting, "a preset in force needs LEVEL MEDIA COLOR");
  const auto level = ParseInteger(values[1], INT16_MIN, INT16_MAX);
  const auto media = CodeOrName(values[2], kMediaNames);
  const auto color = NumberOrWord(values[3], kColors);
  // The three results are checked in command-line order, so with several bad values the message
  // names the leftmost.
  if (!level) return BadValue(error, setting, values[1]);
  if (!media) return BadValue(error, setting, values[2]);
  if (!color) return BadValue(error, setting, values[3]);
  out->record[1] = static_cast<int16_t>(*level);
  out->record[2] = static_cast<int16_t>(*media);
  out->record[3] = static_cast<int16_t>(*color);
  return true;
}

// Fills the record as in force, media, or sets endFixed and leaves the record zero.
bool ParseFixed(const SettingName &setting, std::span<const std::string> values, SetValue *out,
                std::string *error) {
  if (values.size() > 2) return Fail(error, setting, "too many values");
  // "off" counts only when it stands alone. In "off standard" the first value goes to
  // ParseInteger, which refuses the word.
  if (values.size() == 1 && SameText(values[0], "off")) {
    out->endFixed = true;
    return true;
  }
  // A single value is the medium, with the preset taken as in force. So "1" means medium 1 and
  // gives {1, 1}, and "0" means medium 0, not off; "1 257" and "257" both give {1, 257}.
  std::optional<int64_t> inForce = 1;
  if (values.size() == 2) inForce = ParseInteger(values[0], INT16_MIN, INT16_MAX);
  if (!inForce) return BadValue(error, setting, values[0]);
  // The medium comes last in both forms, so back() finds it with one value or two.
  const auto media = CodeOrName(values.back(), kMediaNames);
  if (!media) return BadValue(error, setting, values.back());
  out->record[0] = static_cast<int16_t>(*inForce);
  out->record[1] = static_cast<int16_t>(*media);
  return true;
}

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const SettingName> Settings() { return kSettings; }

std::optional<SettingName> FindSetting(std::string_view text) {
  for (const SettingName &setting : kSettings) {
    if (SameText(text, setting.name)) return setting;
  }
  // The int32 bounds make the cast in the last return lossless; a larger number is treated like
  // text that names nothing.
  const auto id = ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!id) return std::nullopt;
  for (const SettingName &setting : kSettings) {
    if (setting.id == *id) return setting;
  }
  // ParseValue handles such a setting as a plain integer, and "a number" is what Fail then prints
  // as the expected form.
  return SettingName{static_cast<int32_t>(*id), "unknown", "a number"};
}

std::string PaperName(int32_t code) { return NameOf(kPaperNames, code); }
std::string MediaName(int32_t id) { return NameOf(kMediaNames, id); }
std::string SourceName(int32_t source) { return NameOf(kSourceNames, source); }

std::string PaperText(int32_t code) { return WithName(code, PaperName(code)); }
std::string MediaText(int32_t id) { return WithName(id, MediaName(id)); }
std::string SourceText(int32_t source) { return WithName(source, SourceName(source)); }

std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // Requiring `stop` to reach the end refuses trailing text: "12x" stops at the x. std::from_chars
  // takes no leading space or plus sign and reports a number too large for int64 as a failure.
  // Both bounds are inclusive.
  if (text.empty() || failure != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// `out` is reset first, so fields a parser does not set are zero. After a failure it may be partly
// filled, for instance with a paper code whose width was bad, so use it only when the result is
// true.
bool ParseValue(const SettingName &setting, std::span<const std::string> values, SetValue *out,
                std::string *error) {
  *out = SetValue{};
  if (values.empty()) return Fail(error, setting, "no value given");
  switch (setting.id) {
    case KRVD_PAPER:
      out->isRecord = true;
      return ParsePaper(setting, values, out, error);
    case KRVD_QUALITY_PRESET:
      out->isRecord = true;
      return ParseQuality(setting, values, out, error);
    case KRVD_FIXED_PRESET:
      out->isRecord = true;
      return ParseFixed(setting, values, out, error);
    default:
      break;
  }
  if (values.size() != 1) return Fail(error, setting, "one value expected");
  // Stays empty for settings without words, which then take a number only. KRVD_COLOR and
  // KRVD_MEDIA also come this way: their "read only" syntax is just text for messages and does not
  // stop the parsing.
  std::span<const Word> words;
  if (setting.id == KRVD_ORIENTATION) words = kOrientations;
  if (setting.id == KRVD_ALTERNATE_LAYOUT) words = kLayouts;
  auto value = NumberOrWord(values[0], words, INT32_MIN, INT32_MAX);
  // The source names are in a CodeName table, not a Word table, so they need this second attempt:
  // "auto" fails above and becomes 7 here.
  if (setting.id == KRVD_PAPER_SOURCE && !value) value = CodeOrName(values[0], kSourceNames);
  if (!value) return BadValue(error, setting, values[0]);
  out->integer = static_cast<intptr_t>(*value);
  return true;
}

}  // namespace kodrv
