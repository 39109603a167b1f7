// chart_command.cc: `kohalf chart`: the built-in test chart written as a
// PNG, the image print and preview use when given none.
#include <string>
#include <vector>

#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/output_set.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/test_chart.h"

namespace kohalf_tools {
namespace {

// Writes the built-in test chart to the one PNG file named by -o. The command line is checked
// first and ends with kExitUsage when wrong; failures from there on end with kExitFailure. The
// file goes through an OutputSet, whose calls run in a fixed order: Begin, Check, a write to
// TempPath, Add, then Commit.
const std::vector<OptionSpec> kOptions = {
    {"output", "OUT.png", "where to write the chart (required)", 'o'},
    {"force", nullptr, "replace a read-only output file"},
    {"help", nullptr, "show this help", 'h'},
};

const char kDescription[] =
    "Writes the built-in test chart, the image that print and preview use when\n"
    "given none, as an RGB PNG of 768 x 512 pixels.";

}  // namespace

int RunChartCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv, "kohalf chart -o OUT.png [OPTIONS]", kDescription, kOptions, &args, &exitStatus)) {
    return exitStatus;
  }
  if (!args.positional().empty()) {
    return Fail(kExitUsage, "chart takes no IMAGE ('%s'; see kohalf chart --help)", args.positional()[0].c_str());
  }
  std::string error;
  const auto output = args.Get("output");
  // `-o ""` gives a present but empty value, so both tests are needed.
  if (!output || output->empty()) return Fail(kExitUsage, "chart needs -o OUT.png");
  if (!CheckPngOutputName(*output, "chart", &error)) return Fail(kExitUsage, "%s", error.c_str());
  const std::string name = FileNameOf(*output);
  if (name.empty()) return Fail(kExitUsage, "-o OUT.png needs a file name, not only a folder");
  const bool force = args.Has("force");
  OutputSet outputs;
  if (!outputs.Begin(FolderOf(*output), false, *output, &error)) return Fail(kExitFailure, "%s", error.c_str());
  // Asked before the chart is drawn, so a refused output costs no work.
  if (!outputs.Check({name}, force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  if (!WritePng(outputs.TempPath(name), DrawTestChart(), &error)) {
    // WritePng was handed the temporary path, so its message passes through InOutputTerms before
    // the user sees it.
    return Fail(kExitFailure, "%s", outputs.InOutputTerms(error).c_str());
  }
  // Reached only after a complete write: a failed one returns above, before Add and Commit.
  outputs.Add(name);
  if (!outputs.Commit(force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

}  // namespace kohalf_tools
