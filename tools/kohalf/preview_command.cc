// preview_command.cc: `kohalf preview`: an image (or the built-in chart)
// through a preview translator made from the adjustment flags.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kohalf32.h"
#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/limits.h"
#include "tools/kohalf/output_set.h"
#include "tools/kohalf/png_io.h"

namespace kohalf_tools {
namespace {

// Runs an image, or the test chart, through a preview translator one row at a time and writes the
// result as a PNG. The option table built here drives the parsing; the command then turns the
// parsed values into a device record, an option list and a sharpening setting, which together
// create the translator. Usage errors are collected and reported before any image is decoded. The
// output goes through an output set: a temporary file is written first and takes its final name
// only at the commit, so an early return before that leaves the existing output in place.
std::vector<OptionSpec> Options() {
  std::vector<OptionSpec> after = {
      {"gamma", "N", "gamma times 100, 100..300 (150)"},
      {"sharpen", "MODE", "sharpening, 0 none, 1 narrow, 2 wide, 3 strong (0)"},
      {"curves", "FILE", "768 bytes of red, green and blue curves used instead of the settings"},
      {"compare", nullptr, "write the original and the adjusted image side by side"},
      {"force", nullptr, "replace a read-only output file"}};
  for (const OptionSpec &o : PrepareOptionSpecs()) after.push_back(o);
  for (const OptionSpec &o : LimitOptions()) after.push_back(o);
  after.push_back({"help", nullptr, "show this help", 'h'});
  return WithAdjustments({{"output", "OUT.png", "where to write the adjusted image (required)", 'o'}}, after);
}

const std::vector<OptionSpec> kOptions = Options();

const char kDescription[] =
    "Applies the screen-preview adjustments to IMAGE (PNG, JPEG, TIFF, PNM/PAM or\n"
    "WebP, found from the file's contents; - reads it from standard input) or,\n"
    "without IMAGE, to the built-in test chart, and writes an RGB PNG.";

// Asks for one byte more than a valid file holds, so a file that is too long shows up as a count
// of 769 without its size being looked up first. A short file gives a smaller count, and both are
// refused.
bool ReadCurves(const std::string &path, std::vector<uint8_t> *curves, std::string *error) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  curves->assign(769, 0);
  const size_t got = std::fread(curves->data(), 1, 769, file);
  std::fclose(file);
  if (got != 768) {
    *error = path + ": a curves file holds exactly 768 bytes (red, green, blue), this one " +
             std::to_string(got) + (got == 769 ? " or more" : "");
    return false;
  }
  // Drops the extra probe byte, leaving exactly the three 256-byte curves.
  curves->resize(768);
  return true;
}

// Both images must have the same size and three channels, since each row is copied as width * 3
// bytes. The 8 columns between them keep the 255 fill: for a width of 100 the result is 208 wide
// and the right image starts at byte 324 of each row.
Image SideBySide(const Image &left, const Image &right) {
  Image both = Image::Make(left.width * 2 + 8, left.height, 3, 255);
  for (int y = 0; y < left.height; ++y) {
    std::memcpy(both.Row(y), left.Row(y), static_cast<size_t>(left.width) * 3);
    std::memcpy(both.Row(y) + (left.width + 8) * 3, right.Row(y), static_cast<size_t>(left.width) * 3);
  }
  return both;
}

}  // namespace

int RunPreviewCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv, "kohalf preview [IMAGE] -o OUT.png [OPTIONS]", kDescription, kOptions,
                    &args, &exitStatus)) {
    return exitStatus;
  }
  std::string error;
  if (args.positional().size() > 1) return Fail(kExitUsage, "preview takes at most one IMAGE");
  const auto output = args.Get("output");
  if (!output || output->empty()) return Fail(kExitUsage, "preview needs -o OUT.png");
  if (!CheckPngOutputName(*output, "preview", &error)) return Fail(kExitUsage, "%s", error.c_str());

  DeviceRecord device{};
  // The readers from here on share one error string, which is tested once after the last of them.
  ReadAdjustments(args, &device, &error);
  int32_t gamma = args.Int("gamma", 100, 300, 150, &error);
  PreviewExtra extra{args.Int("sharpen", 0, 3, 0, &error), nullptr};
  const RunLimits limits = ReadLimits(args, &error);
  const PrepareOptions prepare = ReadPrepareOptions(args, &error);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  // The decoded image and its printable form while it is made, that and
  // its RGB copy, then the adjusted image and the picture of both side by
  // side.
  const bool compare = args.Has("compare");
  // Bytes per pixel at the worst moment. An RGB image needs 6, or 12 with --compare: 3 for the
  // image, 3 for the adjusted copy and 6 for the joined picture. With four channels and no
  // --compare, the 2 * c term decides, giving 8.
  const ImageBudget budget{limits, [compare](uint64_t width, uint64_t height, int channels) {
                             const uint64_t c = static_cast<uint64_t>(channels);
                             return width * height * std::max<uint64_t>({2 * c, c + 3, compare ? 12u : 6u});
                           }};

  std::vector<uint8_t> curves;
  if (auto path = args.Get("curves")) {
    if (!ReadCurves(*path, &curves, &error)) return Fail(kExitFailure, "%s", error.c_str());
  }
  // Options: gamma always, previewCurves when given.
  struct {
    // The second entry must directly follow the list, because a count of 2 makes the list run on
    // into it. The entries hold the addresses of gamma and the curve bytes, so neither may move or
    // go away while the list is in use.
    OptionList list;
    OptionEntry second;
  } options{{1, {{1, &gamma}}}, {256, curves.data()}};
  if (!curves.empty()) options.list.count = 2;
  device.options = &options.list;

  Image image;
  if (!LoadImageOrChart(args, prepare, &image, &error, budget)) return Fail(kExitFailure, "%s", error.c_str());

  // Written aside and renamed into place, so an interrupted run leaves
  // nothing behind; never over an input or (without --force) a read-only file.
  const std::string name = FileNameOf(*output);
  if (name.empty()) return Fail(kExitUsage, "-o OUT.png needs a file name, not only a folder");
  const bool force = args.Has("force");
  OutputSet outputs;
  if (!outputs.Begin(FolderOf(*output), false, *output, &error)) return Fail(kExitFailure, "%s", error.c_str());
  for (const std::string &path : args.positional()) outputs.AddInput(path);
  if (auto path = args.Get("curves")) outputs.AddInput(*path);
  if (!outputs.Check({name}, force, &error)) return Fail(kExitFailure, "%s", error.c_str());

  void *translator = nullptr;
  StatusCode status = PreviewNewThk(&device, nullptr, nullptr, device.options, &extra, nullptr, 1,
                                    &translator);
  if (status != KOHALF_OK) {
    // A refused creation may still have set the handle, so it is released here too.
    if (translator != nullptr) (void)PreviewDeleteThk(translator);
    return Fail(kExitFailure, "the preview translator refused the settings: %d (%s)", status,
                KohalfStatusMeaning(status));
  }
  Image adjusted = Image::Make(image.width, image.height, 3);
  // Stops at the first row that fails; the status is examined only after the translator is
  // deleted, so both outcomes release it.
  for (int y = 0; y < image.height && status == KOHALF_OK; ++y) {
    status = PreviewTranslateColorsThk(translator, static_cast<uint32_t>(image.width), image.Row(y),
                                       adjusted.Row(y), 0, nullptr);
  }
  (void)PreviewDeleteThk(translator);
  if (status != KOHALF_OK) {
    return Fail(kExitFailure, "translation failed: %d (%s)", status, KohalfStatusMeaning(status));
  }
  if (args.Has("compare")) adjusted = SideBySide(image, adjusted);
  if (!WritePng(outputs.TempPath(name), adjusted, &error)) {
    return Fail(kExitFailure, "%s", outputs.InOutputTerms(error).c_str());
  }
  outputs.Add(name);
  if (!outputs.Commit(force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

}  // namespace kohalf_tools
