// setting_names.h: the settings as the kodrv tool names them, and the
// parsing of command-line values into the values KRVD_SetData takes.
#ifndef KODRV_SETTING_NAMES_H_
#define KODRV_SETTING_NAMES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kodrv {

struct SettingName {
  int32_t id;
  const char *name;
  const char *values;  // how its value is written on the command line
};

// Every setting of the library, in identifier order.
std::span<const SettingName> Settings();

// A setting by name (any case) or by number; a number that names no
// setting is kept as it is, so that the library answers for it. Nothing for
// text that is neither.
std::optional<SettingName> FindSetting(std::string_view text);

// Names of the codes the settings carry, shown after the number and taken
// by set in its place (any case). Empty for a code without a name.
//   paper:  A4 9, B5 13, A6 260, postcard 263, double-postcard 264,
//           114x164mm 269, letter 1, legal 5, user 256
//   media:  standard 1, special-1 257, special-2 258, special-3 259,
//           special-4 260, transparency 2 (the dmMediaType values; the
//           driver's own media are numbered from 256 up)
//   source: auto 7 (the dmDefaultSource value)
std::string PaperName(int32_t code);
std::string MediaName(int32_t id);
std::string SourceName(int32_t source);

// "CODE (NAME)", or the bare number for a code without a name.
std::string PaperText(int32_t code);
std::string MediaText(int32_t id);
std::string SourceText(int32_t source);

// What KRVD_SetData receives: an integer, or a record of int16 fields whose
// address is passed.
struct SetValue {
  bool isRecord = false;
  intptr_t integer = 0;
  std::array<int16_t, 4> record{};
  // fixed off: no value for the library, which takes a fixed preset only
  // in force; kodrv ends the preset itself.
  bool endFixed = false;
};

// Parses the values of `setting`; on failure `error` names the bad input.
bool ParseValue(const SettingName &setting, std::span<const std::string> values, SetValue *out,
                std::string *error);

// A whole decimal number within [low, high].
std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high);

}  // namespace kodrv

#endif  // KODRV_SETTING_NAMES_H_
