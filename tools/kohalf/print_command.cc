// print_command.cc: `kohalf print`: images (or the built-in chart) through
// the whole print job, written as one 1-bit PNG per ink plane and a proof
// of the printed page.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kohalf32.h"
#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/limits.h"
#include "tools/kohalf/paper.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/print_job.h"
#include "tools/kohalf/print_jobs.h"
#include "tools/kohalf/output_set.h"
#include "tools/kohalf/progress.h"
#include "tools/kohalf/test_chart.h"

namespace kohalf_tools {
namespace {

// The options after the adjustments, with those of the image's preparation
// ahead of the limits.
std::vector<OptionSpec> WithPrepareOptions(std::vector<OptionSpec> after) {
  const std::vector<OptionSpec> prepare = PrepareOptionSpecs();
  auto at = std::find_if(after.begin(), after.end(),
                         [](const OptionSpec &o) { return std::string(o.name) == "limit-pixels"; });
  after.insert(at, prepare.begin(), prepare.end());
  return after;
}

const std::vector<OptionSpec> kOptions = WithAdjustments({
    {"output", "OUTDIR", "folder for the planes and the proof (required; created if missing)", 'o'},
    {"engine", "NAME", "diffusion (default), screen, two-level (text and flat graphics) or matrix"},
    {"variant", "N", "variant of the screen engine in color, 0..3 (1): 0 and 2 diffuse one ink as well"},
    {"resolution", "XxY", "360x360, 720x720 (default), 1440x720, 720x360 or 360x720"},
    {"mode", "NAME", "normal (default) or enhanced color tables"},
    {"gray", nullptr, "print black only, from the image's luminance"},
    {"ink-input", nullptr, "translate colors to ink amounts before halftoning"}}, WithPrepareOptions({
    {"gamma", "N", "gamma times 100, 100..300 (150)"},
    {"calibrate", "C,M,Y,K", "measured calibration values of the four inks, 30..70 each"},
    {"paper", "SIZE", "A4 (default), a kodrv paper name, A3, A5, 4x6 or WxH millimetres"},
    {"devmode", "FILE", "take paper, orientation, copies and printable area from a kodrv device mode"},
    {"margin", "MM", "margin around the printable area in millimetres (3)"},
    {"scale", "PERCENT", "size of the image relative to the printable area, 1..100 (100)"},
    {"raw", nullptr, "print the image as it stands: one image pixel per dot, no resampling (no paper, margin, scale)"},
    {"segments", "N", "band calls per row, 1..64 (1)"},
    {"proof-width", "PIXELS", "largest width of a page's proof, 100..10000 (1200)"},
    {"proof-paper", nullptr, "show the paper's own tint in the proofs (default: the paper shows as white)"},
    {"jobs", "N", "images printed at once (1)", 'j'},
    {"resources", "PACK", "resource pack to use instead of the built-in one (checked as resources check does)"},
    {"limit-pixels", "N", LimitOptions()[0].help},
    {"limit-memory", "SIZE", LimitOptions()[1].help},
    {"force", nullptr, "replace read-only output files"},
    {"quiet", nullptr, "no progress bar and no closing summary (warnings still show)", 'q'},
    {"help", nullptr, "show this help", 'h'},
}));

const char kDescription[] =
    "Prints each IMAGE (PNG, JPEG, TIFF, PNM/PAM or WebP, found from the file's\n"
    "contents; - reads one from standard input, named stdin), or the built-in test\n"
    "chart, as the driver would: the color table, the halftoning engine and every row\n"
    "of the page.\n"
    "Writes OUTDIR/NAME.C.png, NAME.M.png, NAME.Y.png, NAME.K.png (a black pixel where\n"
    "the ink's dot falls), OUTDIR/NAME.proof.png, the printed page as it would look,\n"
    "and OUTDIR/proof.png: the page's proof for one page, a contact sheet of all the\n"
    "pages, four to a row, for several.\n"
    "The files of a run replace earlier ones only when all of them are written: a\n"
    "run that fails or is interrupted leaves OUTDIR as it was.\n"
    "--devmode FILE takes the page from a device mode made with kodrv, as the settings\n"
    "library reports it: the paper's printable area (turned when landscape) is the\n"
    "page, with no margin; the page is written once and its copies are said in the\n"
    "closing summary. --paper names kodrv's papers (A4, B5, A6, letter, legal,\n"
    "postcard, double-postcard, 114x164mm) and the sizes the driver prints as user\n"
    "sizes (A3, A5, 4x6).\n\n"
    "The two-level engine prints two levels per ink, each ink on or off: it is for text\n"
    "and flat graphics, and turns a photograph into a few flat colors (print warns when\n"
    "an image has many colors). Diffusion, screen and matrix print photographs.";

struct PageJob {
  std::string name;  // output name stem
  Image image;
  Placement placement;
  DotPlanes planes;
  std::string error;
  std::vector<std::string> written;  // names of the plane files this run has written
};

const char *const kInkNames[4] = {"C", "M", "Y", "K"};

std::string PlaneName(const std::string &page, int planeCount, int k) {
  return page + "." + (planeCount == 1 ? "K" : kInkNames[k]) + ".png";
}

std::string StemOf(const std::string &path) {
  if (path == kStandardInput) return "stdin";
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  return base;
}

// What printing one page holds besides its image: the dot planes, the row
// buffers of the band calls and the proof.
uint64_t PageBytes(const Placement &page, int planes, int proofWidth) {
  const uint64_t width = static_cast<uint64_t>(page.pageWidth), height = static_cast<uint64_t>(page.pageHeight);
  const uint64_t proofW = std::min<uint64_t>(width, static_cast<uint64_t>(proofWidth));
  const uint64_t proofH = width == 0 ? 0 : height * proofW / width + 1;
  return planes * ((width + 7) / 8) * height + 16 * width + 3 * proofW * proofH;
}

bool ParseCalibration(const std::string &text, std::vector<uint8_t> *values, std::string *error) {
  values->clear();
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t v = 0;
    if (!ParseInt(part, &v) || v < 30 || v > 70) {
      *error = "--calibrate '" + text + "': each measured value is a whole number 30..70";
      return false;
    }
    values->push_back(static_cast<uint8_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values->size() != 4) {
    *error = "--calibrate '" + text + "' needs four values, cyan, magenta, yellow and black";
    return false;
  }
  return true;
}

// Makes the output folder when it is missing (*created says so).
bool MakeFolder(const std::string &path, bool *created, std::string *error) {
  *created = mkdir(path.c_str(), 0777) == 0;
  if (*created || errno == EEXIST) {
    struct stat info{};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    *error = path + ": not a folder";
    return false;
  }
  *error = path + ": cannot create the folder: " + std::strerror(errno);
  return false;
}

// The two-level engine puts each color component on or off, so an image of
// many colors prints as a few flat ones. At 1024 distinct colors an image is
// taken for a photograph: smoothed text in one color on one background has
// at most 256, and a graphic of a few flat colors with smoothed edges stays
// in the hundreds, while even a 64x64 photograph has thousands. Gray images
// (256 levels at most) are never flagged: by count, a gray photograph cannot
// be told from smoothed black text, which is what the engine is for.
constexpr int kPhotoColors = 1024;

// One line for the whole run, naming the first image of many colors.
void WarnOfPosterizing(const std::vector<PageJob> &pages, const std::vector<std::string> &paths) {
  std::string first;
  int others = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].image.channels != 3 || CountColors(pages[i].image, kPhotoColors) < kPhotoColors) continue;
    if (first.empty()) {
      first = paths.empty() ? "the test chart" : paths[i];
    } else {
      ++others;
    }
  }
  if (first.empty()) return;
  const std::string also =
      others == 0 ? "" : " (and " + std::to_string(others) + " other image" + (others == 1 ? "" : "s") + ")";
  std::fprintf(stderr,
               "kohalf: the two-level engine prints two levels per ink, for text and flat graphics; "
               "%s%s has %d or more distinct colors and will print posterized (use --engine diffusion, "
               "screen or matrix for photographs)\n",
               first.c_str(), also.c_str(), kPhotoColors);
}

