// cli_args.cc: option parsing for the tools.
#include "tools/kohalf/cli_args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kohalf_tools {

// Turns a command line into a ParsedArgs and answers questions about it. ParseArgs checks each
// option against the command's OptionSpec list and stores its text under the long name, whichever
// form was typed. Numbers stay text until ParsedArgs::Int asks for one, which is when ParseInt and
// the range test run. FormatHelp prints from the same list, so help and parser agree.
bool ParseInt(const std::string &text, int64_t *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

bool CheckPngOutputName(const std::string &path, const std::string &command, std::string *error) {
  static const char *const kOtherFormats[] = {"jpg", "jpeg", "jpe", "jfif", "tif", "tiff", "webp", "pnm", "ppm",
                                              "pgm", "pbm", "pam", "bmp", "gif", "avif", "heic", "jxl"};
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in `a.b/out` the dot is at 1 and the slash at
  // 3, so the name has no extension and passes.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char *other : kOtherFormats) {
    if (extension == other) {
      *error = path + ": " + command + " writes PNG; name the output .png";
      return false;
    }
  }
  return true;
}

std::optional<std::string> ParsedArgs::Get(const std::string &name) const {
  auto it = values_.find(name);
  // A switch is stored with an empty string, so nullopt alone means absent.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

int32_t ParsedArgs::Int(const std::string &name, int32_t low, int32_t high, int32_t fallback,
                        std::string *error) const {
  auto text = Get(name);
  if (!text) return fallback;
  int64_t v = 0;
  if (!ParseInt(*text, &v)) {
    *error = "--" + name + " '" + *text + "' is not a whole number (accepted range " +
             std::to_string(low) + ".." + std::to_string(high) + ")";
    return fallback;
  }
  // Compared while still 64 bits wide: 4294967297 narrowed first would become 1 and pass.
  if (v < low || v > high) {
    *error = "--" + name + " " + *text + " is outside the accepted range " +
             std::to_string(low) + ".." + std::to_string(high);
    return fallback;
  }
  return static_cast<int32_t>(v);
}

bool ParseArgs(int argc, char **argv, int first, const std::vector<OptionSpec> &specs,
               ParsedArgs *out, std::string *error) {
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // Besides a lone `-`, an empty argument is positional too.
    if (arg.size() < 2 || arg[0] != '-') {
      out->positional_.push_back(arg);
      continue;
    }
    // Ends option parsing, so a file name starting with a dash can follow. Tested before the long
    // options, where it would be an unknown option with an empty name.
    if (arg == "--") {
      for (++i; i < argc; ++i) out->positional_.push_back(argv[i]);
      break;
    }
    if (arg[1] != '-') {
      // Short options, bundled or not: `-q`, `-qj2`, `-j 2`, `-j2`. A switch
      // may be followed by more letters; an option with a value takes the
      // rest of the argument, or the next one when nothing is left.
      for (size_t at = 1; at < arg.size(); ++at) {
        const OptionSpec *option = nullptr;
        for (const OptionSpec &s : specs) {
          // An option without a short form has shortName 0, which no character of an argument
          // equals.
          if (s.shortName == arg[at]) option = &s;
        }
        if (option == nullptr) {
          *error = "unknown option '-" + std::string(1, arg[at]) + "'" +
                   (arg.size() > 2 ? " in '" + arg + "'" : "") + " (see --help)";
          return false;
        }
        if (option->value == nullptr) {
          out->values_[option->name] = "";
          continue;
        }
        // In `-qj2`, j stands at 2 and the value is what starts at 3, "2".
        if (at + 1 < arg.size()) {
          out->values_[option->name] = arg.substr(at + 1);
        } else if (i + 1 < argc) {
          out->values_[option->name] = argv[++i];
        } else {
          *error = "option --" + std::string(option->name) + " needs a value " + option->value;
          return false;
        }
        break;
      }
      continue;
    }
    const OptionSpec *option = nullptr;
    std::string value;
    bool haveValue = false;
    std::string name = arg.substr(2);
    // The first `=` splits, so `--output=a=b.png` keeps "a=b.png" as its value. `--output=` counts
    // as having an empty value and does not take the next argument.
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      haveValue = true;
    }
    for (const OptionSpec &s : specs) {
      if (name == s.name) option = &s;
    }
    if (option == nullptr) {
      *error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (option->value == nullptr) {
      if (haveValue) {
        *error = "option --" + std::string(option->name) + " takes no value";
        return false;
      }
      out->values_[option->name] = "";
      continue;
    }
    if (!haveValue) {
      if (i + 1 >= argc) {
        *error = "option --" + std::string(option->name) + " needs a value " + option->value;
        return false;
      }
      // Taken whatever it looks like, which lets `--brightness -20` work; `--output --force`
      // likewise makes "--force" the file name.
      value = argv[++i];
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    out->values_[option->name] = value;
  }
  return true;
}

std::string FormatHelp(const std::string &usage, const std::string &description,
                       const std::vector<OptionSpec> &specs) {
  std::string text = "Usage: " + usage + "\n\n" + description + "\n";
  if (!specs.empty()) text += "\nOptions:\n";
  for (const OptionSpec &s : specs) {
    std::string left = "  ";
    // Four spaces stand in for "-o, " to keep the long names aligned.
    left += s.shortName ? std::string("-") + s.shortName + ", " : "    ";
    left += std::string("--") + s.name;
    if (s.value != nullptr) left += std::string(" ") + s.value;
    // Help texts start at column 30: "  -o, --output OUT.png" is 22 characters and gets 8 spaces.
    // A left part of 30 or more gets two spaces instead.
    if (left.size() < 30) left.resize(30, ' ');
    else left += "  ";
    text += left + s.help + "\n";
  }
  return text;
}

}  // namespace kohalf_tools
