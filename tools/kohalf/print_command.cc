// print_command.cc: `kohalf print`: images (or the built-in chart) through
// the whole print job, written as one 1-bit PNG per ink plane and a proof
// of the printed page.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kohalf32.h"
#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/image_orient.h"
#include "tools/kohalf/image_prepare.h"
#include "tools/kohalf/image_read.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/limits.h"
#include "tools/kohalf/paper.h"
#include "tools/kohalf/plane_writers.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/png_stream.h"
#include "tools/kohalf/print_job.h"
#include "tools/kohalf/print_jobs.h"
#include "tools/kohalf/output_set.h"
#include "tools/kohalf/progress.h"
#include "tools/kohalf/proof_stream.h"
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
    {"format", "png|pbm|tiff", "file format of the planes: png (default), pbm (P4) or tiff (1-bit, CCITT Group 4); the files' extension follows"},
    {"proof", nullptr, "write each page's proof and proof.png (the default)"},
    {"no-proof", nullptr, "write the planes only, no proof"},
    {"proof-width", "PIXELS", "largest width of a page's proof, 100..10000 (1200)"},
    {"proof-paper", nullptr, "show the paper's own tint in the proofs (default: the paper shows as white)"},
    {"jobs", "N", "images printed at once (1)", 'j'},
    {"resources", "PACK", "resource pack to use instead of the built-in one (checked as resources check does)"},
    {"limit-pixels", "N", LimitOptions()[0].help},
    {"limit-memory", "SIZE", LimitOptions()[1].help},
    {"force", nullptr, "replace read-only output files"},
    {"timings", nullptr, "report on stderr the time of each stage of the run (decode, prepare, resample, color, halftone with the band calls' own share, encode, proof), the whole job against the band calls, and the peak memory"},
    {"quiet", nullptr, "no progress bar and no closing summary (warnings still show)", 'q'},
    {"help", nullptr, "show this help", 'h'},
}));

const char kDescription[] =
    "Prints each IMAGE (PNG, JPEG, TIFF, PNM/PAM or WebP, found from the file's\n"
    "contents; - reads one from standard input, named stdin), or the built-in test\n"
    "chart, as the driver would: the color table, the halftoning engine and every row\n"
    "of the page.\n"
    "Writes OUTDIR/NAME.C.png, NAME.M.png, NAME.Y.png, NAME.K.png (a black pixel where\n"
    "the ink's dot falls; .pbm or .tif with --format, the dot resolution recorded in\n"
    "each), OUTDIR/NAME.proof.png, the printed page as it would look, and\n"
    "OUTDIR/proof.png: the page's proof for one page, a contact sheet of all the\n"
    "pages, four to a row, for several (no proofs with --no-proof).\n"
    "Each image is read by the worker that prints it, and its page is made,\n"
    "halftoned and written a band of rows at a time: the run holds the images being\n"
    "printed and a few bands of their pages, within --limit-memory (workers wait\n"
    "for each other rather than pass it).\n"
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

const char *const kInkNames[4] = {"C", "M", "Y", "K"};

std::string PlaneName(const std::string &page, int planeCount, int k, PlaneFormat format) {
  return page + "." + (planeCount == 1 ? "K" : kInkNames[k]) + "." + PlaneFormatName(format);
}

std::string ProofName(const std::string &page) { return page + ".proof.png"; }

std::string StemOf(const std::string &path) {
  if (path == kStandardInput) return "stdin";
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  return base;
}

bool ParseCalibration(const std::string &text, std::vector<uint8_t> *values, std::string *error) {
  values->clear();
  size_t start = 0;
  // `<=` lets the loop look at the empty part after a trailing comma, so "50,50,50,50," is refused
  // rather than read as four values.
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
    // The name may belong to a plain file, so its kind is checked; stat follows links, so a link
    // to a folder will do.
    struct stat info{};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    *error = path + ": not a folder";
    return false;
  }
  *error = path + ": cannot create the folder: " + std::strerror(errno);
  return false;
}