std::string ProofName(const std::string &page) { return page + ".proof.png"; }

// The pages of a run in a grid, kContactColumns to a row, in the order
// given: each cell as wide as the widest page and each row as high as its
// highest, with a gap of kContactGap gray pixels between cells and the
// pages at the top left of theirs. Its width is bounded by the columns
// whatever the number of pages.
constexpr int kContactColumns = 4;
constexpr int kContactGap = 16;

Image ContactSheet(const std::vector<Image> &proofs) {
  int cell = 0;
  for (const Image &p : proofs) cell = std::max(cell, p.width);
  const int columns = std::min<int>(kContactColumns, static_cast<int>(proofs.size()));
  std::vector<int> rowHeights;
  for (size_t i = 0; i < proofs.size(); ++i) {
    if (i % kContactColumns == 0) rowHeights.push_back(0);
    rowHeights.back() = std::max(rowHeights.back(), proofs[i].height);
  }
  int height = 0;
  for (int h : rowHeights) height += h + (height > 0 ? kContactGap : 0);
  Image sheet = Image::Make(columns * cell + (columns - 1) * kContactGap, height, 3, 200);
  int y0 = 0;
  for (size_t i = 0; i < proofs.size(); ++i) {
    const size_t row = i / kContactColumns;
    if (i % kContactColumns == 0 && row > 0) y0 += rowHeights[row - 1] + kContactGap;
    const int x0 = static_cast<int>(i % kContactColumns) * (cell + kContactGap);
    const Image &p = proofs[i];
    for (int y = 0; y < p.height; ++y) {
      std::memcpy(sheet.Row(y0 + y) + 3 * static_cast<size_t>(x0), p.Row(y), 3 * static_cast<size_t>(p.width));
    }
  }
  return sheet;
}

}  // namespace

int RunPrintCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv, "kohalf print [IMAGE...] -o OUTDIR [OPTIONS]", kDescription, kOptions,
                    &args, &exitStatus)) {
    return exitStatus;
  }
  std::string error;
  const auto outdir = args.Get("output");
  if (!outdir || outdir->empty()) return Fail(kExitUsage, "print needs -o OUTDIR");

  JobRequest request;
  request.engine = args.Get("engine").value_or("diffusion");
  request.gray = args.Has("gray");
  request.inkInput = args.Has("ink-input");
  const std::string mode = args.Get("mode").value_or("normal");
  if (mode != "normal" && mode != "enhanced") {
    return Fail(kExitUsage, "--mode '%s' is not known (normal, enhanced)", mode.c_str());
  }
  request.enhanced = mode == "enhanced";
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  if (!ParseResolution(args.Get("resolution").value_or("720x720"), &request.resolutionX,
                       &request.resolutionY, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  PrintSettings settings;
  if (!MakeJobSettings(request, &settings, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // Only the color screen kernels read the variant (0 and 2 carry an error
  // line, 0 and 1 take the table's ink correction); every value above 3
  // prints as 3 and every one below 0 as 1.
  if (args.Has("variant") && (request.engine != "screen" || request.gray)) {
    return Fail(kExitUsage, "--variant is read only by the screen engine in color (not by %s%s)",
                request.gray ? "--gray" : "--engine ", request.gray ? "" : request.engine.c_str());
  }
  settings.params.variant = args.Int("variant", 0, 3, 1, &error);
  ReadAdjustments(args, &settings.device, &error);
  int32_t gamma = args.Int("gamma", 100, 300, 150, &error);
  settings.segments = args.Int("segments", 1, 64, 1, &error);
  const int jobs = args.Int("jobs", 1, 64, 1, &error);
  int margin = args.Int("margin", 0, 100, 3, &error);
  const int scale = args.Int("scale", 1, 100, 100, &error);
  const int proofWidth = args.Int("proof-width", 100, 10000, 1200, &error);
  const RunLimits limits = ReadLimits(args, &error);
  PrepareOptions prepare = ReadPrepareOptions(args, &error);
  prepare.allowInks = true;  // a CMYK image without a profile prints as its inks
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  if (args.Has("raw")) {
    // One image pixel per dot: there is no page to place the image on.
    std::vector<std::string> unused;
    for (const char *name : {"paper", "margin", "scale", "devmode"}) {
      if (args.Has(name)) unused.push_back(std::string("--") + name);
    }
    if (!unused.empty()) {
      std::string named = unused[0];
      for (size_t i = 1; i < unused.size(); ++i) named += (i + 1 == unused.size() ? " and " : ", ") + unused[i];
      return Fail(kExitUsage, "--raw prints one image pixel per dot with no page around it; %s do%s nothing with it",
                  named.c_str(), unused.size() == 1 ? "es" : "");
    }
  }
  ProofStyle proofStyle;
  if (!DefaultProofStyle(request.resolutionX, request.resolutionY, args.Has("proof-paper"), &proofStyle, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  PaperSize paper;
  DevModePage devMode;
  if (auto file = args.Get("devmode")) {
    // The device mode's printable area is the page; nothing is left around it.
    for (const char *name : {"paper", "margin"}) {
      if (args.Has(name)) return Fail(kExitUsage, "--%s and --devmode both set the page; give one", name);
    }
    if (!ReadDevModePage(*file, &devMode, &error)) return Fail(kExitFailure, "%s", error.c_str());
    paper = devMode.printable;
    margin = 0;
  } else if (!ParsePaper(args.Get("paper").value_or("A4"), &paper, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  if (!args.Has("raw") && !CheckMargin(paper, margin, &error)) return Fail(kExitUsage, "%s", error.c_str());

  // Options: gamma always; the calibration block when measured values are given.
  std::vector<uint8_t> calibration;
  if (auto text = args.Get("calibrate")) {
    std::vector<uint8_t> measured;
    if (!ParseCalibration(*text, &measured, &error)) return Fail(kExitUsage, "%s", error.c_str());
    calibration = CalibrationOption(measured);
  }
  struct {
    OptionList list;
    OptionEntry second;
  } options{{1, {{1, &gamma}}}, {512, calibration.data()}};
  if (!calibration.empty()) options.list.count = 2;
  settings.options = &options.list;

  ResourceSource source;
  if (!LoadResources(args.Get("resources"), &source, &error)) return Fail(kExitFailure, "%s", error.c_str());

  // The pages.
  std::vector<PageJob> pages;
  if (args.positional().empty()) {
    pages.push_back({"chart", DrawTestChart(), {}, {}, {}, {}});
  }
  // The image is turned to fit the printable area (in hundredths of a
  // millimetre); with --raw there is no page to fit.
  if (!args.Has("raw")) {
    prepare.pageWidth = static_cast<int>(std::lround(std::max(1.0, paper.widthMm - 2 * margin) * 100));
    prepare.pageHeight = static_cast<int>(std::lround(std::max(1.0, paper.heightMm - 2 * margin) * 100));
  }
  // Every image is read before the first page is printed: the run holds
  // them all in their printable form (gray, RGB or inks; one also in its
  // decoded form while it is converted) and the pages of the workers
  // printing at once.
  uint64_t decoded = 0;
  const uint64_t workers = std::clamp<uint64_t>(args.positional().size(), 1, static_cast<uint64_t>(jobs));
  const ImageBudget budget{limits, [&](uint64_t width, uint64_t height, int channels) {
                             Placement placement{static_cast<int>(width), static_cast<int>(height), 0, 0,
                                                 static_cast<int>(width), static_cast<int>(height)};
                             if (!args.Has("raw")) {
                               placement = FitOnPage(static_cast<int>(width), static_cast<int>(height), paper,
                                                     request.resolutionX, request.resolutionY, margin, scale);
                             }
                             const uint64_t page = PageBytes(placement, request.gray ? 1 : 4, proofWidth);
                             const uint64_t c = static_cast<uint64_t>(channels);
                             return decoded + std::max(2 * c * width * height, c * width * height + workers * page);
                           }};
  for (const std::string &path : args.positional()) {
    PageJob page{StemOf(path), {}, {}, {}, {}, {}};
    if (!ReadPrintable(path, prepare, budget, &page.image, &error)) return Fail(kExitFailure, "%s", error.c_str());
    decoded += page.image.pixels.size();
    pages.push_back(std::move(page));
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (pages[i].name == pages[j].name) {
        return Fail(kExitUsage, "two images would both be written as %s.*.png", pages[i].name.c_str());
      }
    }
  }
  int64_t totalRows = 0;
  for (PageJob &page : pages) {
    if (args.Has("raw")) {
      page.placement = {page.image.width, page.image.height, 0, 0, page.image.width, page.image.height};
    } else {
      page.placement = FitOnPage(page.image.width, page.image.height, paper, request.resolutionX,
                                 request.resolutionY, margin, scale);
    }
    totalRows += page.placement.pageHeight;
  }
  if (!args.Has("raw")) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string what = args.positional().empty() ? "the test chart" : args.positional()[i];
      if (!CheckScale(pages[i].image.width, pages[i].image.height, paper, request.resolutionX,
                      request.resolutionY, margin, scale, what, &error)) {
        return Fail(kExitUsage, "%s", error.c_str());
      }
    }
  }
  bool createdFolder = false;
  if (!MakeFolder(*outdir, &createdFolder, &error)) return Fail(kExitFailure, "%s", error.c_str());
  // Every file of the run is written aside and renamed into place with the
  // others once all are complete; a failure leaves OUTDIR as it was.
  OutputSet outputs;
  if (!outputs.Begin(*outdir, createdFolder, *outdir + "/proof.png", &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  for (const std::string &path : args.positional()) outputs.AddInput(path);
  if (auto pack = args.Get("resources")) outputs.AddInput(*pack);
  const bool force = args.Has("force");
  std::vector<std::string> names{"proof.png"};
  for (const PageJob &page : pages) {
    for (int k = 0; k < 4; ++k) names.push_back(PlaneName(page.name, 4, k));
    names.push_back(ProofName(page.name));
  }
  if (!outputs.Check(names, force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  auto failed = [&](const std::string &message) {
    return Fail(kExitFailure, "%s", outputs.InOutputTerms(message).c_str());
  };

  if (request.engine == "two-level") WarnOfPosterizing(pages, args.positional());

  // Print: one object set per image, `jobs` images at a time; each worker
  // writes its page's planes (one thread per plane) and makes its proof.
  Progress progress("printing", totalRows, args.Has("quiet"));
  std::vector<Image> proofs(pages.size());
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (size_t i = next.fetch_add(1); i < pages.size(); i = next.fetch_add(1)) {
      PageJob &page = pages[i];
      if (!RunPrintJob(page.image, page.placement, settings, source.lookup, &page.planes, &page.error,
                       [&progress](int rows) { progress.Advance(rows); })) {
        continue;
      }
      page.image = Image();  // the source is no longer needed
      std::vector<std::string> errors(page.planes.count);
      page.written.assign(page.planes.count, std::string());
      // Joined however this block is left: an allocation failure while the
      // proof is made must not destroy a running writer.
      struct JoinedThreads {
        std::vector<std::thread> threads;
        ~JoinedThreads() {
          for (std::thread &t : threads) {
            if (t.joinable()) t.join();
          }
        }
      } writers;
      for (int k = 0; k < page.planes.count; ++k) {
        auto write = [&page, &errors, &outputs, k] {
          const std::string name = PlaneName(page.name, page.planes.count, k);
          if (WritePackedBitPng(outputs.TempPath(name), page.planes.planes[k].data(), page.planes.width,
                                page.planes.height, page.planes.rowBytes, &errors[k])) {
            page.written[k] = name;
          }
        };
        try {
          writers.threads.emplace_back(write);
        } catch (const std::system_error &) {
          write();  // no thread to be had: the plane is written here
        }
      }
      proofs[i] = MakeProof(page.planes, request.resolutionX, request.resolutionY, proofWidth, proofStyle);
      for (std::thread &t : writers.threads) t.join();
      for (const std::string &e : errors) {
        if (!e.empty() && page.error.empty()) page.error = e;
      }
      page.planes = DotPlanes();
    }
  };
  // An exception must not leave a worker thread (it would end the program):
  // an allocation failure stops that worker and fails the run.
  // Fewer threads than asked for, when no more can be had, do the same work.
  std::atomic<const char *> workerFailure{nullptr};
  auto guardedWorker = [&]() {
    const char *failure = nullptr;
    try {
      worker();
    } catch (const std::bad_alloc &) {
      failure = "out of memory while printing";
    } catch (const std::system_error &) {
      failure = "cannot start a thread while printing";
    }
    const char *none = nullptr;
    if (failure != nullptr) workerFailure.compare_exchange_strong(none, failure);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < std::min<int>(jobs, static_cast<int>(pages.size())); ++t) {
    try {
      threads.emplace_back(guardedWorker);
    } catch (const std::system_error &) {
      break;
    }
  }
  guardedWorker();
  for (std::thread &t : threads) t.join();
  progress.Finish();
  if (workerFailure.load() != nullptr) return failed(workerFailure.load());

  for (const PageJob &page : pages) {
    if (!page.error.empty()) return failed(page.name + ": " + page.error);
  }
  // Each page's proof, and proof.png: that page alone, or all of them on
  // one contact sheet.
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!WritePng(outputs.TempPath(ProofName(pages[i].name)), proofs[i], &error)) return failed(error);
    outputs.Add(ProofName(pages[i].name));
  }
  if (!WritePng(outputs.TempPath("proof.png"), pages.size() == 1 ? proofs[0] : ContactSheet(proofs), &error)) {
    return failed(error);
  }
  for (const PageJob &page : pages) {
    for (const std::string &name : page.written) outputs.Add(name);
  }
  outputs.Add("proof.png");
  if (!outputs.Commit(force, &error)) return failed(error);
  if (!args.Has("quiet")) {
    std::string copies;
    if (devMode.copies != 1) copies = ", " + std::to_string(devMode.copies) + " copies";
    std::fprintf(stderr, "kohalf: %zu page%s printed into %s%s (proof: %s/proof.png)\n", pages.size(),
                 pages.size() == 1 ? "" : "s", outdir->c_str(), copies.c_str(), outdir->c_str());
  }
  return 0;
}

}  // namespace kohalf_tools
