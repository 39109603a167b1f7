// profile_command.cc: `kohalf profile target|measure|build`: color tables
// for a real printer, made the way the built-in ones are made through the
// printer model: the characterization target printed through the job,
// measured (on paper with an instrument, or through the model), the
// measured forward model inverted into the job's normal and enhanced
// tables, then the closed loop through the job's color path and the
// black-only gray curve, each a chart printed, measured and built on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kohalf32.h"
#include "tools/color/printer_model.h"
#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/paper.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/print_jobs.h"
#include "tools/kohalf/progress.h"
#include "tools/profile/cgats.h"
#include "tools/profile/profile.h"
#include "tools/resgen/pack.h"
#include "tools/resgen/resource_checks.h"

namespace kohalf_tools {
namespace {

using kohalf_resources::Pack;
using kohalf_resources::Resource;
using kohalf_resources::ResourceKind;

// Prints, measures and builds on the color charts from which a printer's color tables are made.
// Each subcommand parses its options, settles the job, loads a resource pack and picks one of
// three charts: ink patches, the nodes of a color table, or a gray ramp. The target command prints
// the chart into plane pictures and lists its patches, the measure command writes simulated
// readings of the same chart, and the build command turns readings into a new pack. The helpers
// they share ask the color module which table a job uses, and a node or gray pass must start from
// the pack whose table was printed.
const char kUsage[] =
    "Usage: kohalf profile SUBCOMMAND [ARGS...]\n\n"
    "Color tables for a real printer, made the way the built-in tables are made\n"
    "through the printer model. Every subcommand takes --help.\n\n"
    "Subcommands:\n"
    "  target -o TARGET.png [--nodes|--gray]     a chart to print: the characterization target,\n"
    "                                            a table's nodes, or the black-only gray ramp\n"
    "  measure -o MEASURED.ti3 [--nodes|--gray]  the same chart measured through the printer model\n"
    "  build TARGET.ti3 -o PACK [--nodes NODES.ti3|--gray GRAY.ti3]\n"
    "                                            a pack with the job's tables made from measurements\n"
    "Each takes --engine diffusion|screen|matrix and --resolution XxY for the job.\n";

// The three specs below are shared by the subcommands so that their help and parsing agree. A null
// second member marks an option that takes no value: --nodes is such a flag for target and
// measure, while build declares it with a file name.
const OptionSpec kEngine{"engine", "NAME", "diffusion (default), screen or matrix"};
const OptionSpec kResolution{"resolution", "XxY", "360x360, 720x720 (default), 1440x720, 720x360 or 360x720"};
const OptionSpec kHelp{"help", nullptr, "show this help", 'h'};

// Files larger than this are refused before they are read.
constexpr uintmax_t kMaxInputBytes = uintmax_t{64} << 20;

// The target's page: margins and the gap between patches, in millimetres.
constexpr double kMarginMm = 8;
// The gap enters the pitch of the grid in LayOut but not the patches' own edges, so it stays bare
// paper between neighbors.
constexpr double kGapMm = 1;
// The largest page the target is printed on, in dots (an A3 page at
// 1440x720 has 200 million).
constexpr int64_t kMaxPageDots = 400'000'000;
constexpr int kProofPageWidth = 600;  // pixels of one page in the picture

struct JobChoice {
  // The engine and resolution are kept as text, defaults filled in, because messages, descriptors
  // and the module request quote or reuse them; the job beside them holds the parsed form.
  std::string engine, resolution;
  kohalf_profile::Job job;
};

bool ReadJob(const ParsedArgs &args, JobChoice *choice, std::string *error) {
  choice->engine = args.Get("engine").value_or("diffusion");
  choice->resolution = args.Get("resolution").value_or("720x720");
  int rx = 0, ry = 0;
  // The resolution is parsed first because MakeJob needs both numbers. Each failure leaves its
  // message in *error, and the callers report it as a usage error.
  if (!ParseResolution(choice->resolution, &rx, &ry, error)) return false;
  if (!kohalf_profile::MakeJob(choice->engine, rx, ry, &choice->job)) {
    *error = "--engine '" + choice->engine + "' is not known (diffusion, screen, matrix)";
    return false;
  }
  return true;
}

// A real-valued option within [low, high], `fallback` when absent.
double Real(const ParsedArgs &args, const std::string &name, double low, double high, double fallback,
            std::string *error) {
  const auto text = args.Get(name);
  if (!text) return fallback;
  double v = 0;
  // A bad value sets *error and returns the fallback instead of stopping, so a caller can read
  // several options in a row and test *error once afterwards. A good value never clears an earlier
  // message, and with two bad ones the later message is the one reported.
  if (!kohalf_profile::ParseCgatsNumber(*text, &v) || v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, "%g..%g", low, high);
    *error = "--" + name + " '" + *text + "' is not a number in " + range;
    return fallback;
  }
  return v;
}

// A false return means that the command is over, not that it failed: *status is 0 after --help and
// the usage code after a parsing error. The caller returns *status in both cases.
bool ParseOrFail(int argc, char **argv, const char *usage, const char *description,
                 const std::vector<OptionSpec> &specs, ParsedArgs *args, int *status) {
  std::string error;
  if (!ParseArgs(argc, argv, 0, specs, args, &error)) {
    *status = Fail(kExitUsage, "profile: %s", error.c_str());
    return false;
  }
  // Help is looked at only once the whole command line has parsed, and before a subcommand asks
  // for its required options, so --help works without -o.
  if (args->Has("help")) {
    std::fputs(FormatHelp(usage, description, specs).c_str(), stdout);
    *status = 0;
    return false;
  }
  return true;
}

// A pack file is size-checked before it is read; the built-in one when
// `path` is absent.
bool LoadSizedResources(const std::optional<std::string> &path, ResourceSource *source, std::string *error) {
  if (path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(*path, ec);
    // When the size cannot be had, the check is passed over and LoadResources is left to open the
    // file and report what is wrong with it.
    if (!ec && size > kMaxInputBytes) {
      *error = *path + ": " + std::to_string(size) + " bytes, larger than a resource pack may be (64 MiB)";
      return false;
    }
  }
  return LoadResources(path, source, error);
}

bool WriteText(const std::string &path, const std::string &text, std::string *error) {
  // The text goes out by its length rather than up to a zero byte, which is why RunBuild can send
  // a binary pack through here as well.
  return WriteFileAtomically(
      path,
      [&](std::FILE *file, std::string *e) {
        if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return true;
        *e = path + ": cannot write";
        return false;
      },
      error);
}

std::string Mm(double mm) {
  char text[32];
  // Two decimals are the precision of each length in the messages and in the patch list, so 6
  // becomes 6.00.
  std::snprintf(text, sizeof text, "%.2f", mm);
  return text;
}

// ---- target ----------------------------------------------------------------

// Patches in rows on each page, left to right and top to bottom, pages in
// turn, in the target's order.
struct Layout {
  int pageWidth = 0, pageHeight = 0;  // dots
  int columns = 0, rows = 0, pages = 0;
  std::vector<int> x0, x1, y0, y1;    // each column's and row's first and past-the-end dot
  // This is the step from one page to the next in the patch order: page p, counted from 0, starts
  // at patch p * perPage(). It is zero until LayOut has filled the layout.
  int perPage() const { return columns * rows; }
};

bool LayOut(const PaperSize &paper, double patchMm, int rx, int ry, int count, Layout *layout, std::string *error) {
  Layout l;
  l.pageWidth = MmToDots(paper.widthMm, rx);
  l.pageHeight = MmToDots(paper.heightMm, ry);
  const double pitch = patchMm + kGapMm;
  // N patches need only N - 1 gaps, so one gap is added to the usable width before dividing by the
  // pitch. On paper 210 by 297 mm with 6 mm patches the pitch is 7: (210 - 16 + 1) / 7 gives 27
  // columns and (297 - 16 + 1) / 7 gives 40 rows, 1080 patches a page.
  l.columns = static_cast<int>((paper.widthMm - 2 * kMarginMm + kGapMm) / pitch);
  l.rows = static_cast<int>((paper.heightMm - 2 * kMarginMm + kGapMm) / pitch);
  // Refusing an empty grid here also keeps perPage() above zero for the division that counts the
  // pages.
  if (l.columns < 1 || l.rows < 1) {
    *error = "--patch " + Mm(patchMm) + ": no patch fits on " + paper.name + " paper within margins of " +
             Mm(kMarginMm) + " mm";
    return false;
  }
  // The product is taken in 64 bits because width times height in dots can exceed an int. The test
  // comes before the edges are computed, and both limits are met by the time a page's planes are
  // allocated.
  if (static_cast<int64_t>(l.pageWidth) * l.pageHeight > kMaxPageDots || l.pageWidth > 65535) {
    *error = "--paper " + paper.name + " makes pages of " + std::to_string(l.pageWidth) + " by " +
             std::to_string(l.pageHeight) + " dots at " + std::to_string(rx) + "x" + std::to_string(ry) +
             "; the target is printed on pages of at most 400 million dots and 65535 a row";
    return false;
  }
  for (int c = 0; c < l.columns; ++c) {
    // Each edge is converted from its own distance to the paper's edge instead of adding up a
    // rounded pitch, so the rounding does not build up across the page. The end is past the last
    // dot, as the loops that paint the patches expect.
    l.x0.push_back(MmToDots(kMarginMm + c * pitch, rx));
    l.x1.push_back(MmToDots(kMarginMm + c * pitch + patchMm, rx));
  }
  for (int r = 0; r < l.rows; ++r) {
    l.y0.push_back(MmToDots(kMarginMm + r * pitch, ry));
    l.y1.push_back(MmToDots(kMarginMm + r * pitch + patchMm, ry));
  }
  // The division rounds up so that a partly filled page counts: 6561 patches at 1080 a page make
  // (6561 + 1079) / 1080 = 7 pages, the last holding 81.
  l.pages = (count + l.perPage() - 1) / l.perPage();
  *layout = std::move(l);
  return true;
}

// Pages of the picture side by side, four to a row, on gray.
Image Sheet(const std::vector<Image> &pages) {
  // Seven pages give 4 across and (7 + 3) / 4 = 2 down. The list must not be empty, since the row
  // count divides by the number across.
  const int across = std::min<int>(4, static_cast<int>(pages.size()));
  const int down = (static_cast<int>(pages.size()) + across - 1) / across;
  int cellW = 0, cellH = 0;
  for (const Image &p : pages) {
    // Cells take the largest width and height among the pages, so a page of any size in the list
    // fits its cell, set at the cell's top left corner.
    cellW = std::max(cellW, p.width);
    cellH = std::max(cellH, p.height);
  }
  const int gap = 16;
  Image sheet = Image::Make(across * cellW + (across - 1) * gap, down * cellH + (down - 1) * gap, 3, 200);
  for (size_t i = 0; i < pages.size(); ++i) {
    const Image &p = pages[i];
    // Page index 5 lands in column 5 % 4 = 1 and row 5 / 4 = 1, each offset counting one gap per
    // cell passed.
    const int x0 = static_cast<int>(i % across) * (cellW + gap), y0 = static_cast<int>(i / across) * (cellH + gap);
    // Rows are copied as three bytes a pixel, so the pages have to be RGB like the sheet.
    for (int y = 0; y < p.height; ++y) std::memcpy(sheet.Row(y0 + y) + 3 * x0, p.Row(y), 3 * static_cast<size_t>(p.width));
  }
  return sheet;
}

std::string StemOf(const std::string &path) {
  // Only a lower-case .png ending is taken off, and a name that is nothing but the ending is kept
  // whole. From chart.png come chart.C.png and chart.ti1, while chart.PNG would give
  // chart.PNG.ti1.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return path.substr(0, path.size() - 4);
  return path;
}

// The identifier of the color table the module picks for the job in one
// mode: a color object made for it answers it after the selection table.
bool TableIdOf(const JobChoice &choice, bool enhanced, const ResourceLookup &lookup, int32_t *table,
               std::string *error) {
  // The request leaves gray at its default, so the answer is the color job's table even when the
  // caller goes on to the gray ramp: the gray curve is kept in that same table.
  JobRequest request;
  request.engine = choice.engine;
  request.variant = choice.job.variant;
  request.enhanced = enhanced;
  request.resolutionX = choice.job.resolutionX;
  request.resolutionY = choice.job.resolutionY;
  PrintSettings settings;
  if (!MakeJobSettings(request, &settings, error)) return false;
  // The object is made only to be asked for an identifier and no page passes through it, so a
  // fixed pixel count stands here where a print sets one for its page.
  settings.params.maxPixels = 1024;
  void *cm = nullptr;
  int32_t id = -1;
  const char *mode = enhanced ? "enhanced" : "normal";
  // The identifier is answered in two steps. Creating the object puts the selection table's
  // identifier in id; feeding it that table then replaces id with the color table's.
  StatusCode s = CmNewThk(&settings.device, nullptr, nullptr, nullptr, &settings.params, nullptr, nullptr, &id, &cm);
  if (s != KOHALF_OK) {
    *error = std::string("the color object of the ") + mode + " mode: CmNewThk returned " + std::to_string(s) +
             " (" + KohalfStatusMeaning(s) + ")";
    return false;
  }
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  // The first answer is kept apart because the next module call overwrites id, and the message
  // below still has to name the selection table.
  const int32_t selection = id;
  if (!lookup(selection, &data, &size)) {
    (void)CmDeleteThk(cm);
    *error = "the pack has no selection table (resource " + std::to_string(selection) + ")";
    return false;
  }
  // The object is deleted right after this call, before the status is looked at, so success and
  // failure release it alike.
  s = CmSetResourceSizedThk(cm, data, size, &id);
  (void)CmDeleteThk(cm);
  // An OK status alone is not enough: a negative id means that no table follows for this job and
  // mode.
  if (s != KOHALF_OK || id < 0) {
    *error = "the selection table has no " + std::string(mode) + "-mode color table for " + choice.engine + " " +
             choice.resolution + " (" + KohalfStatusMeaning(s) + ")";
    return false;
  }
  *table = id;
  return true;
}

// The job's table in a pack: its identifier (asked of the module) and
// bytes.
bool JobTable(const JobChoice &choice, bool enhanced, const ResourceSource &source, const std::string &packName,
              int32_t *id, const Resource **table, std::string *error) {
  // On success *table points at the resource inside the source's own pack, so that pack has to
  // outlive its use. On failure the message gets the pack's name in front.
  if (!TableIdOf(choice, enhanced, source.lookup, id, error)) {
    *error = packName + ": " + *error;
    return false;
  }
  *table = source.pack.Find(*id);
  // The size test lets callers read byte 72, the number of grid points along one axis, without a
  // check of their own.
  if (*table == nullptr || (*table)->kind != ResourceKind::kColorTable || (*table)->bytes.size() < 76) {
    *error = packName + ": resource " + std::to_string(*id) + " is not a color table";
    return false;
  }
  return true;
}

std::string PackName(const ParsedArgs &args) { return args.Get("resources").value_or("built-in resource pack"); }

// The pack with the job's normal-mode table printing black-only jobs
// through a curve of black rising evenly: what the gray ramp is printed
// with.
bool EvenCurvePack(const ResourceSource &source, int32_t table, ResourceSource *out, std::string *error) {
  // The changes are made to a copy of the resources, so the source pack stays as it was loaded and
  // only *out prints with the even curve.
  std::vector<Resource> resources = source.pack.resources();
  for (Resource &r : resources) {
    if (r.id != table) continue;
    // The table is taken apart into its inks, only the gray curve is replaced, and the inks are
    // put back into the same resource. An identifier that matches nothing would leave the pack
    // unchanged without an error; the callers pass one that JobTable has just found.
    kohalf_profile::TableInks inks;
    if (!kohalf_profile::TableInksOf(r.bytes, &inks, error)) return false;
    kohalf_profile::EvenGrayCurve(r.bytes[72], &inks);
    if (!kohalf_profile::FillColorTable(inks, &r.bytes, error)) return false;
  }
  std::vector<uint8_t> bytes;
  // The changed resources are written out as a pack and parsed back, which gives *out a pack
  // object of its own.
  if (!kohalf_resources::WritePack(std::move(resources), &bytes, error) || !Pack::Parse(bytes, &out->pack, error)) {
    return false;
  }
  // The lookup holds the address of the pack inside *out, so *out must stay where it is for as
  // long as the lookup is used.
  const Pack *pack = &out->pack;
  out->lookup = [pack](int32_t id, const uint8_t **data, uint32_t *size) { return pack->Lookup(id, data, size); };
  return true;
}

// The chart a subcommand works on, from --nodes and --gray.
enum class ChartKind { kTarget, kNodes, kGray };
bool ReadChartKind(const ParsedArgs &args, const JobChoice &choice, ChartKind *kind, std::string *error) {
  // Has answers for flags and for options with a value alike, so this one check serves the flags
  // of target and measure and the file names of build.
  if (args.Has("nodes") && args.Has("gray")) {
    *error = "--nodes and --gray are two charts: give one";
    return false;
  }
  // The gray chart is refused for a job without a gray curve, since its readings could not be put
  // to use in any table.
  if (args.Has("gray") && !kohalf_profile::HasGrayCurve(choice.job)) {
    *error = "--gray: the matrix engine's black-only jobs print the levels as they come, through no gray curve";
    return false;
  }
  *kind = args.Has("nodes") ? ChartKind::kNodes : args.Has("gray") ? ChartKind::kGray : ChartKind::kTarget;
  return true;
}

// What a chart prints: `count` patches, each given by its source bytes
// (ink amounts; 0 and red, green, blue through the table; or one gray
// level), and listed by its device values.
struct Chart {
  // Patches are numbered from 0 to count - 1 in printing order, running on from page to page; the
  // listing shows them from 1.
  int count = 0;
  kohalf_profile::PatchInput input = kohalf_profile::PatchInput::kInks;
  // The number of bytes this writes follows from input: one for a gray level, four for the other
  // two kinds. The painting loop picks its stride in the same way.
  std::function<void(int p, uint8_t px[4])> pixel;
  std::vector<std::string> fields;                       // CMYK_C ... or RGB_R ...
  // The strings have to come in the order of fields, because a patch's listing is put together by
  // position.
  std::function<std::vector<std::string>(int p)> values;  // in percent
  // The first names the chart in messages and in the descriptor; the second is the value written
  // for COLOR_REP.
  std::string what, colorRep;
};

int RunTarget(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"output", "TARGET.png", "the picture of the target; the planes and TARGET.ti1 go beside it (required)", 'o'},
      kEngine,
      kResolution,
      {"nodes", nullptr, "print the nodes of the job's color table in PACK instead (a closed-loop pass)"},
      {"gray", nullptr, "print the black-only gray ramp instead (the gray curve's pass)"},
      {"patch", "MM", "side of a patch in millimetres, 6..50 (6)"},
      {"paper", "SIZE", "A4 (default), A3, A5, A6, B5, Letter, Legal, 4x6 or WxH millimetres"},
      {"resources", "PACK", "resource pack to print with instead of the built-in one"},
      {"quiet", nullptr, "no progress bar", 'q'},
      kHelp};
  const char kDescription[] =
      "Prints the characterization target (6561 patches: nine levels 0, 32, 64 ... 224,\n"
      "255 of each ink, every combination) through the job, the patches' ink amounts\n"
      "going straight into the band calls as the table builder prints them. Writes\n"
      "the dot planes to send to the printer, TARGET.C.png, .M, .Y and .K (black where\n"
      "a dot falls; TARGET-1.C.png ... when the target takes more than one page),\n"
      "TARGET.png, a picture of the pages through the printer model, and TARGET.ti1,\n"
      "the patches as CGATS text: SAMPLE_ID, CMYK_C .. CMYK_K in percent, and PAGE,\n"
      "X_MM and Y_MM, where the patch's center lies on its page (from the top left\n"
      "corner). Patches are laid out in rows, 1 mm apart, 8 mm from the edges.\n\n"
      "With --nodes the chart is every node of the job's normal-mode color table in\n"
      "PACK (a pack `profile build` wrote), each node's color printed through the\n"
      "table as a picture would be; TARGET.ti1 lists RGB_R, RGB_G, RGB_B in percent.\n"
      "Measured, it takes `profile build --nodes` one closed-loop pass further. With\n"
      "--gray it is the black-only job's gray ramp (black 0, 8, 16 ... 248, 255),\n"
      "printed through a curve of black rising evenly; TARGET.K.png and CMYK_K alone.\n"
      "Measured, `profile build --gray` makes the gray curve from it.";
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, "kohalf profile target -o TARGET.png [OPTIONS]", kDescription, specs, &args,
                   &status)) {
    return status;
  }
  if (!args.positional().empty()) return Fail(kExitUsage, "profile target: takes no positional arguments");
  const auto output = args.Get("output");
  if (!output || output->empty()) return Fail(kExitUsage, "profile target needs -o TARGET.png");
  std::string error;
  JobChoice choice;
  if (!ReadJob(args, &choice, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // Real leaves error empty when the value is good, so the paper is parsed only if the patch size
  // was accepted and the first message is not overwritten.
  const double patchMm = Real(args, "patch", 6, 50, 6, &error);
  PaperSize paper;
  if (error.empty()) ParsePaper(args.Get("paper").value_or("A4"), &paper, &error);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  const kohalf_profile::Job &job = choice.job;
  ResourceSource source;
  if (!LoadSizedResources(args.Get("resources"), &source, &error)) return Fail(kExitFailure, "%s", error.c_str());

  ChartKind kind = ChartKind::kTarget;
  if (!ReadChartKind(args, choice, &kind, &error)) return Fail(kExitUsage, "%s", error.c_str());
  Chart chart;
  // This stays empty unless the gray ramp is printed. It is declared out here because its lookup
  // is used until the last page is done.
  ResourceSource evenSource;
  if (kind == ChartKind::kGray) {
    int32_t id = -1;
    const Resource *table = nullptr;
    // The ramp needs the normal-mode table's identifier first, since that is the table in which
    // EvenCurvePack swaps the gray curve.
    if (!JobTable(choice, false, source, PackName(args), &id, &table, &error) ||
        !EvenCurvePack(source, id, &evenSource, &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
    chart.count = kohalf_profile::kGrayRampSteps;
    chart.input = kohalf_profile::PatchInput::kGray;
    // The job takes a gray level, where 255 is paper, while the ramp counts black, so the level is
    // the complement: black 8 is sent as 247 and full black as 0. The listing below gives the
    // black amount itself.
    chart.pixel = [](int p, uint8_t px[4]) { px[0] = static_cast<uint8_t>(255 - kohalf_profile::GrayRampBlack(p)); };
    chart.fields = {"CMYK_K"};
    chart.values = [](int p) {
      return std::vector<std::string>{kohalf_profile::InkPercent(static_cast<uint8_t>(kohalf_profile::GrayRampBlack(p)))};
    };
    chart.what = "the gray ramp";
    chart.colorRep = "K";
  } else if (kind == ChartKind::kNodes) {
    int32_t id = -1;
    const Resource *table = nullptr;
    if (!JobTable(choice, false, source, PackName(args), &id, &table, &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
    // The grid size is copied into the pixel function by value. A grid of n points an axis gives n
    // * n * n patches, for instance 729 for n = 9.
    const int n = table->bytes[72];
    chart.count = n * n * n;
    chart.input = kohalf_profile::PatchInput::kRgb;
    // The patch number is read as three digits in base n, with blue changing fastest. With n = 9,
    // patch 100 is red 100 / 81 = 1, green 100 / 9 % 9 = 2 and blue 100 % 9 = 1. The readings are
    // matched to the nodes later, so this order is part of the chart.
    chart.pixel = [n](int p, uint8_t px[4]) {
      px[0] = 0;
      px[1] = kohalf_profile::NodeLevel(p / (n * n), n);
      px[2] = kohalf_profile::NodeLevel(p / n % n, n);
      px[3] = kohalf_profile::NodeLevel(p % n, n);
    };
    chart.fields = {"RGB_R", "RGB_G", "RGB_B"};
    // The chart is captured by reference so that the listing comes from the same function that
    // paints the patches. It therefore must not be copied or moved away while this function is in
    // use.
    chart.values = [&chart](int p) {
      uint8_t px[4];
      chart.pixel(p, px);
      return std::vector<std::string>{kohalf_profile::InkPercent(px[1]), kohalf_profile::InkPercent(px[2]),
                                      kohalf_profile::InkPercent(px[3])};
    };
    chart.what = "the nodes of color table " + std::to_string(id);
    chart.colorRep = "RGB";
  } else {
    chart.count = kohalf_profile::kTargetPatches;
    // The kind of input is not set here because a Chart starts out as kInks: the four bytes are
    // ink amounts and go past the color table.
    chart.pixel = [](int p, uint8_t px[4]) { kohalf_profile::TargetPatch(p, px); };
    chart.fields = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    chart.values = [](int p) {
      uint8_t ink[4];
      kohalf_profile::TargetPatch(p, ink);
      std::vector<std::string> v;
      for (uint8_t a : ink) v.push_back(kohalf_profile::InkPercent(a));
      return v;
    };
    chart.what = "the characterization target";
    chart.colorRep = "CMYK";
  }
  Layout layout;
  if (!LayOut(paper, patchMm, job.resolutionX, job.resolutionY, chart.count, &layout, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  ProofStyle style;
  // The proof style is settled before anything is printed, so a resolution without one ends the
  // command with no files to remove.
  if (!DefaultProofStyle(job.resolutionX, job.resolutionY, false, &style, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }

  const std::string stem = StemOf(*output);
  std::vector<std::string> written;
  // Every file finished so far is listed in written, and a failure at any later step removes them
  // all, so no partial set of planes is left behind.
  auto failed = [&](const std::string &message) {
    for (const std::string &path : written) std::remove(path.c_str());
    return Fail(kExitFailure, "%s", message.c_str());
  };
  // The bar counts page rows, and the row callback and the step after each page together advance
  // it by exactly one page height.
  Progress progress("printing " + chart.what, static_cast<int64_t>(layout.pages) * layout.pageHeight,
                    args.Has("quiet"));
  std::vector<Image> pictures;
  const int perPage = layout.perPage();
  // Bare paper: no ink, or white (through the table or the gray curve).
  const bool inks = chart.input == kohalf_profile::PatchInput::kInks;
  // Besides paper white, the gray case sets the pixel size, the number of planes and which pack is
  // printed with.
  const bool gray = chart.input == kohalf_profile::PatchInput::kGray;
  const uint8_t paperPixel[4] = {gray ? uint8_t{255} : uint8_t{0}, inks ? uint8_t{0} : uint8_t{255},
                                 inks ? uint8_t{0} : uint8_t{255}, inks ? uint8_t{0} : uint8_t{255}};
  const size_t stride = gray ? 1 : 4;
  const int planeCount = gray ? 1 : 4;
  const ResourceLookup &lookup = gray ? evenSource.lookup : source.lookup;
  for (int page = 0; page < layout.pages; ++page) {
    const int first = page * perPage;
    // The last page holds what remains, so count may be smaller than a full page; the painting
    // loop uses it to stop inside a row of patches.
    const int count = std::min(perPage, chart.count - first);
    DotPlanes planes = DotPlanes::Make(layout.pageWidth, layout.pageHeight, planeCount);
    int row = -1;  // the patch row that source rows last held
    // Makes one source row. It repaints only when the row of patches changes and otherwise returns
    // with out untouched, so it depends on rows being asked for from the top down and on out still
    // holding the row before.
    auto pixels = [&](int y, uint8_t *out) {
      int r = 0;
      while (r < layout.rows && y >= layout.y1[r]) ++r;
      const bool inside = r < layout.rows && y >= layout.y0[r];
      const int now = inside ? r : -1;
      // The test for y > 0 is needed because row starts at -1, the same value that marks a margin
      // or gap: without it the first row of the page would count as already painted.
      if (y > 0 && now == row) return;  // the row before holds the same patches
      row = now;
      // The whole row is set to bare paper first, so margins, gaps and the places after the last
      // patch need no code of their own.
      for (int x = 0; x < layout.pageWidth; ++x) std::memcpy(&out[stride * x], paperPixel, stride);
      if (!inside) return;
      for (int c = 0; c < layout.columns && r * layout.columns + c < count; ++c) {
        uint8_t px[4];
        chart.pixel(first + r * layout.columns + c, px);
        for (int x = layout.x0[c]; x < layout.x1[c]; ++x) std::memcpy(&out[stride * x], px, stride);
      }
    };
    auto dots = [&](int y, const uint8_t *band, int rowBytes) {
      // The planes of a finished row lie one after another in band, plane k starting k * rowBytes
      // in.
      for (int k = 0; k < planeCount; ++k) std::memcpy(planes.Row(k, y), band + static_cast<size_t>(k) * rowBytes, rowBytes);
      // Progress moves in steps of 64 rows to keep the calls few. For a page of 8419 rows that is
      // 131 steps, 8384 rows, and the 35 left over are added once the page is done.
      if ((y + 1) % 64 == 0) progress.Advance(64);
    };
    if (!kohalf_profile::PrintRows(job, lookup, chart.input, layout.pageWidth, layout.pageHeight, pixels, dots, &error)) {
      progress.Finish();
      return failed("printing page " + std::to_string(page + 1) + " of " + chart.what + ": " + error);
    }
    progress.Advance(layout.pageHeight % 64);
    // The planes, one thread each, while the picture is made.
    const std::string name = layout.pages == 1 ? stem : stem + "-" + std::to_string(page + 1);
    // Both lists get their full size before a thread starts, and writer k touches only element k,
    // so the writers need no lock.
    std::vector<std::string> errors(planeCount), paths(planeCount);
    std::vector<std::thread> writers;
    for (int k = 0; k < planeCount; ++k) {
      // The plane number is captured by value because the loop goes on to change it. The rest is
      // captured by reference and belongs to this page, so the threads have to be joined before
      // the page ends.
      auto write = [&, k] {
        static const char *const kInks[4] = {"C", "M", "Y", "K"};
        const std::string path = name + "." + (planeCount == 1 ? "K" : kInks[k]) + ".png";
        if (WritePackedBitPng(path, planes.planes[k].data(), planes.width, planes.height, planes.rowBytes,
                              &errors[k])) {
          paths[k] = path;
        }
      };
      try {
        writers.emplace_back(write);
      } catch (const std::system_error &) {
        write();  // no thread to be had: the plane is written here
      }
    }
    pictures.push_back(MakeProof(planes, job.resolutionX, job.resolutionY, kProofPageWidth, style));
    // The joins come before the lists are read and before this page's planes go out of scope.
    for (std::thread &t : writers) t.join();
    // Finished files are recorded before the errors are looked at, so if one plane fails, the
    // others of the same page are removed too.
    for (const std::string &p : paths) {
      if (!p.empty()) written.push_back(p);
    }
    for (const std::string &e : errors) {
      if (!e.empty()) {
        progress.Finish();
        return failed(e);
      }
    }
  }
  progress.Finish();

  // The patches' list, with where each one lies.
  kohalf_profile::CgatsTable ti1;
  // CGATS has a file declare a keyword of its own with KEYWORD before using it, so the order of
  // these pairs matters.
  ti1.keywords = {
      {"DESCRIPTOR", "kohalf: " + chart.what + ", " + choice.engine + " " + choice.resolution + ", " + Mm(patchMm) +
                         " mm patches on " + std::to_string(layout.pages) + " page" + (layout.pages == 1 ? "" : "s") +
                         " of " + paper.name,
       true},
      {"ORIGINATOR", "kohalf profile target", true},
      {"KEYWORD", "COLOR_REP", true},
      {"COLOR_REP", chart.colorRep, true},
      {"KEYWORD", "PATCH_SIZE_MM", true},
      {"PATCH_SIZE_MM", Mm(patchMm), false},
      {"KEYWORD", "PAGES", true},
      {"PAGES", std::to_string(layout.pages), false}};
  ti1.fields = {"SAMPLE_ID"};
  // The columns are the number, the device values and then the place on the page. The sets below
  // are filled in this same order and must change along with it.
  ti1.fields.insert(ti1.fields.end(), chart.fields.begin(), chart.fields.end());
  ti1.fields.insert(ti1.fields.end(), {"PAGE", "X_MM", "Y_MM"});
  for (int p = 0; p < chart.count; ++p) {
    // This undoes the painting order. With 27 columns and 1080 patches a page, p = 1200 lies on
    // page 1200 / 1080 + 1 = 2 at i = 120, which is column 12 of row 4, both counted from 0.
    const int i = p % perPage, c = i % layout.columns, r = i / layout.columns;
    // The center is worked out from the dot edges that were printed, not from the nominal
    // millimetres, so the rounding to dots is included. Dividing by dots an inch and multiplying
    // by 25.4 gives millimetres.
    const double x = (layout.x0[c] + layout.x1[c]) / 2.0 / job.resolutionX * 25.4;
    const double y = (layout.y0[r] + layout.y1[r]) / 2.0 / job.resolutionY * 25.4;
    std::vector<std::string> set = {std::to_string(p + 1)};
    for (std::string &v : chart.values(p)) set.push_back(std::move(v));
    set.insert(set.end(), {std::to_string(p / perPage + 1), Mm(x), Mm(y)});
    ti1.sets.push_back(std::move(set));
  }
  // The picture and the list come after all the planes, and failing to write either removes the
  // planes as well.
  if (!WritePng(stem + ".png", Sheet(pictures), &error)) return failed(error);
  written.push_back(stem + ".png");
  if (!WriteText(stem + ".ti1", kohalf_profile::FormatCgats(ti1), &error)) return failed(error);
  if (!args.Has("quiet")) {
    std::fprintf(stderr, "kohalf: %s, %d patches on %d page%s, printed for %s %s: %s.ti1 lists them\n",
                 chart.what.c_str(), chart.count, layout.pages, layout.pages == 1 ? "" : "s", choice.engine.c_str(),
                 choice.resolution.c_str(), stem.c_str());
  }
  return 0;
}

// ---- measure ---------------------------------------------------------------

bool DefaultPrinter(kohalf_color::PrinterModel *printer, std::string *error) {
  // A built-in text that does not parse is reported as such, so the message cannot be taken for a
  // fault in the user's files.
  if (!kohalf_color::ParsePrinterModel(kohalf_color::DefaultPrinterModelText(), printer, error)) {
    *error = "the built-in printer model: " + *error;
    return false;
  }
  return true;
}

int RunMeasure(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"output", "MEASURED.ti3", "where the measurements go (required)", 'o'},
      kEngine,
      kResolution,
      {"nodes", nullptr, "measure the nodes of the job's color table in PACK instead (a closed-loop pass)"},
      {"gray", nullptr, "measure the black-only gray ramp instead (the gray curve's pass)"},
      {"resources", "PACK", "resource pack to print with instead of the built-in one"},
      kHelp};
  const char kDescription[] =
      "Prints the characterization target through the job and measures every patch\n"
      "through the built-in printer model: what an instrument would read from the\n"
      "printed target if the printer were the model. Writes CGATS text with SAMPLE_ID,\n"
      "CMYK_C .. CMYK_K (percent), XYZ_X .. XYZ_Z (D50, Y of white 100, to the last\n"
      "digit) and LAB_L .. LAB_B (D50). With --nodes: the nodes of the job's table in\n"
      "PACK printed through it (as `profile target --nodes` prints them), RGB_R ..\n"
      "RGB_B in percent. With --gray: the black-only gray ramp (as `profile target\n"
      "--gray` prints it), CMYK_K in percent. `profile build` on these, in the\n"
      "default set's order, makes the built-in tables again.";
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, "kohalf profile measure -o MEASURED.ti3 [OPTIONS]", kDescription, specs, &args,
                   &status)) {
    return status;
  }
  if (!args.positional().empty()) return Fail(kExitUsage, "profile measure: takes no positional arguments");
  const auto output = args.Get("output");
  if (!output || output->empty()) return Fail(kExitUsage, "profile measure needs -o MEASURED.ti3");
  std::string error;
  JobChoice choice;
  if (!ReadJob(args, &choice, &error)) return Fail(kExitUsage, "%s", error.c_str());
  ResourceSource source;
  kohalf_color::PrinterModel printer;
  // The printer model is read only if the pack loaded, so error holds the message of whichever
  // failed first.
  if (!LoadSizedResources(args.Get("resources"), &source, &error) || !DefaultPrinter(&printer, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  ChartKind kind = ChartKind::kTarget;
  if (!ReadChartKind(args, choice, &kind, &error)) return Fail(kExitUsage, "%s", error.c_str());
  const std::string job = choice.engine + " " + choice.resolution;
  kohalf_profile::CgatsTable table;
  double n = 1;
  // The dot-growth factor goes into the response for the node and gray charts. It is asked for
  // before the kinds part, so an unsupported resolution ends the command the same way for all
  // three.
  if (!kohalf_color::SpreadFactor(printer, choice.job.resolutionX, choice.job.resolutionY, &n)) {
    return Fail(kExitFailure, "the built-in printer model has no dot growth for %s", choice.resolution.c_str());
  }
  int32_t id = -1;
  const Resource *resource = nullptr;
  // The ink target goes past the color table, so only the other two charts need the table looked
  // up. After this, resource is non-null wherever the node branch uses it.
  if (kind != ChartKind::kTarget && !JobTable(choice, false, source, PackName(args), &id, &resource, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  if (kind == ChartKind::kGray) {
    ResourceSource even;
    std::vector<kohalf_color::Xyz> colors;
    // The ramp is measured through the pack with the even curve, as RunTarget prints it. With the
    // table's own curve in place, the readings would not belong to a black that rises evenly.
    if (!EvenCurvePack(source, id, &even, &error) ||
        !kohalf_profile::MeasureGrayRamp(choice.job, even.lookup, kohalf_color::MakeResponse(printer, n), &colors,
                                         &error)) {
      return Fail(kExitFailure, "measuring the gray ramp: %s", error.c_str());
    }
    table = kohalf_profile::GrayTable(colors, "kohalf: the gray ramp of color table " + std::to_string(id) + ", " +
                                                  job + ", measured through the printer model");
  } else if (kind == ChartKind::kNodes) {
    // The grid size is both the number of nodes to measure and the shape in which NodeTable lists
    // them, so one value is used for both.
    const int grid = resource->bytes[72];
    std::vector<kohalf_color::Xyz> colors;
    if (!kohalf_profile::MeasureNodes(choice.job, source.lookup, kohalf_color::MakeResponse(printer, n), grid, &colors,
                                      &error)) {
      return Fail(kExitFailure, "measuring the nodes: %s", error.c_str());
    }
    table = kohalf_profile::NodeTable(grid, colors, "kohalf: the nodes of color table " + std::to_string(id) + ", " +
                                                        job + ", measured through the printer model");
  } else {
    std::vector<kohalf_profile::Measurement> patches;
    if (!kohalf_profile::MeasureTarget(choice.job, source.lookup, printer, &patches, &error)) {
      return Fail(kExitFailure, "measuring the target: %s", error.c_str());
    }
    table = kohalf_profile::MeasurementTable(
        patches, "kohalf: the characterization target, " + job + ", measured through the printer model");
  }
  // The output is written only after the measuring has succeeded, so a failure before this leaves
  // an existing file alone.
  if (!WriteText(*output, kohalf_profile::FormatCgats(table), &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

// ---- build -----------------------------------------------------------------

int RunBuild(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"output", "PACK", "the resource pack to write (required)", 'o'},
      kEngine,
      kResolution,
      {"resources", "BASEPACK", "the pack whose tables are replaced (default: the built-in one)"},
      {"nodes", "NODES.ti3", "the measured nodes of BASEPACK's table: one closed-loop pass on that table"},
      {"gray", "GRAY.ti3", "the measured gray ramp of BASEPACK's job: the gray curve of its black-only jobs"},
      {"total-ink", "N", "most ink of all four together, in full inks, 1..4 (3.0)"},
      {"black-start", "F", "darkness (0 paper .. 1 darkest neutral) at which black begins, 0..0.95\n"
                           "                              (diffusion 0.25, screening 0.35, matrix 0: neutrals in black alone)"},
      {"black-width", "W", "darkness over which black comes in fully, 0..1 (diffusion 0.12; 0: up to the darkest)"},
      {"black-chroma", "C", "chroma at and above which a color takes no black, 1..200 (40)"},
      {"quiet", nullptr, "no summary line", 'q'},
      kHelp};
  const char kDescription[] =
      "Reads the measured characterization target (CGATS text as measuring software\n"
      "writes it: CMYK_C .. CMYK_K in percent and XYZ_X .. XYZ_Z, Y of white 100, or\n"
      "LAB_L .. LAB_B, D50; every patch of the target once, in any order), makes the\n"
      "job's forward model from it, inverts it at every node of the job's normal-mode\n"
      "and enhanced-mode color tables with the black and ink-limit rules, and writes\n"
      "BASEPACK with those two tables replaced. Print with it: kohalf print --resources\n"
      "PACK with the same --engine and --resolution.\n\n"
      "With --nodes, the closed loop: NODES.ti3 holds the nodes of BASEPACK's table as\n"
      "they printed (`profile target --nodes --resources BASEPACK`, measured); each\n"
      "node's cyan, magenta and yellow move from BASEPACK's amounts by the forward\n"
      "model's slopes toward what the node aims at. The built-in tables had three\n"
      "such passes (error diffusion) or one (screening, the matrix engine). With\n"
      "--gray (the hybrid engine's last step), GRAY.ti3 holds the black-only gray\n"
      "ramp (`profile target --gray`, measured): BASEPACK's tables get the gray\n"
      "curve that prints lightness evenly from paper to full black.";
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, "kohalf profile build MEASURED.ti3 -o PACK [OPTIONS]", kDescription, specs, &args,
                   &status)) {
    return status;
  }
  if (args.positional().size() != 1) return Fail(kExitUsage, "profile build: give one MEASURED.ti3");
  const auto output = args.Get("output");
  if (!output || output->empty()) return Fail(kExitUsage, "profile build needs -o PACK");
  std::string error;
  JobChoice choice;
  if (!ReadJob(args, &choice, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // The rules of the built-in set (resources.txt) unless told otherwise.
  const kohalf_profile::InversionRules defaults = kohalf_profile::DefaultRules(choice.job);
  kohalf_profile::InversionRules rules = defaults;
  // Each rule falls back to the job's own default on its own, so giving one option leaves the
  // other three as they were.
  rules.totalInk = Real(args, "total-ink", 1, 4, defaults.totalInk, &error);
  rules.blackStart = Real(args, "black-start", 0, 0.95, defaults.blackStart, &error);
  rules.blackWidth = Real(args, "black-width", 0, 1, defaults.blackWidth, &error);
  rules.blackChroma = Real(args, "black-chroma", 1, 200, defaults.blackChroma, &error);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());

  const std::string &measured = args.positional()[0];
  kohalf_profile::CgatsTable table, nodesTable;
  std::vector<kohalf_profile::Measurement> patches;
  // The target's readings are required even with --nodes or --gray: those passes still take the
  // paper color, and the node pass the model's slopes, from the forward model made of them.
  if (!kohalf_profile::ReadCgatsFile(measured, &table, &error) ||
      !kohalf_profile::TargetMeasurements(table, measured, &patches, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  ChartKind kind = ChartKind::kTarget;
  if (!ReadChartKind(args, choice, &kind, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // With neither option given, this asks for an absent --gray and nodesFile stays empty; the code
  // below tests that to tell a first build from a later pass.
  const auto nodesFile = kind == ChartKind::kNodes ? args.Get("nodes") : args.Get("gray");
  if (nodesFile && !kohalf_profile::ReadCgatsFile(*nodesFile, &nodesTable, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  ResourceSource base;
  kohalf_color::PrinterModel printer;
  if (!LoadSizedResources(args.Get("resources"), &base, &error) || !DefaultPrinter(&printer, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  const kohalf_profile::Job &job = choice.job;
  double n = 1;
  if (!kohalf_color::SpreadFactor(printer, job.resolutionX, job.resolutionY, &n)) {
    return Fail(kExitFailure, "the built-in printer model has no dot growth for %s", choice.resolution.c_str());
  }
  kohalf_profile::ForwardModel model;
  // The model is made from the measured patches together with the built-in printer model's
  // dot-growth factor for this resolution, which is why the printer model is loaded even for
  // readings from paper.
  if (!kohalf_profile::MakeForwardModel(patches, n, &model, &error)) {
    return Fail(kExitFailure, "%s: %s", measured.c_str(), error.c_str());
  }
  // Index 0 is the normal mode and index 1 the enhanced one. The pointers lead into base.pack,
  // which is not changed below, so they go on showing the tables as they were.
  int32_t ids[2] = {-1, -1};
  const Resource *tables[2] = {nullptr, nullptr};
  for (int mode = 0; mode < 2; ++mode) {
    if (!JobTable(choice, mode == 1, base, PackName(args), &ids[mode], &tables[mode], &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
  }
  const int grid = tables[0]->bytes[72];

  // The inks: the model inverted at each table's grid (once when the two
  // share it), or the base table's inks moved by one closed-loop pass.
  struct Inverted {
    // The grid size is the key by which the table loop finds inks that are already computed.
    int grid;
    kohalf_profile::TableInks inks;
  };
  std::vector<Inverted> inverted;
  kohalf_profile::GamutSummary gamut;
  if (nodesFile) {
    // A later pass yields one set of inks, made from the normal table and written into both, so
    // the two tables must have grids of the same size.
    if (tables[1]->bytes[72] != grid) {
      return Fail(kExitFailure, "%s: color tables %d and %d have grids of %d and %d points; --nodes and --gray "
                  "take tables of one grid", PackName(args).c_str(), ids[0], ids[1], grid, tables[1]->bytes[72]);
    }
    std::vector<kohalf_color::Xyz> colors;
    kohalf_profile::TableInks inks;
    const bool read = kind == ChartKind::kNodes
                          ? kohalf_profile::NodeMeasurements(nodesTable, *nodesFile, grid, &colors, &error)
                          : kohalf_profile::GrayMeasurements(nodesTable, *nodesFile, &colors, &error);
    // The pass starts from the inks of the normal-mode table and changes them in place. BASEPACK
    // therefore has to be the pack whose nodes were printed, or the corrections would be added to
    // the wrong amounts.
    if (!read || !kohalf_profile::TableInksOf(tables[0]->bytes, &inks, &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
    // Media-relative to the paper the target measured.
    std::vector<kohalf_color::Lab> lab(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) {
      lab[i] = kohalf_color::XyzToLab(kohalf_color::MediaRelative(model.paper, colors[i]));
    }
    if (kind == ChartKind::kNodes) {
      // This moves the inks of the nodes, while the other branch takes only the lightness of each
      // ramp step and sets the gray curve. Either way, the parts that are not recomputed keep the
      // base table's values.
      kohalf_profile::CorrectNodes(model, rules, grid, lab, &inks);
    } else {
      std::vector<double> lightness(lab.size());
      for (size_t i = 0; i < lab.size(); ++i) lightness[i] = lab[i].l;
      kohalf_profile::GrayCurveFromPrint(lightness, grid, &inks);
    }
    // With this entry in the list, the loop below finds inks for the shared grid at once and does
    // not invert the model.
    inverted.push_back({grid, std::move(inks)});
  }
  std::vector<Resource> resources = base.pack.resources();
  // When both modes use the same table, the second round is left out, since the first has already
  // filled it.
  for (int mode = 0; mode < 2 && (mode == 0 || ids[1] != ids[0]); ++mode) {
    // The search cannot come back empty, because JobTable found both identifiers in the pack this
    // list was copied from.
    const auto it = std::find_if(resources.begin(), resources.end(), [&](const Resource &r) { return r.id == ids[mode]; });
    const int g = it->bytes[72];
    auto found = std::find_if(inverted.begin(), inverted.end(), [g](const Inverted &v) { return v.grid == g; });
    if (found == inverted.end()) {
      inverted.push_back({g, kohalf_profile::InvertModel(model, rules, g, &gamut)});
      // Adding to the vector may move its elements, which makes the earlier iterator unusable, so
      // it is taken again from the end.
      found = inverted.end() - 1;
    }
    if (!kohalf_profile::FillColorTable(found->inks, &it->bytes, &error)) {
      return Fail(kExitFailure, "color table %d: %s", ids[mode], error.c_str());
    }
  }
  std::vector<uint8_t> bytes;
  Pack pack;
  std::vector<std::string> problems;
  // The bytes to be written are parsed back and held to the checks that LoadResources applies to a
  // pack file, so a pack that could not be loaded for printing is refused here. The output is not
  // touched until all three steps have passed.
  if (!kohalf_resources::WritePack(std::move(resources), &bytes, &error) || !Pack::Parse(bytes, &pack, &error) ||
      !kohalf_resources::CheckPack(pack, &problems)) {
    // CheckPack reports through its own list and not through error, so an empty error here means
    // that the checks failed; the first problem then becomes the message.
    if (error.empty() && !problems.empty()) error = problems[0];
    return Fail(kExitFailure, "%s not written: %s", output->c_str(), error.c_str());
  }
  if (!WriteText(*output, std::string(bytes.begin(), bytes.end()), &error)) return Fail(kExitFailure, "%s", error.c_str());
  if (!args.Has("quiet")) {
    std::fprintf(stderr, "kohalf: %s: color tables %d (normal) and %d (enhanced) of %s %s %s %s\n", output->c_str(),
                 ids[0], ids[1], choice.engine.c_str(), choice.resolution.c_str(),
                 kind == ChartKind::kNodes ? "refined from" : kind == ChartKind::kGray ? "given the gray curve of" : "made from",
                 nodesFile ? nodesFile->c_str() : measured.c_str());
  }
  return 0;
}

}  // namespace

int RunProfileCommand(int argc, char **argv) {
  // The names here have to match those in the usage text, which is written by hand. Each handler
  // returns the exit status of the whole command.
  return RunSubcommand("profile", kUsage, {{"target", RunTarget}, {"measure", RunMeasure}, {"build", RunBuild}}, argc,
                       argv);
}

}  // namespace kohalf_tools