// What the command line asks of the run. Not moved once made: the job's
// option list points into it.
struct PrintRun {
  std::string outdir;
  std::vector<std::string> inputs;  // none: the test chart
  JobRequest request;
  PrintSettings settings;
  int32_t gamma = 150;
  std::vector<uint8_t> calibration;
  struct {
    OptionList list;
    OptionEntry second;
  } options{};
  int jobs = 1, margin = 3, scale = 100, proofWidth = 1200;
  bool raw = false, proof = true, timings = false, quiet = false, force = false;
  PlaneFormat format = PlaneFormat::kPng;
  RunLimits limits;
  PrepareOptions prepare;
  ProofStyle proofStyle;
  PaperSize paper;
  DevModePage devMode;
  const ParsedArgs *args = nullptr;

  int planeCount() const { return request.gray ? 1 : 4; }
  std::string Describe(size_t page) const { return inputs.empty() ? "the test chart" : inputs[page]; }
  // An image of width x height (after its orientation) on the page.
  Placement Place(int width, int height) const {
    if (raw) return {width, height, 0, 0, width, height};
    return FitOnPage(width, height, paper, request.resolutionX, request.resolutionY, margin, scale);
  }
};

// Engine, mode, resolution, variant, adjustments, gamma and calibration:
// the records of the job. 0, or the exit status after a message.
int ReadJobOptions(const ParsedArgs &args, PrintRun *run) {
  std::string error;
  JobRequest &request = run->request;
  request.engine = args.Get("engine").value_or("diffusion");
  request.gray = args.Has("gray");
  request.inkInput = args.Has("ink-input");
  const std::string mode = args.Get("mode").value_or("normal");
  if (mode != "normal" && mode != "enhanced") {
    return Fail(kExitUsage, "--mode '%s' is not known (normal, enhanced)", mode.c_str());
  }
  request.enhanced = mode == "enhanced";
  if (!ParseResolution(args.Get("resolution").value_or("720x720"), &request.resolutionX,
                       &request.resolutionY, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  PrintSettings &settings = run->settings;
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
  run->gamma = args.Int("gamma", 100, 300, 150, &error);
  settings.segments = args.Int("segments", 1, 64, 1, &error);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  // Options: gamma always; the calibration block when measured values are given.
  if (auto text = args.Get("calibrate")) {
    std::vector<uint8_t> measured;
    if (!ParseCalibration(*text, &measured, &error)) return Fail(kExitUsage, "%s", error.c_str());
    run->calibration = CalibrationOption(measured);
  }
  run->options.list.count = run->calibration.empty() ? 1 : 2;
  run->options.list.entries[0] = {1, &run->gamma};
  run->options.second = {512, run->calibration.data()};
  settings.options = &run->options.list;
  return 0;
}

// Jobs, limits, the image's preparation, the outputs and the proof.
int ReadRunOptions(const ParsedArgs &args, PrintRun *run) {
  std::string error;
  run->jobs = args.Int("jobs", 1, 64, 1, &error);
  run->settings.pagesAtOnce = std::min<int>(run->jobs, static_cast<int>(std::max<size_t>(1, run->inputs.size())));
  run->margin = args.Int("margin", 0, 100, 3, &error);
  run->scale = args.Int("scale", 1, 100, 100, &error);
  run->proofWidth = args.Int("proof-width", 100, 10000, 1200, &error);
  run->limits = ReadLimits(args, &error);
  run->prepare = ReadPrepareOptions(args, &error);
  run->prepare.allowInks = true;  // a CMYK image without a profile prints as its inks
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  if (args.Has("proof") && args.Has("no-proof")) return Fail(kExitUsage, "--proof and --no-proof exclude each other");
  run->proof = !args.Has("no-proof");
  if (auto word = args.Get("format"); word && !ParsePlaneFormat(*word, &run->format)) {
    return Fail(kExitUsage, "--format '%s' is not known (png, pbm, tiff)", word->c_str());
  }
  run->timings = args.Has("timings");
  run->quiet = args.Has("quiet");
  run->force = args.Has("force");
  run->raw = args.Has("raw");
  if (run->raw) {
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
  if (!DefaultProofStyle(run->request.resolutionX, run->request.resolutionY, args.Has("proof-paper"),
                         &run->proofStyle, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  return 0;
}

// The paper, from --devmode or --paper, and the margin around the image.
int ReadPageOptions(const ParsedArgs &args, PrintRun *run) {
  std::string error;
  if (auto file = args.Get("devmode")) {
    // The device mode's printable area is the page; nothing is left around it.
    for (const char *name : {"paper", "margin"}) {
      if (args.Has(name)) return Fail(kExitUsage, "--%s and --devmode both set the page; give one", name);
    }
    if (!ReadDevModePage(*file, &run->devMode, &error)) return Fail(kExitFailure, "%s", error.c_str());
    run->paper = run->devMode.printable;
    run->margin = 0;
  } else if (!ParsePaper(args.Get("paper").value_or("A4"), &run->paper, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  if (!run->raw && !CheckMargin(run->paper, run->margin, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // The image is turned to fit the printable area (in hundredths of a
  // millimetre); with --raw there is no page to fit.
  if (!run->raw) {
    run->prepare.pageWidth = static_cast<int>(std::lround(std::max(1.0, run->paper.widthMm - 2 * run->margin) * 100));
    run->prepare.pageHeight = static_cast<int>(std::lround(std::max(1.0, run->paper.heightMm - 2 * run->margin) * 100));
  }
  return 0;
}

// One page of the run and what became of it.
struct PageJob {
  std::string name;  // output name stem
  std::string failure;  // the run's message when the page failed
  int status = 0;       // and its exit status
  bool manyColors = false;  // an RGB image of kPhotoColors colors or more
  int proofWidth = 0, proofHeight = 0;  // of its proof, once written
  std::vector<std::string> written;  // files of this page complete in the output set
};

// The two-level engine puts each color component on or off, so an image of
// many colors prints as a few flat ones. At 1024 distinct colors an image is
// taken for a photograph: smoothed text in one color on one background has
// at most 256, and a graphic of a few flat colors with smoothed edges stays
// in the hundreds, while even a 64x64 photograph has thousands. Gray images
// (256 levels at most) are never flagged: by count, a gray photograph cannot
// be told from smoothed black text, which is what the engine is for.
constexpr int kPhotoColors = 1024;

// One line for the whole run, naming the first image of many colors.
void WarnOfPosterizing(const PrintRun &run, const std::vector<PageJob> &pages) {
  std::string first;
  int others = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i].manyColors) continue;
    if (first.empty()) {
      first = run.Describe(i);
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

// The pages by name, one per image or the chart; 0, or the exit status
// after a message when two would be written under one name.
int ListPages(const PrintRun &run, std::vector<PageJob> *pages) {
  if (run.inputs.empty()) pages->push_back({"chart", {}, 0, false, 0, 0, {}});
  for (const std::string &path : run.inputs) pages->push_back({StemOf(path), {}, 0, false, 0, 0, {}});
  for (size_t i = 0; i < pages->size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if ((*pages)[i].name == (*pages)[j].name) {
        return Fail(kExitUsage, "two images would both be written as %s.*.%s", (*pages)[i].name.c_str(),
                    PlaneFormatName(run.format));
      }
    }
  }
  return 0;
}

// Makes the output folder when needed and opens the run's output set for
// every file it may write; 0, or the exit status after a message.
int OpenOutputs(const PrintRun &run, const std::vector<PageJob> &pages, OutputSet *outputs) {
  std::string error;
  bool createdFolder = false;
  if (!MakeFolder(run.outdir, &createdFolder, &error)) return Fail(kExitFailure, "%s", error.c_str());
  // Every file of the run is written aside and renamed into place with the
  // others once all are complete; a failure leaves OUTDIR as it was.
  if (!outputs->Begin(run.outdir, createdFolder, run.outdir + "/proof.png", &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  for (const std::string &path : run.inputs) outputs->AddInput(path);
  if (auto pack = run.args->Get("resources")) outputs->AddInput(*pack);
  std::vector<std::string> names;
  if (run.proof) names.push_back("proof.png");
  for (const PageJob &page : pages) {
    for (int k = 0; k < 4; ++k) names.push_back(PlaneName(page.name, 4, k, run.format));
    if (run.proof) names.push_back(ProofName(page.name));
  }
  if (!outputs->Check(names, run.force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

// What printing a page of an image of width x height x channels holds at
// most: the image twice while it is converted, then the image beside the
// page's bands, writers and proof.
uint64_t PageBytes(const PrintRun &run, uint64_t width, uint64_t height, int channels) {
  const Placement page = run.Place(static_cast<int>(width), static_cast<int>(height));
  const uint64_t pageWidth = static_cast<uint64_t>(page.pageWidth), pageHeight = static_cast<uint64_t>(page.pageHeight);
  const uint64_t proofW = std::min<uint64_t>(pageWidth, static_cast<uint64_t>(run.proofWidth));
  const uint64_t proofH = pageWidth == 0 ? 0 : pageHeight * proofW / pageWidth + 1;
  constexpr uint64_t kWriterBytes = 512 << 10;  // a plane writer's own state (its deflate or coder)
  const uint64_t writing = run.planeCount() * kWriterBytes + (run.proof ? 3 * proofW * proofH + kWriterBytes : 0);
  const uint64_t image = static_cast<uint64_t>(channels) * width * height;
  return std::max(2 * image, image + PageStreamBytes(page, run.planeCount()) + writing);
}

// The image of a run's one page let go of on a thread of its own when a
// CPU is spare: unmapping a large file, or a large buffer, is milliseconds
// of page-table work, which then runs beside the run's last writes instead
// of after them. (With more pages the other workers keep the CPUs busy, and
// an image is let go of before the memory budget takes its share back.)
// Joined before the run reports its time, or when it ends.
class ImageReleaser {
 public:
  ImageReleaser() = default;
  ImageReleaser(const ImageReleaser &) = delete;
  ImageReleaser &operator=(const ImageReleaser &) = delete;
  ~ImageReleaser() { Join(); }
  void Release(Image &&image) {
    constexpr size_t kWorthAThread = size_t{4} << 20;
    const size_t bytes = static_cast<size_t>(image.width) * image.height * image.channels;
    if (bytes < kWorthAThread || UsableCpus() < 2) return;  // let go of by the caller
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      threads_.emplace_back([gone = std::move(image)]() mutable { gone = Image(); });
    } catch (const std::exception &) {
      // no thread: the image went with the closure, here
    }
  }
  void Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread &t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// The shared state of the run's workers.
struct Workers {
  const PrintRun &run;
  const ResourceSource &source;
  OutputSet &outputs;
  MemoryGate gate;
  Progress progress;
  JobTimings timings;
  std::atomic<bool> stop{false};  // a page failed: no more pages are begun
  ImageReleaser releaser;
};

// A page's image decoded on a thread of its own while the page prints: a
// PNG whose header already says all that the printable image will be
// (untagged or its profile ignored, no alpha, no turn), the rows handed to
// the print job as they arrive. The thread is joined, and the pixels let
// go of, when this is.
struct DecodeAlongside {
  DecodeAlongside() = default;
  DecodeAlongside(const DecodeAlongside &) = delete;
  DecodeAlongside &operator=(const DecodeAlongside &) = delete;
  ~DecodeAlongside() {
    if (thread.joinable()) thread.join();
  }

  ImageBudget budget;
  DecodeWatch watch;
  std::thread thread;
  SourceImage source;  // filled by the thread
  std::string error;
  bool ok = false;
  std::shared_ptr<ArrivingRows> arriving;  // set once the rows go to the page as they come
  Image printable;                         // the page's image then, a view of source's pixels
  std::mutex mutex;
  std::condition_variable told;
  bool sized = false, done = false;
};

// Whether the decoded image is printable as it stands (ToPrintable would
// change nothing).
bool PrintableAsItStands(const SourceImage &s, const PrepareOptions &prepare) {
  const bool untagged = prepare.ignoreProfile || (prepare.inputProfile.empty() && s.iccProfile.empty() &&
                                                  !s.png.srgb && !s.png.hasGamma && !s.png.hasChromaticities);
  return untagged && !s.hasAlpha && s.space != SourceSpace::kCmyk &&
         FinalOrientation(s.width, s.height, s.orientation, prepare) == 1;
}

// Starts decoding `path` on a thread of `a`; true once the rows go to the
// page as they come (*image is their view), false when the whole decode
// has been waited for instead (a->ok, a->error and a->source say how it
// went) or no thread could be had (a->thread not joinable).
bool StartDecodeAlongside(Workers &w, const std::string &path, DecodeAlongside *a, Image *image) {
  const PrepareOptions &prepare = w.run.prepare;
  // Called from within the decoder, which nothing may throw through: without
  // memory for the view, the image is simply decoded whole.
  a->watch.sized = [a, &prepare](const SourceImage &s) {
    if (!PrintableAsItStands(s, prepare)) return;
    Image view;
    view.width = s.width;
    view.height = s.height;
    view.channels = s.Samples();
    view.view = std::shared_ptr<const uint8_t>(std::shared_ptr<const uint8_t>(), s.pixels.data());  // not owned
    try {
      view.arriving = std::make_shared<ArrivingRows>();
    } catch (const std::bad_alloc &) {
      return;
    }
    std::lock_guard<std::mutex> lock(a->mutex);
    a->arriving = view.arriving;
    a->printable = std::move(view);
    a->sized = true;
    a->told.notify_all();
  };
  a->watch.rows = [a](int rows) {
    if (a->arriving != nullptr) a->arriving->Arrived(rows);  // set on this thread, before
  };
  JobTimings *timings = &w.timings;
  try {
    a->thread = std::thread([a, &path, timings] {
      const int64_t start = JobTimings::Now();
      try {
        a->ok = ReadSourceImage(path, a->budget, &a->source, &a->error, /*inPlace=*/true, &a->watch);
      } catch (const std::exception &) {
        a->ok = false;
        a->error = path + ": out of memory while reading";
      }
      timings->decode += JobTimings::Now() - start;
      if (a->arriving != nullptr) {
        if (a->ok) {
          a->arriving->Arrived(a->source.height);
        } else {
          a->arriving->Failed(a->error);
        }
      }
      std::lock_guard<std::mutex> lock(a->mutex);
      a->done = true;
      a->told.notify_all();
    });
  } catch (const std::system_error &) {
    return false;
  }
  std::unique_lock<std::mutex> lock(a->mutex);
  a->told.wait(lock, [a] { return a->sized || a->done; });
  if (a->sized) {
    *image = a->printable;
    return true;
  }
  lock.unlock();
  a->thread.join();
  return false;
}

// The page's image, read and made printable within the run's memory
// budget: its share is taken (waiting for the other workers when need be)
// once its size is known and before its pixels are decoded. With `a`, and
// a CPU spare, the one page's PNG may go on being decoded while it prints.
bool ReadPageImage(Workers &w, size_t i, uint64_t *held, Image *image, PageJob *page, DecodeAlongside *a) {
  const PrintRun &run = w.run;
  if (run.inputs.empty()) {
    *image = DrawTestChart();
    return true;
  }
  const std::string &path = run.inputs[i];
  const ImageBudget budget{run.limits, [&run, &w, held](uint64_t width, uint64_t height, int channels) {
                             const uint64_t need = PageBytes(run, width, height, channels);
                             if (need <= run.limits.memory) {
                               w.gate.Give(*held);
                               *held = 0;
                               w.gate.Take(need);
                               *held = need;
                             }
                             return need;
                           }};
  std::string error;
  SourceImage source;
  int64_t start = JobTimings::Now();
  bool read = false;
  // Only for a run of one page: with more, the other workers keep the CPUs
  // busy, and a decoding thread a page would leave the allocator an arena
  // of freed image buffers each (the peak memory of eight pages at -j 1
  // measured three times that of one). The two-level engine counts the
  // image's colors before it prints.
  if (a != nullptr && run.inputs.size() == 1 && path != kStandardInput && UsableCpus() >= 2 &&
      run.request.engine != "two-level") {
    a->budget = budget;
    if (StartDecodeAlongside(w, path, a, image)) return true;
  }
  if (a != nullptr && a->done) {
    read = a->ok;
    error = a->error;
    source = std::move(a->source);
  } else {
    read = ReadSourceImage(path, budget, &source, &error, /*inPlace=*/true);
    w.timings.decode += JobTimings::Now() - start;
  }
  start = JobTimings::Now();
  const bool ok = read && ToPrintable(std::move(source), run.prepare, path == kStandardInput ? "standard input" : path,
                                      image, &error);
  w.timings.prepare += JobTimings::Now() - start;
  if (!ok) {
    page->failure = error;
    page->status = kExitFailure;
  }
  return ok;
}

// The page's consumers: a plane writer for each plane and the proof, each
// finishing its file after the page's last band.
struct PageOutputs {
  std::vector<std::unique_ptr<PlaneWriter>> planes;
  std::unique_ptr<ProofStream> proof;
  std::vector<BandConsumer> consumers;
};

bool OpenPageOutputs(Workers &w, const Placement &placement, PageJob *page, PageOutputs *out) {
  const PrintRun &run = w.run;
  std::string error;
  const PlaneFileInfo info{placement.pageWidth, placement.pageHeight, run.request.resolutionX,
                           run.request.resolutionY};
  for (int k = 0; k < run.planeCount(); ++k) {
    out->planes.push_back(OpenPlaneWriter(run.format, w.outputs.TempPath(PlaneName(page->name, run.planeCount(), k, run.format)),
                                          info, &error));
    if (out->planes.back() == nullptr) {
      page->failure = w.outputs.InOutputTerms(page->name + ": " + error);
      page->status = kExitFailure;
      return false;
    }
    PlaneWriter *writer = out->planes.back().get();
    JobTimings *timings = &w.timings;
    out->consumers.push_back([writer, timings, k](const PlaneBand &band, std::string *e) {
      const int64_t start = JobTimings::Now();
      bool ok = writer->WriteRows(band.planes[k], static_cast<size_t>(band.rowBytes), band.rows, e);
      if (ok && band.y + band.rows == band.height) ok = writer->Finish(e);
      timings->encode += JobTimings::Now() - start;
      return ok;
    });
  }
  if (!run.proof) return true;
  ProofPage proofPage{placement.pageWidth, placement.pageHeight, run.planeCount(), run.request.resolutionX,
                      run.request.resolutionY, run.proofWidth};
  proofPage.pagesAtOnce = run.settings.pagesAtOnce;
  out->proof = OpenProofStream(proofPage, run.proofStyle, w.outputs.TempPath(ProofName(page->name)), &error);
  if (out->proof == nullptr) {
    page->failure = w.outputs.InOutputTerms(page->name + ": " + error);
    page->status = kExitFailure;
    return false;
  }
  ProofStream *proof = out->proof.get();
  JobTimings *timings = &w.timings;
  out->consumers.push_back([proof, timings](const PlaneBand &band, std::string *e) {
    const int64_t start = JobTimings::Now();
    bool ok = proof->AddRows(band.planes, static_cast<size_t>(band.rowBytes), band.rows, e);
    if (ok && band.y + band.rows == band.height) ok = proof->Finish(e);
    timings->proof += JobTimings::Now() - start;
    return ok;
  });
  return true;
}

// Page i from its image to its written planes and proof; false with the
// page's failure set.
bool PrintOnePage(Workers &w, size_t i, PageJob *page) {
  const PrintRun &run = w.run;
  uint64_t held = 0;
  struct Share {
    MemoryGate &gate;
    uint64_t &bytes;
    ~Share() { gate.Give(bytes); }
  } share{w.gate, held};
  DecodeAlongside alongside;  // outlives the image, which may view its pixels
  Image image;
  if (!ReadPageImage(w, i, &held, &image, page, &alongside)) return false;
  std::string error;
  if (!run.raw && !CheckScale(image.width, image.height, run.paper, run.request.resolutionX,
                              run.request.resolutionY, run.margin, run.scale, run.Describe(i), &error)) {
    page->failure = error;
    page->status = kExitUsage;
    return false;
  }
  if (run.request.engine == "two-level" && image.channels == 3) {
    page->manyColors = CountColors(image, kPhotoColors) >= kPhotoColors;
  }
  const Placement placement = run.Place(image.width, image.height);
  PageOutputs outputs;
  if (!OpenPageOutputs(w, placement, page, &outputs)) return false;
  w.progress.AddTotal(placement.pageHeight);
  Progress *progress = &w.progress;
  const bool printed = PrintPage(image, placement, run.settings, w.source.lookup, outputs.consumers, &error,
                                 [progress](int rows) { progress->Advance(rows); }, &w.timings);
  if (alongside.arriving != nullptr) {
    alongside.thread.join();
    if (!alongside.ok) {  // the page stopped, or would have, for its image is damaged
      page->failure = alongside.error;
      page->status = kExitFailure;
      return false;
    }
    // The image owns its pixels from here, to be let go of as any other.
    image.view.reset();
    image.arriving.reset();
    image.pixels = std::move(alongside.source.pixels);
  }
  if (run.inputs.size() == 1) w.releaser.Release(std::move(image));
  if (!printed) {
    page->failure = w.outputs.InOutputTerms(page->name + ": " + error);
    page->status = kExitFailure;
    return false;
  }
  for (int k = 0; k < run.planeCount(); ++k) page->written.push_back(PlaneName(page->name, run.planeCount(), k, run.format));
  if (outputs.proof != nullptr) {
    page->proofWidth = outputs.proof->Shape().width;
    page->proofHeight = outputs.proof->Shape().height;
    page->written.push_back(ProofName(page->name));
  }
  return true;
}

// Prints every page, `jobs` at a time. An exception must not leave a worker
// thread (it would end the program): an allocation failure stops that
// worker and fails the run. Fewer threads than asked for, when no more can
// be had, do the same work. Null, or the run's failure.
const char *PrintPages(Workers &w, std::vector<PageJob> &pages) {
  std::atomic<size_t> next{0};
  std::atomic<const char *> workerFailure{nullptr};
  auto worker = [&]() {
    const char *failure = nullptr;
    try {
      for (size_t i = next.fetch_add(1); i < pages.size() && !w.stop.load(); i = next.fetch_add(1)) {
        if (!PrintOnePage(w, i, &pages[i])) w.stop = true;
      }
    } catch (const std::bad_alloc &) {
      failure = "out of memory while printing";
    } catch (const std::system_error &) {
      failure = "cannot start a thread while printing";
    }
    const char *none = nullptr;
    if (failure != nullptr) {
      w.stop = true;
      workerFailure.compare_exchange_strong(none, failure);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < std::min<int>(w.run.jobs, static_cast<int>(pages.size())); ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error &) {
      break;
    }
  }
  worker();
  for (std::thread &t : threads) t.join();
  w.progress.Finish();
  return workerFailure.load();
}

// The pages of a run in a grid, kContactColumns to a row, in the order
// given: each cell as wide as the widest page and each row as high as its
// highest, with a gap of kContactGap gray pixels between cells and the
// pages at the top left of theirs. Its width is bounded by the columns
// whatever the number of pages.
constexpr int kContactColumns = 4;
constexpr int kContactGap = 16;

// Written a row at a time, with the proofs of one row of cells read back
// from their files: a run of many pages holds four proofs at most.
bool WriteContactSheet(const std::vector<PageJob> &pages, const OutputSet &outputs, std::string *error) {
  int cell = 0;
  for (const PageJob &p : pages) cell = std::max(cell, p.proofWidth);
  const int columns = std::min<int>(kContactColumns, static_cast<int>(pages.size()));
  std::vector<int> rowHeights;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i % kContactColumns == 0) rowHeights.push_back(0);
    rowHeights.back() = std::max(rowHeights.back(), pages[i].proofHeight);
  }
  int height = 0;
  for (int h : rowHeights) height += h + (height > 0 ? kContactGap : 0);
  PngStreamShape shape;
  shape.width = columns * cell + (columns - 1) * kContactGap;
  shape.height = height;
  shape.channels = 3;
  const std::string path = outputs.TempPath("proof.png");
  std::unique_ptr<PngStreamWriter> sheet = PngStreamWriter::Open(path, shape, error);
  if (sheet == nullptr) return false;
  std::vector<uint8_t> row(3 * static_cast<size_t>(shape.width));
  const std::vector<uint8_t> gap(row.size(), 200);
  for (size_t first = 0; first < pages.size(); first += kContactColumns) {
    if (first > 0) {
      for (int y = 0; y < kContactGap; ++y) {
        if (!sheet->WriteRow(gap.data(), error)) return false;
      }
    }
    std::vector<Image> proofs;
    for (size_t i = first; i < std::min(pages.size(), first + kContactColumns); ++i) {
      proofs.emplace_back();
      if (!ReadPng(outputs.TempPath(ProofName(pages[i].name)), &proofs.back(), error)) return false;
    }
    for (int y = 0; y < rowHeights[first / kContactColumns]; ++y) {
      std::fill(row.begin(), row.end(), 200);
      for (size_t c = 0; c < proofs.size(); ++c) {
        const Image &p = proofs[c];
        if (y < p.height) {
          std::memcpy(&row[3 * c * static_cast<size_t>(cell + kContactGap)], p.Row(y), 3 * static_cast<size_t>(p.width));
        }
      }
      if (!sheet->WriteRow(row.data(), error)) return false;
    }
  }
  return sheet->Finish(error);
}

// proof.png: the page's proof for one page (a copy of its file), a contact
// sheet of all of them for several.
bool WriteProofSheet(const std::vector<PageJob> &pages, const OutputSet &outputs, std::string *error) {
  if (pages.size() == 1) {
    std::error_code failed;
    std::filesystem::copy_file(outputs.TempPath(ProofName(pages[0].name)), outputs.TempPath("proof.png"),
                               std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) *error = outputs.TempPath("proof.png") + ": cannot write: " + failed.message();
    return !failed;
  }
  return WriteContactSheet(pages, outputs, error);
}

// Each stage's time, summed over the threads that ran it, beside the
// run's wall time and its peak memory.
void ReportTimings(const JobTimings &t, int64_t wall, const MemoryGate &gate) {
  auto s = [](int64_t ns) { return static_cast<double>(ns) / 1e9; };
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double bandCalls = s(t.bandCalls.load());
  std::fprintf(stderr,
               "kohalf: timings: decode %.3f s, prepare %.3f s, resample %.3f s, color %.3f s, halftone %.3f s "
               "(band calls %.3f s), encode %.3f s, proof %.3f s (each summed over its threads)\n"
               "kohalf: whole job %.3f s, %.2f times the band calls; peak memory %.1f MiB, "
               "at most %s planned at once (--limit-memory)\n",
               s(t.decode.load()), s(t.prepare.load()), s(t.resample.load()), s(t.color.load()), s(t.halftone.load()),
               bandCalls, s(t.encode.load()), s(t.proof.load()), s(wall), bandCalls > 0 ? s(wall) / bandCalls : 0.0,
               static_cast<double>(usage.ru_maxrss) / 1024, FormatSize(gate.peak()).c_str());
}

}  // namespace

int RunPrintCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv, "kohalf print [IMAGE...] -o OUTDIR [OPTIONS]", kDescription, kOptions,
                    &args, &exitStatus)) {
    return exitStatus;
  }
  const auto outdir = args.Get("output");
  if (!outdir || outdir->empty()) return Fail(kExitUsage, "print needs -o OUTDIR");
  PrintRun run;
  run.args = &args;
  run.outdir = *outdir;
  run.inputs = args.positional();
  if (int status = ReadJobOptions(args, &run)) return status;
  if (int status = ReadRunOptions(args, &run)) return status;
  if (int status = ReadPageOptions(args, &run)) return status;
  std::string error;
  ResourceSource source;
  if (!LoadResources(args.Get("resources"), &source, &error)) return Fail(kExitFailure, "%s", error.c_str());
  std::vector<PageJob> pages;
  if (int status = ListPages(run, &pages)) return status;
  OutputSet outputs;
  if (int status = OpenOutputs(run, pages, &outputs)) return status;
  auto failed = [&](const std::string &message) {
    return Fail(kExitFailure, "%s", outputs.InOutputTerms(message).c_str());
  };

  const int64_t start = JobTimings::Now();
  Workers workers{run, source, outputs, MemoryGate(run.limits.memory), Progress("printing", 0, run.quiet), {}, {}, {}};
  const char *failure = PrintPages(workers, pages);
  if (run.request.engine == "two-level") WarnOfPosterizing(run, pages);
  if (failure != nullptr) return failed(failure);
  for (const PageJob &page : pages) {
    if (page.status != 0) return Fail(page.status, "%s", page.failure.c_str());
  }
  if (run.proof) {
    const int64_t proofStart = JobTimings::Now();
    if (!WriteProofSheet(pages, outputs, &error)) return failed(error);
    workers.timings.proof += JobTimings::Now() - proofStart;
  }
  for (const PageJob &page : pages) {
    for (const std::string &name : page.written) outputs.Add(name);
  }
  if (run.proof) outputs.Add("proof.png");
  if (!outputs.Commit(run.force, &error)) return failed(error);
  workers.releaser.Join();
  if (run.timings) ReportTimings(workers.timings, JobTimings::Now() - start, workers.gate);
  if (!run.quiet) {
    std::string copies;
    if (run.devMode.copies != 1) copies = ", " + std::to_string(run.devMode.copies) + " copies";
    const std::string proof = run.proof ? " (proof: " + run.outdir + "/proof.png)" : "";
    std::fprintf(stderr, "kohalf: %zu page%s printed into %s%s%s\n", pages.size(), pages.size() == 1 ? "" : "s",
                 run.outdir.c_str(), copies.c_str(), proof.c_str());
  }
  return 0;
}

}  // namespace kohalf_tools
