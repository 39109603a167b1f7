// cli_args.h: the command-line conventions of the tools: `--name VALUE` or
// `--name=VALUE` options, positional arguments, `--help`, and one-line
// errors that name the bad input.
#ifndef KOHALF_TOOLS_KOHALF_CLI_ARGS_H_
#define KOHALF_TOOLS_KOHALF_CLI_ARGS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kohalf_tools {

// One option a command accepts.
struct OptionSpec {
  const char *name;     // without the leading dashes
  const char *value;    // placeholder shown in help, or nullptr for a switch
  const char *help;
  char shortName = 0;   // e.g. 'o' for -o
};

class ParsedArgs {
 public:
  bool Has(const std::string &name) const { return values_.count(name) != 0; }
  std::optional<std::string> Get(const std::string &name) const;
  const std::vector<std::string> &positional() const { return positional_; }

  // The integer value of option `name` within [low, high], `fallback` when
  // absent. On a bad value sets *error ("--brightness 60 is outside the
  // accepted range -50..50") and returns fallback.
  int32_t Int(const std::string &name, int32_t low, int32_t high, int32_t fallback,
              std::string *error) const;

  std::map<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

// Parses argv[first..argc). Unknown options and missing values fail with a
// message. `-` alone is positional.
bool ParseArgs(int argc, char **argv, int first, const std::vector<OptionSpec> &specs,
               ParsedArgs *out, std::string *error);

// Help text of a command: usage line, description and the options.
std::string FormatHelp(const std::string &usage, const std::string &description,
                       const std::vector<OptionSpec> &specs);

// Parses a whole decimal integer (optional sign); false for anything else.
bool ParseInt(const std::string &text, int64_t *value);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_CLI_ARGS_H_
