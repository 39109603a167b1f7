// cli_args.h: the command-line conventions of the tools: `--name VALUE` or
// `--name=VALUE` options, bundled short ones (`-qj2`), positional
// arguments, `--help`, and one-line errors that name the bad input.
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

// Parses argv[first..argc). Short options may be bundled (`-qj2`, `-j4`);
// long ones take `--name VALUE` or `--name=VALUE`. Unknown options and
// missing values fail with a message. `-` alone is positional.
bool ParseArgs(int argc, char **argv, int first, const std::vector<OptionSpec> &specs,
               ParsedArgs *out, std::string *error);

// Help text of a command: usage line, description and the options.
std::string FormatHelp(const std::string &usage, const std::string &description,
                       const std::vector<OptionSpec> &specs);

// Whether `path`, an output that `command` writes as PNG, is named so: an
// extension of another image format (out.jpg, out.tif) fails with
// "out.jpg: preview writes PNG; name the output .png". Other names pass.
bool CheckPngOutputName(const std::string &path, const std::string &command, std::string *error);

// Parses a whole decimal integer (optional sign); false for anything else.
bool ParseInt(const std::string &text, int64_t *value);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_CLI_ARGS_H_
