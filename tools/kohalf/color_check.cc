// color_check.cc: the chart and the picture printed through a job and
// measured through the printer model.
#include "tools/kohalf/color_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "tools/kohalf/planes.h"
#include "tools/profile/profile.h"

namespace kohalf_tools {
namespace {

using kohalf_color::Lab;

// The sRGB values commonly published for the 24 patches of the standard
// color-rendition chart (its maker's colorimetric data in sRGB, as the
// chart's encyclopedia article lists them), row by row.
const std::vector<ChartPatch> &MakePatches() {
  static const std::vector<ChartPatch> patches = [] {
    std::vector<ChartPatch> p = {
        {"dark skin", {115, 82, 68}, ChartPatch::kChart},
        {"light skin", {194, 150, 130}, ChartPatch::kChart},
        {"blue sky", {98, 122, 157}, ChartPatch::kChart},
        {"foliage", {87, 108, 67}, ChartPatch::kChart},
        {"blue flower", {133, 128, 177}, ChartPatch::kChart},
        {"bluish green", {103, 189, 170}, ChartPatch::kChart},
        {"orange", {214, 126, 44}, ChartPatch::kChart},
        {"purplish blue", {80, 91, 166}, ChartPatch::kChart},
        {"moderate red", {193, 90, 99}, ChartPatch::kChart},
        {"purple", {94, 60, 108}, ChartPatch::kChart},
        {"yellow green", {157, 188, 64}, ChartPatch::kChart},
        {"orange yellow", {224, 163, 46}, ChartPatch::kChart},
        {"blue", {56, 61, 150}, ChartPatch::kChart},
        {"green", {70, 148, 73}, ChartPatch::kChart},
        {"red", {175, 54, 60}, ChartPatch::kChart},
        {"yellow", {231, 199, 31}, ChartPatch::kChart},
        {"magenta", {187, 86, 149}, ChartPatch::kChart},
        {"cyan", {8, 133, 161}, ChartPatch::kChart},
        {"white 9.5", {243, 243, 242}, ChartPatch::kChart},
        {"neutral 8", {200, 200, 200}, ChartPatch::kChart},
        {"neutral 6.5", {160, 160, 160}, ChartPatch::kChart},
        {"neutral 5", {122, 122, 121}, ChartPatch::kChart},
        {"neutral 3.5", {85, 85, 85}, ChartPatch::kChart},
        {"black 2", {52, 52, 52}, ChartPatch::kChart},
    };
    static const char *kGrayNames[17] = {"gray 255", "gray 239", "gray 223", "gray 207", "gray 191", "gray 175",
                                         "gray 159", "gray 143", "gray 128", "gray 112", "gray 96",  "gray 80",
                                         "gray 64",  "gray 48",  "gray 32",  "gray 16",  "gray 0"};
    for (int i = 0; i < 17; ++i) {
      const uint8_t v = static_cast<uint8_t>(255 - (255 * i + 8) / 16);
      p.push_back({kGrayNames[i], {v, v, v}, ChartPatch::kGray});
    }
    p.push_back({"primary red", {255, 0, 0}, ChartPatch::kPrimary});
    p.push_back({"primary green", {0, 255, 0}, ChartPatch::kPrimary});
    p.push_back({"primary blue", {0, 0, 255}, ChartPatch::kPrimary});
    p.push_back({"secondary cyan", {0, 255, 255}, ChartPatch::kPrimary});
    p.push_back({"secondary magenta", {255, 0, 255}, ChartPatch::kPrimary});
    p.push_back({"secondary yellow", {255, 255, 0}, ChartPatch::kPrimary});
    return p;
  }();
  return patches;
}

// The job's forward model, measured from its own target print, and the
// gamut mapping its tables were made with.
struct JobGamut {
  kohalf_profile::ForwardModel model;
  kohalf_color::PrintResponse response;
};

bool MeasureJobNow(const JobRequest &job, const ResourceSource &resources, JobGamut *gamut, std::string *error) {
  kohalf_color::PrinterModel printer;
  if (!kohalf_color::ParsePrinterModel(kohalf_color::DefaultPrinterModelText(), &printer, error)) return false;
  double n = 1;
  if (!kohalf_color::SpreadFactor(printer, job.resolutionX, job.resolutionY, &n)) {
    *error = "the printer model has no dot growth for this resolution";
    return false;
  }
  PrintSettings settings;
  if (!MakeJobSettings(job, &settings, error)) return false;
  kohalf_profile::Job pj;
  pj.method = settings.params.method;
  pj.variant = settings.params.variant;
  pj.resolutionX = job.resolutionX;
  pj.resolutionY = job.resolutionY;
  std::vector<kohalf_profile::Measurement> patches;
  if (!kohalf_profile::MeasureTarget(pj, resources.lookup, printer, &patches, error) ||
      !kohalf_profile::MakeForwardModel(patches, n, &gamut->model, error)) {
    return false;
  }
  gamut->response = kohalf_color::MakeResponse(printer, n);
  return true;
}

// The same job measured again gives the same model: keep the last few (a
// chart and a picture of one job need one target print, not two).
bool MeasureJob(const JobRequest &job, const ResourceSource &resources, JobGamut *gamut, std::string *error) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, JobGamut>> kept;
  const std::string key = job.engine + " " + std::to_string(job.variant) + " " + std::to_string(job.resolutionX) + "x" +
                          std::to_string(job.resolutionY) + " " + std::to_string(reinterpret_cast<uintptr_t>(&resources));
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &k : kept) {
      if (k.first == key) {
        *gamut = k.second;
        return true;
      }
    }
  }
  if (!MeasureJobNow(job, resources, gamut, error)) return false;
  std::lock_guard<std::mutex> lock(mutex);
  if (kept.size() >= 16) kept.erase(kept.begin());
  kept.emplace_back(key, *gamut);
  return true;
}

