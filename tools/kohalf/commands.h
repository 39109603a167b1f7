// commands.h: the commands of the kohalf program. Each takes the arguments
// after its name and returns the process exit status (0 success, 1 a
// failure of the job, 2 a usage error), printing its own messages.
#ifndef KOHALF_TOOLS_KOHALF_COMMANDS_H_
#define KOHALF_TOOLS_KOHALF_COMMANDS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kohalf_tools {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunChartCommand(int argc, char **argv);
int RunMeasureCommand(int argc, char **argv);
int RunPreviewCommand(int argc, char **argv);
int RunResourcesCommand(int argc, char **argv);
int RunTranslateCommand(int argc, char **argv);
int RunPrintCommand(int argc, char **argv);
int RunProfileCommand(int argc, char **argv);

// Prints "kohalf: MESSAGE" to stderr and returns `status`.
int Fail(int status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A command made of subcommands (`kohalf resources build ...`): runs the
// one argv[0] names with the arguments after it; with none, or an unknown
// one, prints `usage` or names it; --help prints `usage` to stdout.
struct Subcommand {
  const char *name;
  int (*run)(int argc, char **argv);
};
int RunSubcommand(const char *command, const char *usage, std::initializer_list<Subcommand> subcommands, int argc,
                  char **argv);

// One resource named on the command line as PACK:ID, or builtin:ID for the
// built-in set: true, with the pack and the identifier, when `name` has that
// form and no file of that whole name exists (so a plain file name with a
// colon in it keeps working).
bool SplitResourceName(const std::string &name, std::string *pack, int32_t *id);
// The bytes of resource `id` of `pack` ("builtin" or a pack file); false
// with a one-line message ("PACK: no resource ID (see kohalf resources
// list)") when it cannot be had.
bool LoadPackResource(const std::string &pack, int32_t id, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_COMMANDS_H_
