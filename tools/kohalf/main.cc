// main.cc: the kohalf program: the module's jobs from the command line.
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>

#include "kohalf32.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/output_set.h"

namespace kohalf_tools {

// Starts the kohalf program and hands control to one of its commands. main answers help and
// version requests itself, then looks up the first argument in kCommands and returns what that
// command returns as the exit status. Fail gives back its status argument, so a caller can print a
// message and return in one statement.
int Fail(int status, const char *format, ...) {
  std::fputs("kohalf: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return status;
}

int RunSubcommand(const char *command, const char *usage, std::initializer_list<Subcommand> subcommands, int argc,
                  char **argv) {
  if (argc < 1) {
    std::fputs(usage, stderr);
    return kExitUsage;
  }
  const std::string sub = argv[0];
  if (sub == "--help" || sub == "-h" || sub == "help") {
    std::fputs(usage, stdout);
    return 0;
  }
  for (const Subcommand &s : subcommands) {
    if (sub == s.name) return s.run(argc - 1, argv + 1);
  }
  return Fail(kExitUsage, "%s: unknown subcommand '%s' (see kohalf %s --help)", command, sub.c_str(), command);
}

namespace {

struct Command {
  const char *name;
  const char *summary;
  int (*run)(int argc, char **argv);
  const char *doing;  // for "out of memory while ..."
};

const Command kCommands[] = {
    {"print", "print images (or the test chart): dot planes and a proof of the page", RunPrintCommand,
     "printing"},
    {"chart", "write the built-in test chart as a PNG", RunChartCommand, "writing the chart"},
    {"measure", "smoothness and tone of a job's halftoning: graininess through an eye model", RunMeasureCommand,
     "measuring"},
    {"preview", "apply the screen-preview adjustments to an image", RunPreviewCommand, "previewing"},
    {"profile", "color tables for a real printer: print the target, build a pack from its measurements",
     RunProfileCommand, "profiling"},
    {"resources", "build, check, list and dump resource packs", RunResourcesCommand, "working on resources"},
    {"translate", "translate an image through a color table into its ink channels", RunTranslateCommand,
     "translating"},
};

// The stream is a parameter because requested help goes to stdout, while a missing command sends
// the same text to stderr.
void PrintUsage(std::FILE *to) {
  std::fprintf(to,
               "Usage: kohalf COMMAND [ARGS...]\n\n"
               "The printer driver's image jobs: preview adjustments, color tables and\n"
               "halftoning. Every command takes --help.\n\nCommands:\n");
  for (const Command &c : kCommands) std::fprintf(to, "  %-12s%s\n", c.name, c.summary);
  std::fprintf(to, "\nOptions:\n  -h, --help    show this help\n  --version     show the version\n");
}

// The command, with an allocation failure anywhere in it (here or in a
// worker that passed it on) made one line and a failed run.
int RunGuarded(const Command &c, int argc, char **argv) {
  try {
    return c.run(argc, argv);
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  } catch (const std::system_error &) {
    // Starting a thread is the one place the tools meet one.
    return Fail(kExitFailure, "cannot start a thread while %s", c.doing);
  }
  return Fail(kExitFailure, "out of memory while %s", c.doing);
}

// Input files are mapped, not copied: a file cut short while it is read
// takes the pages it lost out of the mapping, and touching one raises
// SIGBUS. The run then ends as a failed run does, in one line, and leaves
// nothing of its outputs behind.
extern "C" void OnLostMapping(int) {
  static const char kMessage[] = "kohalf: an input file was cut short while it was being read\n";
  const ssize_t unused = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)unused;
  FailRunFromHandler();
}

}  // namespace
}  // namespace kohalf_tools

int main(int argc, char **argv) {
  using namespace kohalf_tools;
  struct sigaction lost = {};
  lost.sa_handler = OnLostMapping;
  sigemptyset(&lost.sa_mask);
  sigaction(SIGBUS, &lost, nullptr);
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const char *name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
      std::strcmp(name, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(name, "--version") == 0) {
    std::printf("kohalf %d.%d.%d\n", KOHALF32_VERSION_MAJOR, KOHALF32_VERSION_MINOR,
                KOHALF32_VERSION_PATCH);
    return 0;
  }
  for (const Command &c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return RunGuarded(c, argc - 2, argv + 2);
  }
  return Fail(kExitUsage, "unknown command '%s' (see kohalf --help)", name);
}
