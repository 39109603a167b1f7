// cli_args.cc: option parsing for the tools.
#include "tools/kohalf/cli_args.h"

#include <cerrno>
#include <cstdlib>

namespace kohalf_tools {

// Splits a command line into option values and positional arguments, guided by a table of
// OptionSpec. ParseArgs stores values as text under the long option name; ParsedArgs::Int converts
// them later through ParseInt and checks the range. FormatHelp prints the same table, so help and
// parsing share one source.
bool ParseInt(const std::string &text, int64_t *value) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The three tests catch overflow, text without digits, and trailing characters as in "12x".
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

std::optional<std::string> ParsedArgs::Get(const std::string &name) const {
  auto it = values_.find(name);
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
  // The range is tested in 64 bits before the cast; 4294967296 is refused here instead of wrapping
  // to 0.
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
    // The length test makes a lone "-" positional, and an empty argument too.
    if (arg.size() < 2 || arg[0] != '-') {
      out->positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      for (++i; i < argc; ++i) out->positional_.push_back(argv[i]);
      break;
    }
    const OptionSpec *option = nullptr;
    std::string value;
    bool haveValue = false;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      // The first '=' splits, so "--name=a=b" has the value "a=b".
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        haveValue = true;
      }
      for (const OptionSpec &s : specs) {
        if (name == s.name) option = &s;
      }
    } else if (arg.size() == 2) {
      for (const OptionSpec &s : specs) {
        // Short options are matched as exactly two characters; "-ofile" is reported as unknown.
        if (s.shortName == arg[1]) option = &s;
      }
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
      // A switch is stored with empty text so that Has finds it.
      out->values_[option->name] = "";
      continue;
    }
    if (!haveValue) {
      if (i + 1 >= argc) {
        *error = "option --" + std::string(option->name) + " needs a value " + option->value;
        return false;
      }
      // The next argument is taken even if it starts with a dash, which is what lets "--brightness
      // -50" work.
      value = argv[++i];
    }
    // A repeated option overwrites the earlier value.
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
    left += s.shortName ? std::string("-") + s.shortName + ", " : "    ";
    left += std::string("--") + s.name;
    if (s.value != nullptr) left += std::string(" ") + s.value;
    // Pads to column 30 so the help texts line up; a longer left part gets two spaces instead.
    if (left.size() < 30) left.resize(30, ' ');
    else left += "  ";
    text += left + s.help + "\n";
  }
  return text;
}

}  // namespace kohalf_tools
