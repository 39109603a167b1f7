// adjustments.h: the options every image command shares: the user's six
// color adjustments, and the parse-or-help prologue of a command.
#ifndef KOHALF_TOOLS_KOHALF_ADJUSTMENTS_H_
#define KOHALF_TOOLS_KOHALF_ADJUSTMENTS_H_

#include <string>
#include <vector>

#include "kohalf32.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/image_prepare.h"
#include "tools/kohalf/limits.h"

namespace kohalf_tools {

// --brightness, --contrast, --saturation, --red, --green, --blue (-50..50).
std::vector<OptionSpec> AdjustmentOptions();

// The options `before`, the adjustments, then `after`.
std::vector<OptionSpec> WithAdjustments(std::vector<OptionSpec> before,
                                        const std::vector<OptionSpec> &after);

// Reads the six adjustments into `device`; a value out of range sets *error.
void ReadAdjustments(const ParsedArgs &args, DeviceRecord *device, std::string *error);

// The command's one IMAGE (any format ReadSourceImage reads, made printable
// with `prepare`) as RGB, or the built-in test chart when none is given
// (`-`: standard input); false with a message naming the file, also for an
// image past `budget` and for one that stays CMYK inks.
bool LoadImageOrChart(const ParsedArgs &args, const PrepareOptions &prepare, Image *image, std::string *error,
                      const ImageBudget &budget = {});

// ReadSourceImage then ToPrintable: IMAGE at `path` as a gray (1 channel),
// RGB (3) or CMYK ink (4) Image.
bool ReadPrintable(const std::string &path, const PrepareOptions &prepare, const ImageBudget &budget,
                   Image *image, std::string *error);

// Parses a command's arguments. Returns true when the command should run;
// otherwise *exitStatus says how it ends (0 after --help, 2 after a message
// for a bad command line).
bool ParseCommand(int argc, char **argv, const char *usage, const char *description,
                  const std::vector<OptionSpec> &options, ParsedArgs *args, int *exitStatus);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_ADJUSTMENTS_H_
