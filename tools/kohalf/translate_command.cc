// translate_command.cc: `kohalf translate`: an image through a color table
// resource to its ink channels, written as one gray picture per ink (darker
// where more ink is laid) and a proof that renders the inks as colors.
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
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/resgen/pack.h"

namespace kohalf_tools {
namespace {

// Gathers the option specs from the helpers that also read them back: RunTranslateCommand calls
// ReadAdjustments, ReadLimits and ReadPrepareOptions on the parsed result. Only table, output,
// force and help are this command's own, and it looks them up by these names.
std::vector<OptionSpec> Options() {
  std::vector<OptionSpec> after = PrepareOptionSpecs();
  for (const OptionSpec &o : LimitOptions()) after.push_back(o);
  after.push_back({"force", nullptr, "replace read-only output files"});
  after.push_back({"help", nullptr, "show this help", 'h'});
  return WithAdjustments(
      {{"table", "TABLE", "the color table resource (required): a file, or PACK:ID or builtin:ID\n"
                          "                              for resource ID of a pack or of the built-in set", 't'},
       {"output", "PREFIX", "write PREFIX.C.png, PREFIX.M.png, ... and PREFIX.proof.png (required)", 'o'}},
      after);
}

const std::vector<OptionSpec> kOptions = Options();

const char kDescription[] =
    "Translates IMAGE (PNG, JPEG, TIFF, PNM/PAM or WebP, found from the file's\n"
    "contents; - reads standard input), or the built-in test chart, through a color\n"
    "table resource into its ink amounts, as the color-management object does with\n"
    "the adjustments baked into the table.\n"
    "Writes one gray PNG per ink channel (black where the channel is full) and a\n"
    "proof of the inks. The pictures replace earlier ones only when all of them\n"
    "are written.";

// A selection table of one row that chooses resource 1 for the job below.
const char kSelection[] =
    "/ selection\r\nid halftone method code resX resY mode number\r\n"
    "1 0 M C 720 720 N 0\r\n/\r\nX M\r\n0 C\r\nN\r\nend\r\n";

// Indexed by channel number. The same names serve the list given to Check and the files written at
// the end, so the two agree.
const char *const kInkNames[4] = {"C", "M", "Y", "K"};

}  // namespace

// Runs in stages, each ending the command on failure: read options, load the table, load the image
// within its memory budget, check the output names, set up the color-management object, translate
// row by row into pictures held in memory, and finally write and commit them all.
int RunTranslateCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv, "kohalf translate [IMAGE] -t TABLE -o PREFIX [OPTIONS]", kDescription,
                    kOptions, &args, &exitStatus)) {
    return exitStatus;
  }
  std::string error;
  const auto tablePath = args.Get("table");
  const auto prefix = args.Get("output");
  if (!tablePath) return Fail(kExitUsage, "translate needs -t TABLE (a color table resource)");
  if (!prefix || prefix->empty()) return Fail(kExitUsage, "translate needs -o PREFIX");
  if (args.positional().size() > 1) return Fail(kExitUsage, "translate takes at most one IMAGE");

  DeviceRecord device{};
  // The three readers share one error string, tested once after the last of them.
  ReadAdjustments(args, &device, &error);
  const RunLimits limits = ReadLimits(args, &error);
  const PrepareOptions prepare = ReadPrepareOptions(args, &error);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());

  // A table file, or a table from a pack (PACK:ID, builtin:ID).
  std::vector<uint8_t> table;
  std::string tablePack;
  int32_t tableId = 0;
  // Decides between the two loaders below, and later which file is registered as an input: the
  // table itself or the pack it came from.
  const bool fromPack = SplitResourceName(*tablePath, &tablePack, &tableId);
  if (fromPack ? !LoadPackResource(tablePack, tableId, &table, &error)
               : !kohalf_resources::ReadFileBytes(*tablePath, kohalf_resources::kMaxColorTableBytes, "color table",
                                                  &table, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  // The table, the decoded image and its printable form while it is made,
  // that and its RGB copy, then the image,
  // one picture per ink channel (byte 75 of the table counts them) and the
  // proof.
  const uint64_t inkCount = table.size() > 75 && table[75] != 0 ? table[75] : 4;
  const uint64_t tableBytes = table.size();
  // The stages do not overlap, so the budget takes the largest and not the sum. With 3 channels
  // and 4 inks they need 6, 6 and 10 bytes a pixel, so 1000 by 1000 pixels count as 10000000 bytes
  // plus the table. With 4 channels and 1 ink they need 8, 7 and 7, and the first decides.
  const ImageBudget budget{limits, [inkCount, tableBytes](uint64_t width, uint64_t height, int channels) {
                             const uint64_t c = static_cast<uint64_t>(channels);
                             return tableBytes + width * height * std::max<uint64_t>({2 * c, c + 3, 6 + inkCount});
                           }};
  Image image;
  if (!LoadImageOrChart(args, prepare, &image, &error, budget)) return Fail(kExitFailure, "%s", error.c_str());

  // The pictures are one result: written aside, renamed into place together.
  const std::string stem = FileNameOf(*prefix);
  if (stem.empty()) return Fail(kExitUsage, "-o PREFIX needs a file name part, not only a folder");
  const bool force = args.Has("force");
  OutputSet outputs;
  if (!outputs.Begin(FolderOf(*prefix), false, *prefix + ".proof.png", &error)) return Fail(kExitFailure, "%s", error.c_str());
  if (!fromPack) outputs.AddInput(*tablePath);
  if (fromPack && tablePack != "builtin") outputs.AddInput(tablePack);
  for (const std::string &path : args.positional()) outputs.AddInput(path);
  std::vector<std::string> names{stem + ".proof.png"};
  // The object that knows the channel count does not exist yet, so all four ink names are listed,
  // even for a table with fewer channels.
  for (const char *ink : kInkNames) names.push_back(stem + "." + ink + ".png");
  // Checked before the translation, so that an output that cannot be replaced is reported before
  // the long work starts.
  if (!outputs.Check(names, force, &error)) return Fail(kExitFailure, "%s", error.c_str());

  HalftoneParams params{};
  params.method = 1;
  params.inputFormat = 1;  // R, G, B pixels
  params.colorInput = 1;
  // The 720 by 720 must agree with the row in kSelection; changing one without the other leaves
  // the job without its row.
  params.resolutionX = params.resolutionY = 720;
  void *cm = nullptr;
  int32_t next = -1;
  StatusCode status = CmNewThk(&device, nullptr, nullptr, nullptr, &params, nullptr, nullptr, &next, &cm);
  if (status == KOHALF_OK) {
    // The selection goes in before the color table because it is what names the table's resource.
    // The 1 taken off the size drops the string's closing zero byte.
    status = CmSetResourceSizedThk(cm, reinterpret_cast<const uint8_t *>(kSelection), sizeof kSelection - 1, &next);
  }
  if (status == KOHALF_OK) {
    status = CmSetResourceSizedThk(cm, table.data(), static_cast<uint32_t>(table.size()), &next);
    // Handled apart from the general failure below so that the message can name the user's table.
    if (status != KOHALF_OK) {
      (void)CmDeleteThk(cm);
      return Fail(kExitFailure, "%s: the color table was refused: %d (%s)", tablePath->c_str(), status,
                  KohalfStatusMeaning(status));
    }
  }
  if (status != KOHALF_OK) {
    // Creation may have failed without giving an object, so the pointer is tested before it is
    // deleted.
    if (cm != nullptr) (void)CmDeleteThk(cm);
    return Fail(kExitFailure, "the color-management object failed: %d (%s)", status, KohalfStatusMeaning(status));
  }
  const int channels = CmGetLutThk(cm)->channelCount;
  // Holds one row of interleaved ink amounts and is reused for every row; the planes and the proof
  // are kept whole.
  std::vector<uint8_t> inks(static_cast<size_t>(image.width) * channels);
  std::vector<Image> planes(channels, Image::Make(image.width, image.height, 1));
  Image proof = Image::Make(image.width, image.height, 3);
  ProofStyle style;
  std::string styleError;
  if (!DefaultProofStyle(720, 720, false, &style, &styleError)) return Fail(kExitFailure, "%s", styleError.c_str());
  // A failed row ends the loop after its pixels have been gone through, but nothing of it reaches
  // a file, because status is tested before any picture is written.
  for (int y = 0; y < image.height && status == KOHALF_OK; ++y) {
    status = CmTranslateColorsThk(cm, image.width, image.Row(y), inks.data(), 0, nullptr);
    for (int x = 0; x < image.width; ++x) {
      double coverage[4] = {0, 0, 0, 0};
      for (int k = 0; k < channels; ++k) {
        // Amounts lie pixel by pixel: with 4 channels, ink 1 of pixel 2 is at 2 * 4 + 1 = 9.
        const uint8_t amount = inks[static_cast<size_t>(x) * channels + k];
        // Turns an ink amount into a gray level: 255 becomes 0, black, 0 becomes 255, white, and
        // 64 becomes 191.
        planes[k].Row(y)[x] = static_cast<uint8_t>(255 - amount);
        // coverage has room for four inks, hence the bound; inks the table lacks keep their 0.
        if (k < 4) coverage[k] = amount / 255.0;
      }
      CompositeInks(style, coverage, 4, proof.Row(y) + 3 * x);
    }
  }
  (void)CmDeleteThk(cm);
  if (status != KOHALF_OK) {
    return Fail(kExitFailure, "translation failed: %d (%s)", status, KohalfStatusMeaning(status));
  }
  // Runs once more than there are channels, and the extra turn is the proof. That case is tested
  // first, so with 4 channels k = 4 gives the proof and not a file numbered 4.
  for (int k = 0; k <= channels; ++k) {
    const std::string ink = k == channels ? "proof" : k < 4 ? kInkNames[k] : std::to_string(k);
    const std::string name = stem + "." + ink + ".png";
    if (!WritePng(outputs.TempPath(name), k == channels ? proof : planes[k], &error)) {
      // WritePng was given the temporary path, so its message goes through InOutputTerms before
      // the user sees it.
      return Fail(kExitFailure, "%s", outputs.InOutputTerms(error).c_str());
    }
    outputs.Add(name);
  }
  // Reached only when every picture has been written and added, which keeps the set together.
  if (!outputs.Commit(force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

}  // namespace kohalf_tools