Lab Measured(const DotPlanes &planes, const kohalf_color::PrintResponse &response, int x0, int y0, int x1,
             int y1) {
  double area[kohalf_color::kOverprints];
  OverprintAreas(planes, x0, y0, x1, y1, area);
  const kohalf_color::Xyz xyz = kohalf_color::ColorOfAreas(response, area);
  return kohalf_color::XyzToLab(kohalf_color::MediaRelative(response.paper, xyz));
}

}  // namespace

const std::vector<ChartPatch> &ChartPatches() { return MakePatches(); }

bool CheckChart(const JobRequest &job, const ResourceSource &resources, double patchMm, ChartFigures *figures,
                std::string *error) {
  JobGamut gamut;
  if (!MeasureJob(job, resources, &gamut, error)) return false;
  const std::vector<ChartPatch> &patches = ChartPatches();
  constexpr int kColumns = 8;
  const int rows = (static_cast<int>(patches.size()) + kColumns - 1) / kColumns;
  const int pw = static_cast<int>(patchMm * job.resolutionX / 25.4), ph = static_cast<int>(patchMm * job.resolutionY / 25.4);
  const int gx = job.resolutionX / 25, gy = job.resolutionY / 25;  // 1 mm of white between patches
  Image chart = Image::Make(kColumns * (pw + gx) + gx, rows * (ph + gy) + gy, 3, 255);
  for (size_t i = 0; i < patches.size(); ++i) {
    const int x0 = gx + static_cast<int>(i % kColumns) * (pw + gx), y0 = gy + static_cast<int>(i / kColumns) * (ph + gy);
    for (int y = y0; y < y0 + ph; ++y) {
      for (int x = x0; x < x0 + pw; ++x) std::copy(patches[i].rgb, patches[i].rgb + 3, chart.Row(y) + 3 * x);
    }
  }
  DotPlanes planes;
  if (!PrintAsItStands(job, resources, chart, &planes, error)) return false;

  ChartFigures f;
  // The same mapping as the tables' (InversionRules only bound the inks;
  // the mapping depends on the measured gamut alone).
  const kohalf_profile::GamutMap map(gamut.model, kohalf_profile::InversionRules{});
  f.darkestNeutral = map.darkestNeutral();
  double sum = 0, previousL = 1000;
  for (size_t i = 0; i < patches.size(); ++i) {
    const int x0 = gx + static_cast<int>(i % kColumns) * (pw + gx), y0 = gy + static_cast<int>(i / kColumns) * (ph + gy);
    PatchResult r;
    r.patch = patches[i];
    r.source = kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(r.patch.rgb[0], r.patch.rgb[1], r.patch.rgb[2]));
    r.target = map.Target(r.patch.rgb[0], r.patch.rgb[1], r.patch.rgb[2]);
    r.inGamut = map.InGamut(r.source);
    // The middle of the patch: for screening, whole tiles of the 64-dot
    // threshold matrices where they fit inside 0.5 mm margins (a part of a
    // tile is an uneven sample of a screen); else all but 1.5 mm at each
    // edge, where error diffusion has settled after the white around.
    int mx = 3 * gx / 2, my = 3 * gy / 2;
    const int tx = (pw - gx) / 64 * 64, ty = (ph - gy) / 64 * 64;
    if (job.engine != "diffusion" && tx > 0 && ty > 0) {
      mx = (pw - tx) / 2;
      my = (ph - ty) / 2;
    }
    r.printed = Measured(planes, gamut.response, x0 + mx, y0 + my, x0 + pw - mx, y0 + ph - my);
    r.deltaE = kohalf_color::Ciede2000(r.target, r.printed);
    if (r.patch.kind == ChartPatch::kGray) {
      f.maxGrayAb = std::max({f.maxGrayAb, std::fabs(r.printed.a), std::fabs(r.printed.b)});
      f.maxGrayL = std::max(f.maxGrayL, std::fabs(r.printed.l - r.target.l));
      if (!(r.printed.l < previousL)) f.grayFalls = false;
      previousL = r.printed.l;
    } else if (r.inGamut) {
      sum += r.deltaE;
      ++f.inGamutCount;
      f.maxInGamut = std::max(f.maxInGamut, r.deltaE);
    } else {
      f.maxOutOfGamut = std::max(f.maxOutOfGamut, r.deltaE);
    }
    f.patches.push_back(r);
  }
  f.meanInGamut = f.inGamutCount > 0 ? sum / f.inGamutCount : 0;
  *figures = std::move(f);
  return true;
}

