// adjustments.cc: shared options of the image commands.
#include "tools/kohalf/adjustments.h"

#include <cstdio>
#include <utility>

#include "tools/kohalf/commands.h"
#include "tools/kohalf/image_read.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/test_chart.h"

namespace kohalf_tools {

// Gives the image commands their common start: the color adjustment options, the loading of the
// picture and the parse-or-help prologue. ParseCommand fills a ParsedArgs from a command's option
// list, and ReadAdjustments and LoadImageOrChart then take their input from it. The names listed
// here must match the strings ReadAdjustments looks up, since a name that differs reads as absent
// and silently yields 0.
std::vector<OptionSpec> AdjustmentOptions() {
  return {
      {"brightness", "N", "brightness, -50..50 (0)"},
      {"contrast", "N", "contrast, -50..50 (0)"},
      {"saturation", "N", "saturation, -50..50 (0)"},
      {"red", "N", "red balance, -50..50 (0)"},
      {"green", "N", "green balance, -50..50 (0)"},
      {"blue", "N", "blue balance, -50..50 (0)"},
  };
}

std::vector<OptionSpec> WithAdjustments(std::vector<OptionSpec> before,
                                        const std::vector<OptionSpec> &after) {
  for (const OptionSpec &o : AdjustmentOptions()) before.push_back(o);
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

void ReadAdjustments(const ParsedArgs &args, DeviceRecord *device, std::string *error) {
  // A good value leaves *error alone and a later bad one replaces an earlier message, so the
  // caller passes an empty string and tests it after the call.
  device->brightness = args.Int("brightness", -50, 50, 0, error);
  device->contrast = args.Int("contrast", -50, 50, 0, error);
  device->saturation = args.Int("saturation", -50, 50, 0, error);
  device->redBalance = args.Int("red", -50, 50, 0, error);
  device->greenBalance = args.Int("green", -50, 50, 0, error);
  device->blueBalance = args.Int("blue", -50, 50, 0, error);
}

bool ReadPrintable(const std::string &path, const PrepareOptions &prepare, const ImageBudget &budget,
                   Image *image, std::string *error) {
  SourceImage source;
  if (!ReadSourceImage(path, budget, &source, error)) return false;
  return ToPrintable(std::move(source), prepare, path == kStandardInput ? "standard input" : path, image, error);
}

bool LoadImageOrChart(const ParsedArgs &args, const PrepareOptions &prepare, Image *image, std::string *error,
                      const ImageBudget &budget) {
  if (args.positional().empty()) {
    *image = DrawTestChart();
  } else if (!ReadPrintable(args.positional()[0], prepare, budget, image, error)) {
    return false;
  }
  *image = ToRgb(*image);
  return true;
}

bool ParseCommand(int argc, char **argv, const char *usage, const char *description,
                  const std::vector<OptionSpec> &options, ParsedArgs *args, int *exitStatus) {
  std::string error;
  // Parsing starts at index 0, so argv must begin with the command's first argument, not its name.
  if (!ParseArgs(argc, argv, 0, options, args, &error)) {
    *exitStatus = Fail(kExitUsage, "%s", error.c_str());
    return false;
  }
  // Help is looked at only once the whole line has parsed: `--help --bogus` ends as a usage error.
  if (args->Has("help")) {
    std::fputs(FormatHelp(usage, description, options).c_str(), stdout);
    *exitStatus = 0;
    return false;
  }
  return true;
}

}  // namespace kohalf_tools
