// measure_command.cc: `kohalf measure`: the smoothness and tone of a job's
// halftoning. Prints the quality targets in memory through the job (gray
// targets black only, color targets in color, one pixel per dot), or
// reads planes another tool rendered from them, and reports graininess
// through the eye filter, tone curves, dot stacking and repetition.
#include <sys/stat.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kohalf/adjustments.h"
#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/paper.h"
#include "tools/kohalf/plane_files.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/print_jobs.h"
#include "tools/quality/figures.h"
#include "tools/quality/report.h"
#include "tools/quality/targets.h"

namespace kohalf_tools {
namespace {

using kohalf_quality::PlaneSet;
using kohalf_quality::Target;
using kohalf_quality::TargetFigures;

// A nullptr value name marks a plain flag, and the trailing character is the short form.
// RunMeasureCommand looks options up by these same strings, so a renamed entry needs its Get, Has
// or Int call changed too.
const std::vector<OptionSpec> kOptions = {
    {"engine", "NAME", "diffusion (default), screen, two-level or matrix"},
    {"variant", "N", "variant of the screen engine in color, 0..3 (1), as for kohalf print"},
    {"resolution", "XxY", "360x360, 720x720 (default), 1440x720, 720x360 or 360x720"},
    {"mode", "NAME", "normal (default) or enhanced color tables"},
    {"resources", "PACK", "resource pack to use instead of the built-in one"},
    {"planes", "DIR", "measure DIR/NAME.K.png (gray targets), NAME.C/.M/.Y/.K.png (color) instead of printing"},
    {"dpi", "XxY", "resolution of the planes read with --planes (720x720)"},
    {"write-targets", "DIR", "write the targets as DIR/NAME.png at --resolution and stop"},
    {"only", "NAMES", "measure only these targets (comma-separated)"},
    {"json", "FILE", "also write the figures as JSON"},
    {"distance", "MM", "viewing distance, 100..1000 (300)"},
    {"margin", "MM", "left out at every patch edge, 0..10 (2)"},
    {"quiet", nullptr, "no closing summary on stderr", 'q'},
    {"help", nullptr, "show this help", 'h'},
};

// The plane file names promised here are the ones ReadTargetPlanes builds, so the two have to
// change together.
const char kDescription[] =
    "Measures how smooth a job's halftoning looks and how its tone runs. The targets\n"
    "(a gray ramp, 17 gray patches, a sheet of cyan, magenta, yellow and gray patches\n"
    "and five flat four-ink patches) are printed through the job, gray targets black\n"
    "only and color targets in color, one pixel per dot, as `kohalf print --raw\n"
    "[--gray]` would print them. Graininess G is the standard deviation of the\n"
    "coverage an eye sees at --distance (percent of area; lower is smoother), sdL*\n"
    "that of its lightness through the printer model.\n\n"
    "With --planes, planes another tool rendered from the targets (--write-targets)\n"
    "are measured instead: NAME.K.png or .pbm for gray targets, NAME.C, .M, .Y and .K\n"
    "for color targets, a black pixel a dot, each exactly the target's size. Targets\n"
    "without planes in DIR are left out.";

// "XxY" with 1..100000 each.
bool ParseDpi(const std::string &text, kohalf_quality::Resolution *dpi) {
  // Splits at the first 'x': "720x360" gives a = 720 and b = 360. The npos test has to come first,
  // because npos + 1 wraps to 0 and the second substr would then take the whole text.
  const size_t x = text.find('x');
  int64_t a = 0, b = 0;
  if (x == std::string::npos || !ParseInt(text.substr(0, x), &a) || !ParseInt(text.substr(x + 1), &b)) return false;
  // Checked while the numbers are still 64 bits wide, so the casts to int below cannot lose
  // anything.
  if (a < 1 || b < 1 || a > 100000 || b > 100000) return false;
  *dpi = {static_cast<int>(a), static_cast<int>(b)};
  return true;
}

// Reads an optional length within low..high. When the option is absent *value is left alone, so
// whatever default the caller put there stands. The message prints the bounds cut to integers, so
// pass whole numbers for them.
bool ParseMillimetres(const ParsedArgs &args, const char *name, double low, double high, double *value,
                      std::string *error) {
  const auto text = args.Get(name);
  if (!text) return true;
  char *end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // strtod stops at the first character it cannot use, so "20mm" leaves *end at 'm' and is
  // refused. Empty text needs its own test because there *end is already '\0'. The range is
  // written as a negation so that "nan", which fails both comparisons, is refused as well.
  if (text->empty() || *end != '\0' || !(v >= low && v <= high)) {
    *error = std::string("--") + name + " '" + *text + "' is not a number of millimetres " +
             std::to_string(static_cast<int>(low)) + ".." + std::to_string(static_cast<int>(high));
    return false;
  }
  *value = v;
  return true;
}

// Any failure of stat counts as absent, a folder without search permission included; the kind of
// entry is not looked at.
bool FileExists(const std::string &path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0;
}

// The pixels are copied over whole, so t.pixels must hold width x height x 3 bytes for a color
// target and width x height x 1 for a gray one.
Image TargetImage(const Target &t) {
  Image image = Image::Make(t.width, t.height, t.color ? 3 : 1);
  image.pixels = t.pixels;
  return image;
}

PlaneSet FromDotPlanes(const DotPlanes &dots) {
  PlaneSet set;
  set.width = dots.width;
  set.height = dots.height;
  for (int p = 0; p < dots.count; ++p) {
    // Ink slots run C, M, Y, K as 0..3. A job with a single plane is a black-only one, so its
    // plane 0 goes to slot 3; otherwise plane p stays in slot p.
    const int ink = dots.count == 1 ? 3 : p;
    Image bytes = dots.PlaneImage(p);
    set.ink[ink] = std::move(bytes.pixels);
  }
  return set;
}

// The target's planes in `dir`; *found false when none is there.
bool ReadTargetPlanes(const std::string &dir, const Target &t, bool required, PlaneSet *set, bool *found,
                      std::string *error) {
  const char *inks = "CMYK";
  *found = false;
  std::string missing;
  // A gray target has only a K plane, so its loop starts at slot 3 and runs once.
  for (int k = t.color ? 0 : 3; k < 4; ++k) {
    std::string path;
    for (const char *ext : {".png", ".pbm"}) {
      const std::string p = dir + "/" + t.name + "." + inks[k] + ext;
      // The first hit is kept: with both files present the .png is read and the .pbm ignored.
      if (path.empty() && FileExists(p)) path = p;
    }
    if (path.empty()) {
      // A missing plane is only noted here, since whether it is an error depends on the planes
      // still to come. The first one missing is the one named later.
      if (missing.empty()) missing = dir + "/" + t.name + "." + inks[k] + ".png";
      continue;
    }
    *found = true;
    int w = 0, h = 0;
    if (!ReadPlaneFile(path, &w, &h, &set->ink[k], error)) return false;
    if (w != t.width || h != t.height) {
      *error = path + ": " + std::to_string(w) + "x" + std::to_string(h) + " pixels, the target " + t.name +
               " is " + std::to_string(t.width) + "x" + std::to_string(t.height);
      return false;
    }
  }
  // A partial set is an error, an absent one is not unless `required`. For a color target with
  // only M present, *found is true and `missing` names the C plane, so the call fails; with no
  // plane at all it returns true with *found false and the caller skips the target.
  if ((*found || required) && !missing.empty()) {
    *error = missing + " (or .pbm) is missing: the target " + t.name + " needs " +
             (t.color ? "planes C, M, Y and K" : "plane K");
    return false;
  }
  set->width = t.width;
  set->height = t.height;
  return true;
}

}  // namespace

// Bad arguments end in kExitUsage and failures of the work itself in kExitFailure. With
// --write-targets the run stops before any resources are loaded or anything is measured.
int RunMeasureCommand(int argc, char **argv) {
  ParsedArgs args;
  int exitStatus = 0;
  if (!ParseCommand(argc, argv,
                    "kohalf measure [--engine NAME] [--resolution XxY] [--json FILE] [OPTIONS]\n"
                    "       kohalf measure --planes DIR [--dpi XxY] [--json FILE]\n"
                    "       kohalf measure --write-targets DIR [--resolution XxY]",
                    kDescription, kOptions, &args, &exitStatus)) {
    return exitStatus;
  }
  if (!args.positional().empty()) return Fail(kExitUsage, "measure takes no file arguments (see --help)");
  std::string error;
  JobRequest request;
  request.engine = args.Get("engine").value_or("diffusion");
  // A bad variant only fills `error`, which is looked at after --mode has been checked; with both
  // wrong, the mode is the one reported.
  request.variant = args.Int("variant", 0, 3, 1, &error);
  const std::string mode = args.Get("mode").value_or("normal");
  if (mode != "normal" && mode != "enhanced") {
    return Fail(kExitUsage, "--mode '%s' is not known (normal, enhanced)", mode.c_str());
  }
  request.enhanced = mode == "enhanced";
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  if (!ParseResolution(args.Get("resolution").value_or("720x720"), &request.resolutionX, &request.resolutionY,
                       &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  // The settings in `probe` are not used again: making them rejects a request that cannot be
  // printed before any targets are built. This check also runs with --planes.
  PrintSettings probe;
  if (!MakeJobSettings(request, &probe, &error)) return Fail(kExitUsage, "%s", error.c_str());
  // As in print: only the screen engine's color kernels read the variant.
  if (args.Has("variant") && request.engine != "screen") {
    return Fail(kExitUsage, "--variant is read only by the screen engine in color (not by --engine %s)",
                request.engine.c_str());
  }
  kohalf_quality::RunInfo info;
  if (!ParseMillimetres(args, "distance", 100, 1000, &info.options.eye.distanceMm, &error) ||
      !ParseMillimetres(args, "margin", 0, 10, &info.options.marginMm, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  const auto planesDir = args.Get("planes");
  // Printed targets take the job's resolution. Planes take --dpi, or 720x720 without it, so
  // `--planes DIR --resolution 360x360` still measures at 720x720.
  info.dpi = {request.resolutionX, request.resolutionY};
  if (auto dpi = args.Get("dpi")) {
    if (!planesDir) return Fail(kExitUsage, "--dpi is the resolution of --planes (use --resolution for a job)");
    if (!ParseDpi(*dpi, &info.dpi)) return Fail(kExitUsage, "--dpi '%s' is not XxY dots per inch", dpi->c_str());
  } else if (planesDir) {
    info.dpi = {720, 720};
  }

  // info.dpi must be final by now, as the targets are made for it and ReadTargetPlanes compares
  // plane sizes with theirs.
  std::vector<Target> targets = kohalf_quality::MakeTargets(info.dpi);
  if (auto only = args.Get("only")) {
    std::vector<Target> chosen;
    size_t start = 0;
    // With <= a trailing comma still yields a last, empty name: for "gray_ramp," start becomes 10,
    // equal to the size, and the empty name is refused as unknown.
    while (start <= only->size()) {
      const size_t comma = only->find(',', start);
      const std::string name = only->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      bool known = false;
      for (const Target &t : targets) {
        if (t.name == name) {
          // Copied, not moved, so a name given twice finds its target again and is measured twice.
          // The order of the list becomes the order of the results.
          chosen.push_back(t);
          known = true;
        }
      }
      if (!known) {
        return Fail(kExitUsage, "--only: no target '%s' (gray_ramp, gray_patches, ink_patches, flat_color)",
                    name.c_str());
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    targets = std::move(chosen);
  }

  if (auto dir = args.Get("write-targets")) {
    // An existing folder is fine. mkdir makes only the last level, so a missing parent ends the
    // run here.
    if (mkdir(dir->c_str(), 0777) != 0 && errno != EEXIST) {
      return Fail(kExitFailure, "%s: cannot create the folder: %s", dir->c_str(), std::strerror(errno));
    }
    for (const Target &t : targets) {
      if (!WritePng(*dir + "/" + t.name + ".png", TargetImage(t), &error)) return Fail(kExitFailure, "%s", error.c_str());
    }
    if (!args.Has("quiet")) {
      std::fprintf(stderr, "kohalf: %zu targets at %dx%d written into %s\n", targets.size(), info.dpi.x, info.dpi.y,
                   dir->c_str());
    }
    return 0;
  }

  // Only style.response is used below, for turning coverage into figures in MeasureTarget; no
  // proof is drawn.
  ProofStyle style;
  if (!DefaultProofStyle(info.dpi.x, info.dpi.y, false, &style, &error)) return Fail(kExitFailure, "%s", error.c_str());
  ResourceSource source;
  // With --planes nothing is printed, so no pack is loaded and `source` stays unused.
  if (!planesDir && !LoadResources(args.Get("resources"), &source, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  // The label of the report, for example "screen 720x720 normal variant 2"; the variant appears
  // only when it was given.
  info.source = planesDir ? "planes in " + *planesDir
                          : request.engine + " " + std::to_string(request.resolutionX) + "x" +
                                std::to_string(request.resolutionY) + " " + mode +
                                (args.Has("variant") ? " variant " + std::to_string(request.variant) : "");

  // Started after the resources are loaded, so the closing summary times only printing or reading,
  // and measuring.
  const auto started = std::chrono::steady_clock::now();
  std::vector<TargetFigures> results;
  for (const Target &t : targets) {
    PlaneSet planes;
    if (planesDir) {
      bool found = false;
      // A target named with --only must have its planes; without --only, one that has none is
      // skipped.
      if (!ReadTargetPlanes(*planesDir, t, args.Has("only"), &planes, &found, &error)) {
        return Fail(kExitFailure, "%s", error.c_str());
      }
      if (!found) continue;
    } else {
      JobRequest job = request;
      // Set for each target on a copy of the request, so one run can print gray targets in black
      // and color targets in color.
      job.gray = !t.color;
      DotPlanes dots;
      if (!PrintAsItStands(job, source, ToRgb(TargetImage(t)), &dots, &error)) {
        return Fail(kExitFailure, "%s: %s", t.name.c_str(), error.c_str());
      }
      planes = FromDotPlanes(dots);
    }
    TargetFigures figures;
    if (!kohalf_quality::MeasureTarget(t, planes, info.dpi, style.response, info.options, &figures, &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
    results.push_back(std::move(figures));
  }
  // Reached only with --planes, since a printed target either adds its figures or ends the run;
  // that is why planesDir can be dereferenced here.
  if (results.empty()) {
    return Fail(kExitFailure, "no planes of any target in %s (e.g. %s/gray_ramp.K.png; see --help)",
                planesDir->c_str(), planesDir->c_str());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fputs(kohalf_quality::FormatTable(info, results).c_str(), stdout);
  // Flushed so that the table is out before the JSON file is tried: a failure there still leaves
  // the figures on stdout, ahead of the message on stderr.
  std::fflush(stdout);
  if (auto json = args.Get("json")) {
    const std::string text = kohalf_quality::FormatJson(info, results);
    // The lambda fills the file it is handed and reports a short write through its own error
    // argument. It holds `text` by reference, so `text` must outlive the call.
    if (!WriteFileAtomically(*json,
                             [&text](std::FILE *f, std::string *e) {
                               if (std::fwrite(text.data(), 1, text.size(), f) == text.size()) return true;
                               *e = "write failed";
                               return false;
                             },
                             &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
  }
  // Goes to stderr, which leaves stdout with nothing but the table when it is piped.
  if (!args.Has("quiet")) {
    std::fprintf(stderr, "kohalf: %zu target%s %s and measured in %.1f s\n", results.size(),
                 results.size() == 1 ? "" : "s", planesDir ? "read" : "printed", seconds);
  }
  return 0;
}

}  // namespace kohalf_tools