bool CheckPictureChroma(const JobRequest &job, const ResourceSource &resources, const Image &rgb, double widthMm,
                        double *ratio, std::string *error) {
  JobGamut gamut;
  if (!MeasureJob(job, resources, &gamut, error)) return false;
  const kohalf_profile::GamutMap map(gamut.model, kohalf_profile::InversionRules{});
  // The picture resampled to the page: each image pixel covers a cell of
  // sx by sy dots, so that a 1 mm cell holds whole pixels.
  const double mmPerPixel = widthMm / rgb.width;
  const int sx = std::max(1, static_cast<int>(mmPerPixel * job.resolutionX / 25.4 + 0.5));
  const int sy = std::max(1, static_cast<int>(mmPerPixel * job.resolutionY / 25.4 + 0.5));
  Image page = Image::Make(rgb.width * sx, rgb.height * sy, 3);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t *from = rgb.Row(y / sy);
    uint8_t *to = page.Row(y);
    for (int x = 0; x < page.width; ++x) std::copy(from + 3 * (x / sx), from + 3 * (x / sx) + 3, to + 3 * x);
  }
  DotPlanes planes;
  if (!PrintAsItStands(job, resources, page, &planes, error)) return false;
  // Cells of about 1 mm: k by k image pixels.
  const int k = std::max(1, static_cast<int>(1.0 / mmPerPixel + 0.5));
  double printedChroma = 0, targetChroma = 0;
  for (int cy = 0; cy + k <= rgb.height; cy += k) {
    for (int cx = 0; cx + k <= rgb.width; cx += k) {
      double lin[3] = {0, 0, 0};
      for (int y = cy; y < cy + k; ++y) {
        for (int x = cx; x < cx + k; ++x) {
          for (int c = 0; c < 3; ++c) lin[c] += kohalf_color::SrgbToLinear(rgb.Row(y)[3 * x + c]);
        }
      }
      double code[3];
      for (int c = 0; c < 3; ++c) code[c] = 255 * kohalf_color::LinearToSrgb(lin[c] / (k * k));
      targetChroma += kohalf_color::Chroma(map.Target(code[0], code[1], code[2]));
      printedChroma += kohalf_color::Chroma(
          Measured(planes, gamut.response, cx * sx, cy * sy, (cx + k) * sx, (cy + k) * sy));
    }
  }
  *ratio = targetChroma > 0 ? printedChroma / targetChroma : 1;
  return true;
}

}  // namespace kohalf_tools
